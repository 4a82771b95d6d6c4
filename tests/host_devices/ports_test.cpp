// The host's I/O ports without a parallel port: the LED port's writes have no effect, every
// other port is empty, and a device that is not a parallel port is left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "devices/goggles.hpp"
#include "platform/host/devices_host.hpp"
#include "platform/host/host_services.hpp"
#include "tests/host_devices/test_support.hpp"

namespace {

static_assert(Host::Parallel_Data_Port == Devices::Led_Port,
              "the LEDs hang on the port the host drives");

// Ports the PC has and the host does not drive: the game port, the parallel port's status and
// control registers, the speaker gate, COM1, and the ends of the space.
constexpr Pc::Word Other_Ports[] = {0x0000, 0x0061, 0x0201, 0x0379, 0x037A, 0x03F8, 0xFFFF};

std::string Read_All(const std::string& Path) {
  std::ifstream File(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
}

TEST(Host_Ports, Without_A_Parallel_Port_The_Leds_Have_No_Effect_And_Other_Ports_Read_Empty) {
  if (std::filesystem::exists(Host::Parport_Device))
    GTEST_SKIP() << Host::Parport_Device << " exists here";
  std::unique_ptr<Pc::Io_Ports> Ports = Host::Make_Host_Ports();
  const Host::Port_Status Status = dynamic_cast<Host::Parport_Ports&>(*Ports).Status();
  EXPECT_EQ(Status.Path, Host::Parport_Device);
  EXPECT_FALSE(Status.Claimed);
  EXPECT_NE(Status.Error.find("cannot open"), std::string::npos) << Status.Error;

  Device_Test::Inert_Joystick Joystick;
  Device_Test::Inert_Speaker Speaker;
  Device_Test::Goggle_Machine Machine(Joystick, Speaker, *Ports);
  const Pc::Word Alarm_Frequency = 400;
  Devices::Goggle_Interface Goggles(Machine.Machine(), Alarm_Frequency);
  for (int Flash = 0; Flash < 3; ++Flash) {
    Goggles.Led_On();
    Goggles.Led_Off();
  }
  EXPECT_EQ(Ports->In(Devices::Led_Port), 0xFF);
  for (const Pc::Word Port : Other_Ports) {
    Ports->Out(Port, 0x00);
    EXPECT_EQ(Ports->In(Port), 0xFF) << std::hex << Port;
  }
}

TEST(Host_Ports, A_Device_That_Is_Not_A_Parallel_Port_Is_Refused_And_Not_Written) {
  const std::string Not_A_Port = Device_Test::Scratch_Folder() + "/not-a-port";
  { std::ofstream(Not_A_Port, std::ios::binary) << "keep"; }
  struct Case {
    std::string Path;
    const char* Error;
  };
  const Case Cases[] = {
      {Device_Test::Scratch_Folder() + "/no-such-port", "cannot open"},
      {"/dev/null", "cannot claim"},
      {Not_A_Port, "cannot claim"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Path);
    Host::Parport_Ports Ports(C.Path);
    const Host::Port_Status Status = Ports.Status();
    EXPECT_FALSE(Status.Claimed);
    EXPECT_NE(Status.Error.find(C.Error), std::string::npos) << Status.Error;
    for (int Write = 0; Write < 100; ++Write)
      Ports.Out(Host::Parallel_Data_Port, static_cast<Pc::Byte>(Write));
    EXPECT_EQ(Ports.In(Host::Parallel_Data_Port), 0xFF);
    EXPECT_FALSE(Ports.Status().Claimed);
  }
  EXPECT_EQ(Read_All(Not_A_Port), "keep");
}

TEST(Host_Ports, A_Failed_Open_Is_Not_Retried_At_Every_Write) {
  const std::string Path = Device_Test::Scratch_Folder() + "/port-made-later";
  Host::Parport_Ports Ports(Path);
  ASSERT_NE(Ports.Status().Error.find("cannot open"), std::string::npos);
  // The path can be opened now; within the retry interval the writes do not try it.
  { std::ofstream(Path, std::ios::binary) << "x"; }
  for (int Write = 0; Write < 10; ++Write) Ports.Out(Host::Parallel_Data_Port, 1);
  EXPECT_NE(Ports.Status().Error.find("cannot open"), std::string::npos) << Ports.Status().Error;
}

}  // namespace
