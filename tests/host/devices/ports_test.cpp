// The host's I/O ports without a parallel port: the LED port's writes have no effect, every
// other port is empty, and a device that is not a parallel port is left alone.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/goggles.hpp"
#include "platform/host/devices/device_access.hpp"
#include "platform/host/devices/device_log.hpp"
#include "platform/host/devices/ports.hpp"
#include "platform/host/host_services.hpp"
#include "tests/host/devices/test_support.hpp"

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
    ASSERT_TRUE(Ports.Wait_Claim(1'000'000'000));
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

namespace {

// ---------------------------------------------------------------------------------------------
// The claim and the writes behind the ppdev seam: a kernel stand-in that says who is on the
// port, whose claim can sleep until the test lets it go (as PPCLAIM does on a held port), and
// whose writes can be held in the kernel (as one behind another program's sleeping claim is).

class Fake_Kernel final : public Host::Ppdev_Calls {
 public:
  explicit Fake_Kernel(Host::Port_Users Users = {}) : Users_(std::move(Users)) {}

  int Open(const std::string&, int& Fd) override {
    Fd = Next_Fd_++;
    Note("open");
    return 0;
  }
  int Exclusive(int) override {
    Note("exclusive");
    return 0;
  }
  int Claim(int) override {
    std::unique_lock Hold(Lock_);
    Calls_.push_back("claim");
    Changed_.notify_all();
    Changed_.wait(Hold, [this] { return !Claim_Sleeps_; });
    return Claim_Error_;
  }
  void Release(int) override { Note("release"); }
  void Close(int) override { Note("close"); }
  bool Write_Data(int, Pc::Byte Value) override {
    std::unique_lock Hold(Lock_);
    ++Writes_Begun_;
    Changed_.notify_all();
    Changed_.wait(Hold, [this] { return !Writes_Held_; });
    Written_.push_back(Value);
    Changed_.notify_all();
    return true;
  }
  Host::Port_Users Users(const std::string&) override {
    const std::lock_guard Hold(Lock_);
    return Users_;
  }

  void Set_Users(Host::Port_Users Users) {
    const std::lock_guard Hold(Lock_);
    Users_ = std::move(Users);
  }
  void Claim_Sleeps(bool Sleeps, int Error = 0) {
    {
      const std::lock_guard Hold(Lock_);
      Claim_Sleeps_ = Sleeps;
      Claim_Error_ = Error;
    }
    Changed_.notify_all();
  }
  void Hold_Writes(bool Held) {
    {
      const std::lock_guard Hold(Lock_);
      Writes_Held_ = Held;
    }
    Changed_.notify_all();
  }
  std::vector<Pc::Byte> Written() {
    const std::lock_guard Hold(Lock_);
    return Written_;
  }
  std::vector<std::string> Calls() {
    const std::lock_guard Hold(Lock_);
    return Calls_;
  }
  long Count(const std::string& Call) {
    const std::lock_guard Hold(Lock_);
    return std::count(Calls_.begin(), Calls_.end(), Call);
  }
  // Waits up to two seconds for Count writes to have begun in the kernel.
  bool Wait_Writes_Begun(int Count) {
    std::unique_lock Hold(Lock_);
    return Changed_.wait_for(Hold, std::chrono::seconds(2),
                             [&] { return Writes_Begun_ >= Count; });
  }
  // Waits up to two seconds for Call to have been made Count times.
  bool Wait_Call(const std::string& Call, long Count) {
    std::unique_lock Hold(Lock_);
    return Changed_.wait_for(Hold, std::chrono::seconds(2), [&] {
      return std::count(Calls_.begin(), Calls_.end(), Call) >= Count;
    });
  }

 private:
  void Note(const char* Call) {
    {
      const std::lock_guard Hold(Lock_);
      Calls_.emplace_back(Call);
    }
    Changed_.notify_all();
  }

  std::mutex Lock_;
  std::condition_variable Changed_;
  Host::Port_Users Users_;
  bool Claim_Sleeps_ = false;
  int Claim_Error_ = 0;
  bool Writes_Held_ = false;
  int Writes_Begun_ = 0;
  int Next_Fd_ = 100;
  std::vector<std::string> Calls_;
  std::vector<Pc::Byte> Written_;
};

constexpr std::int64_t Second_Ns = 1'000'000'000;

Host::Port_Users Users(std::string Active, std::vector<std::string> Registered = {}) {
  return {true, std::move(Active), std::move(Registered)};
}

TEST(Host_Port_Claim, The_Plan_Claims_Only_A_Free_Port_And_Shares_It_Only_With_A_Driver) {
  using Host::Claim_Plan;
  struct Case {
    Host::Port_Users Users;
    Claim_Plan Plan;
  };
  const Case Cases[] = {
      {{}, Claim_Plan::Exclusive},  // the kernel does not say: PPEXCL never sleeps
      {Users("none"), Claim_Plan::Exclusive},
      {Users("none", {"lp"}), Claim_Plan::Shared},
      {Users("lp", {"lp"}), Claim_Plan::Wait},                 // the printer driver prints
      {Users("ppdev0", {"ppdev0"}), Claim_Plan::Wait},         // another program holds it
      {Users("none", {"ppdev0"}), Claim_Plan::Wait},           // another program has it open
      {Users("none", {"lp", "ppdev0"}), Claim_Plan::Wait},
      {Users("ppdev0", {"lp", "ppdev0"}), Claim_Plan::Wait},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Users.Active + " / " + std::to_string(C.Users.Registered.size()));
    EXPECT_EQ(Host::Plan_Claim(C.Users), C.Plan);
  }
}

TEST(Host_Port_Claim, A_Free_Port_Is_Claimed_Exclusively_And_Every_Byte_Reaches_It_In_Order) {
  auto Kernel = std::make_shared<Fake_Kernel>(Users("none"));
  {
    Host::Parport_Ports Ports("/dev/parport0", Kernel);
    ASSERT_TRUE(Ports.Wait_Claim(2 * Second_Ns));
    EXPECT_TRUE(Ports.Status().Claimed);
    EXPECT_EQ(Kernel->Calls(), (std::vector<std::string>{"open", "exclusive", "claim"}));
    for (const Pc::Byte Value : std::initializer_list<Pc::Byte>{1, 0, 1, 0}) {
      Ports.Out(Host::Parallel_Data_Port, Value);
      ASSERT_TRUE(Ports.Wait_Written(2 * Second_Ns));
    }
    EXPECT_EQ(Ports.In(Host::Parallel_Data_Port), 0x00);
    Ports.Out(Host::Parallel_Data_Port, 1);
    // The last byte, given just before the end, still reaches the port before it is let go.
    Ports.Out(Host::Parallel_Data_Port, 0);
  }
  EXPECT_EQ(Kernel->Written().back(), 0x00);
  const std::vector<std::string> Calls = Kernel->Calls();
  ASSERT_GE(Calls.size(), 2U);
  EXPECT_EQ(std::vector<std::string>(Calls.end() - 2, Calls.end()),
            (std::vector<std::string>{"release", "close"}));
}

TEST(Host_Port_Claim, A_Port_Someone_Holds_Is_Not_Claimed_And_Is_Taken_Once_Free) {
  struct Case {
    Host::Port_Users Held;
    const char* Holder;
  };
  const Case Cases[] = {
      {Users("ppdev0", {"ppdev0"}), "another program"},
      {Users("none", {"ppdev0"}), "another program"},
      {Users("lp", {"lp"}), "the kernel's lp driver"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Holder);
    auto Kernel = std::make_shared<Fake_Kernel>(C.Held);
    Host::Parport_Timing Timing;
    Timing.Retry_Ns = 0;
    Host::Parport_Ports Ports("/dev/parport0", Kernel, Timing);
    ASSERT_TRUE(Ports.Wait_Claim(2 * Second_Ns));
    Host::Port_Status Status = Ports.Status();
    EXPECT_FALSE(Status.Claimed);
    EXPECT_TRUE(Status.In_Use);
    // Nobody here has the fake's port open, so the kernel's word stands.
    EXPECT_EQ(Status.Holder, C.Holder);
    EXPECT_EQ(Kernel->Count("claim"), 0);
    Ports.Out(Host::Parallel_Data_Port, 1);
    ASSERT_TRUE(Ports.Wait_Written(2 * Second_Ns));
    EXPECT_TRUE(Kernel->Written().empty());
    EXPECT_EQ(Kernel->Count("claim"), 0);

    Kernel->Set_Users(Users("none"));
    Ports.Out(Host::Parallel_Data_Port, 0);
    ASSERT_TRUE(Ports.Wait_Written(2 * Second_Ns));
    Status = Ports.Status();
    EXPECT_TRUE(Status.Claimed);
    EXPECT_FALSE(Status.In_Use);
    EXPECT_EQ(Kernel->Written(), (std::vector<Pc::Byte>{0}));
  }
}

// Between two looks at a port that was not free, the bytes given are passed over without the
// port's thread; the first byte after the interval brings the next look, and reaches the port.
TEST(Host_Port_Claim, Bytes_Between_Looks_Are_Passed_Over_And_The_Next_Look_Comes_With_A_Byte) {
  auto Kernel = std::make_shared<Fake_Kernel>(Users("ppdev0", {"ppdev0"}));
  Host::Parport_Timing Timing;
  Timing.Retry_Ns = 300'000'000;
  Host::Parport_Ports Ports("/dev/parport0", Kernel, Timing);
  ASSERT_TRUE(Ports.Wait_Claim(2 * Second_Ns));
  Kernel->Set_Users(Users("none"));
  for (int Byte = 0; Byte < 20; ++Byte) Ports.Out(Host::Parallel_Data_Port, Byte % 2 == 0 ? 1 : 0);
  ASSERT_TRUE(Ports.Wait_Written(2 * Second_Ns));
  EXPECT_EQ(Kernel->Count("claim"), 0);
  EXPECT_TRUE(Kernel->Written().empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  Ports.Out(Host::Parallel_Data_Port, 1);
  ASSERT_TRUE(Ports.Wait_Written(2 * Second_Ns));
  EXPECT_TRUE(Ports.Status().Claimed);
  EXPECT_EQ(Kernel->Written(), (std::vector<Pc::Byte>{1}));
}

TEST(Host_Port_Claim, Beside_A_Kernel_Driver_The_Claim_Is_Shared_And_The_Devices_Log_Says_So) {
  Device_Test::Use_Test_Sdl_Environment();
  const std::string Log_Path = Host::Device_Log_Path();
  if (Log_Path.empty()) GTEST_SKIP() << "no devices log could be opened here";
  const std::string Path = "/dev/somni-test-shared-port";
  auto Kernel = std::make_shared<Fake_Kernel>(Users("none", {"lp"}));
  {
    Host::Parport_Ports Ports(Path, Kernel);
    ASSERT_TRUE(Ports.Wait_Claim(2 * Second_Ns));
    EXPECT_TRUE(Ports.Status().Claimed);
  }
  EXPECT_EQ(Kernel->Calls(), (std::vector<std::string>{"open", "claim", "release", "close"}));
  const std::string Log = Read_All(Log_Path);
  EXPECT_NE(Log.find("parallel port " + Path + ": shared with the kernel's lp driver"),
            std::string::npos);
}

TEST(Host_Port_Claim, A_Write_Held_In_The_Kernel_Holds_Only_The_Leds_And_The_Latest_Byte_Wins) {
  Device_Test::Use_Test_Sdl_Environment();
  const std::string Path = "/dev/somni-test-stuck-port";
  auto Kernel = std::make_shared<Fake_Kernel>(Users("none"));
  {
    Host::Parport_Ports Ports(Path, Kernel);
    ASSERT_TRUE(Ports.Wait_Claim(2 * Second_Ns));
    Kernel->Hold_Writes(true);
    Ports.Out(Host::Parallel_Data_Port, 1);
    ASSERT_TRUE(Kernel->Wait_Writes_Begun(1));
    // The caller goes on while the kernel holds the write: these return at once.
    for (const Pc::Byte Value : std::initializer_list<Pc::Byte>{0, 1, 0, 1})
      Ports.Out(Host::Parallel_Data_Port, Value);
    EXPECT_FALSE(Ports.Wait_Written(0));
    EXPECT_TRUE(Kernel->Written().empty());
    // Held for longer than a pass: the devices log hears of it.
    std::this_thread::sleep_for(std::chrono::nanoseconds(2 * Host::Parport_Slow_Write_Ns));
    Kernel->Hold_Writes(false);
    ASSERT_TRUE(Ports.Wait_Written(2 * Second_Ns));
    // The held byte, then the latest: the three in between were passed over, none came late.
    EXPECT_EQ(Kernel->Written(), (std::vector<Pc::Byte>{1, 1}));
  }
  const std::string Log_Path = Host::Device_Log_Path();
  if (!Log_Path.empty()) {
    const std::string Note = "parallel port " + Path + ": an LED write took longer than a pass";
    EXPECT_NE(Read_All(Log_Path).find(Note), std::string::npos);
  }
}

TEST(Host_Port_Claim, A_Port_Stuck_In_The_Kernel_Does_Not_Hold_The_End) {
  auto Kernel = std::make_shared<Fake_Kernel>(Users("none"));
  Host::Parport_Timing Timing;
  Timing.Exit_Wait_Ns = 50'000'000;
  {
    Host::Parport_Ports Ports("/dev/parport0", Kernel, Timing);
    ASSERT_TRUE(Ports.Wait_Claim(2 * Second_Ns));
    Kernel->Hold_Writes(true);
    Ports.Out(Host::Parallel_Data_Port, 0);
    ASSERT_TRUE(Kernel->Wait_Writes_Begun(1));
  }  // returns although the write is still held
  EXPECT_TRUE(Kernel->Written().empty());
  // When the kernel lets the write go, the thread lets the port go by itself.
  Kernel->Hold_Writes(false);
  EXPECT_TRUE(Kernel->Wait_Call("close", 1));
  EXPECT_EQ(Kernel->Written(), (std::vector<Pc::Byte>{0}));
}

// The end while a write is held in the kernel and the last byte, 00h, given after it: the 00h
// still reaches the port, whether the kernel lets the write go within the end's wait or after
// it (the thread left behind writes it before it lets the port go); only in the second case
// does the end say that the LEDs may be lit.
TEST(Host_Port_Claim, The_Last_Byte_Reaches_The_Port_After_A_Write_Held_At_The_End) {
  Device_Test::Use_Test_Sdl_Environment();
  struct Case {
    const char* Name;
    std::int64_t Exit_Wait_Ns;
    int Released_After_Ms;
    bool Warned;
  };
  const Case Cases[] = {{"let go within the wait", Second_Ns, 100, false},
                        {"let go after the wait", 50'000'000, 300, true}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    (void)Host::Take_Port_End_Warning();
    auto Kernel = std::make_shared<Fake_Kernel>(Users("none"));
    Host::Parport_Timing Timing;
    Timing.Exit_Wait_Ns = C.Exit_Wait_Ns;
    auto Ports = std::make_unique<Host::Parport_Ports>("/dev/somni-test-last-byte", Kernel, Timing);
    ASSERT_TRUE(Ports->Wait_Claim(2 * Second_Ns));
    Kernel->Hold_Writes(true);
    Ports->Out(Host::Parallel_Data_Port, 1);
    ASSERT_TRUE(Kernel->Wait_Writes_Begun(1));
    Ports->Out(Host::Parallel_Data_Port, 0);  // the end's 00h, while the 01h is held
    std::thread Kernel_Lets_Go([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(C.Released_After_Ms));
      Kernel->Hold_Writes(false);
    });
    Ports.reset();
    EXPECT_TRUE(Kernel->Wait_Call("close", 1));
    Kernel_Lets_Go.join();
    EXPECT_EQ(Kernel->Written(), (std::vector<Pc::Byte>{1, 0}));
    const std::string Warning = Host::Take_Port_End_Warning();
    EXPECT_EQ(Warning.find(Host::Leds_May_Be_Lit) != std::string::npos, C.Warned) << Warning;
  }
}

TEST(Host_Port_Claim, A_Claim_Held_In_The_Kernel_Does_Not_Hold_The_Program_And_Works_Once_Done) {
  // The kernel says nothing of the port's users, and the exclusive claim waits on the kernel's
  // port mutex, which another program's sleeping claim holds.
  auto Kernel = std::make_shared<Fake_Kernel>();
  Kernel->Claim_Sleeps(true);
  {
    Host::Parport_Ports Ports("/dev/parport0", Kernel);
    Host::Port_Status Status = Ports.Status();
    EXPECT_FALSE(Status.Claimed);
    EXPECT_TRUE(Status.Waiting);
    for (const Pc::Byte Value : std::initializer_list<Pc::Byte>{1, 0, 1})
      Ports.Out(Host::Parallel_Data_Port, Value);
    EXPECT_EQ(Ports.In(Host::Parallel_Data_Port), 0xFF);
    EXPECT_TRUE(Kernel->Written().empty());

    Kernel->Claim_Sleeps(false);
    ASSERT_TRUE(Ports.Wait_Claim(2 * Second_Ns));
    ASSERT_TRUE(Ports.Wait_Written(2 * Second_Ns));
    // The latest byte given while the claim waited is the one the port shows.
    EXPECT_EQ(Kernel->Written(), (std::vector<Pc::Byte>{1}));
    Status = Ports.Status();
    EXPECT_TRUE(Status.Claimed);
    EXPECT_EQ(Status.Error, "");
  }
  EXPECT_TRUE(Kernel->Wait_Call("close", 1));
}

TEST(Host_Port_Claim, A_Refused_Claim_Says_Why_And_Closes_The_File) {
  // PPEXCL's claim fails at once with ENXIO when someone else is registered on the port: one
  // who came between the look and the claim, or one the kernel could not tell of (no list of
  // its ports). Only where the kernel lists its ports without this one is there no port.
  Host::Port_Users Missing;
  Missing.Missing = true;
  struct Case {
    const char* What;
    Host::Port_Users Users;
    bool In_Use;
    std::string Error;
  };
  const Case Cases[] = {
      {"registered since the look", Users("none"), true, "in use by another program"},
      {"no list of the ports", {}, true, "in use by another program"},
      {"no such port", Missing, false, "cannot claim the port: " + std::string(std::strerror(ENXIO))},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    auto Kernel = std::make_shared<Fake_Kernel>(C.Users);
    Kernel->Claim_Sleeps(false, ENXIO);
    {
      Host::Parport_Ports Ports("/dev/parport0", Kernel);
      ASSERT_TRUE(Ports.Wait_Claim(2 * Second_Ns));
      const Host::Port_Status Status = Ports.Status();
      EXPECT_FALSE(Status.Claimed);
      EXPECT_EQ(Status.In_Use, C.In_Use);
      EXPECT_EQ(Status.Error, C.Error);
      if (C.In_Use) {
        EXPECT_EQ(Status.Holder, "another program");
      }
      Ports.Out(Host::Parallel_Data_Port, 1);
      ASSERT_TRUE(Ports.Wait_Written(2 * Second_Ns));
      EXPECT_TRUE(Kernel->Written().empty());
    }
    EXPECT_EQ(Kernel->Calls(), (std::vector<std::string>{"open", "exclusive", "claim", "close"}));
  }
}

// The holder is named by its process name, which any program sets as it likes (or a link it
// is run through has): escape sequences and line ends come out escaped, on one line.
TEST(Host_Port_Claim, A_Holders_Name_Is_Escaped) {
  const std::string Port = Device_Test::Scratch_Folder() + "/holder-parport";
  { std::ofstream(Port) << ""; }
  int Ready[2];
  int Hold[2];
  ASSERT_EQ(::pipe(Ready), 0);
  ASSERT_EQ(::pipe(Hold), 0);
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    ::close(Ready[0]);
    ::close(Hold[1]);
    ::prctl(PR_SET_NAME, "a\x1b[2J\nb\x9b");
    const int Fd = ::open(Port.c_str(), O_RDONLY);
    const char Said = Fd >= 0 ? 'y' : 'n';
    (void)!::write(Ready[1], &Said, 1);
    char Ignored;
    (void)!::read(Hold[0], &Ignored, 1);  // until the test closes its end
    ::_exit(0);
  }
  ::close(Ready[1]);
  ::close(Hold[0]);
  char Said = 0;
  const bool Opened = ::read(Ready[0], &Said, 1) == 1 && Said == 'y';
  const std::vector<std::string> Holders = Host::Port_Holders(Port);
  ::close(Hold[1]);
  ::close(Ready[0]);
  int Status = 0;
  ::waitpid(Child, &Status, 0);
  ASSERT_TRUE(Opened);
  EXPECT_EQ(Holders, (std::vector<std::string>{"a\\x1B[2J\\x0Ab\\x9B (process " +
                                                std::to_string(Child) + ")"}));
}

TEST(Host_Port_Claim, The_Kernels_List_Of_Users_Is_Read_From_Its_Folder) {
  // No such port: the kernel's list is not there, and where the kernel lists its ports, it
  // says this one is missing.
  const Host::Port_Users None = Host::Read_Port_Users("/dev/somni-no-such-port");
  EXPECT_FALSE(None.Known);
  EXPECT_EQ(None.Missing, std::filesystem::is_directory("/proc/sys/dev/parport"));
  if (!std::filesystem::exists("/proc/sys/dev/parport/parport0/devices/active"))
    GTEST_SKIP() << "no parport0 in this kernel";
  const Host::Port_Users Found = Host::Read_Port_Users("/dev/parport0");
  EXPECT_TRUE(Found.Known);
  EXPECT_FALSE(Found.Active.empty());
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// What access is missing, in the devices log: the monitor's screen only says that the goggles
// are not connected, so the log is where a sleeper without the groups finds why.

class Refusing_Port final : public Host::Ppdev_Calls {
 public:
  explicit Refusing_Port(int Error) : Error_(Error) {}
  int Open(const std::string&, int& Fd) override {
    Fd = -1;
    return Error_;
  }
  int Claim(int) override { return 0; }
  int Exclusive(int) override { return 0; }
  void Release(int) override {}
  void Close(int) override {}
  bool Write_Data(int, Pc::Byte) override { return true; }
  Host::Port_Users Users(const std::string&) override { return {}; }

 private:
  int Error_;
};

std::size_t Count_Of(const std::string& Text, const std::string& Part) {
  std::size_t Count = 0;
  for (std::size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1))
    ++Count;
  return Count;
}

TEST(Host_Device_Access, The_Notes_Name_The_Group_Only_When_Access_Is_What_Is_Missing) {
  EXPECT_EQ(Host::Joystick_Access_Note({}), "");
  EXPECT_EQ(Host::Joystick_Access_Note({3, 3, 0}), "");
  const std::string Joystick = Host::Joystick_Access_Note({4, 1, 3});
  EXPECT_NE(Joystick.find("3 of 4 input devices in /dev/input"), std::string::npos) << Joystick;
  EXPECT_NE(Joystick.find("'input' group"), std::string::npos) << Joystick;

  struct Case {
    int Open_Errno;
    bool Noted;
  };
  for (const Case C : {Case{EACCES, true}, Case{EPERM, true}, Case{ENOENT, false},
                       Case{ENXIO, false}, Case{0, false}}) {
    const std::string Note = Host::Port_Access_Note("/dev/parport0", C.Open_Errno);
    EXPECT_EQ(Note.find("'lp' group") != std::string::npos, C.Noted) << C.Open_Errno << ": " << Note;
    if (C.Noted) {
      EXPECT_EQ(Note.rfind("parallel port /dev/parport0: ", 0), 0U) << Note;
    }
  }
}

TEST(Host_Device_Access, A_Port_That_Refuses_The_User_Is_Noted_In_The_Devices_Log) {
  Device_Test::Use_Test_Sdl_Environment();
  const std::string Log_Path = Host::Device_Log_Path();
  if (Log_Path.empty()) GTEST_SKIP() << "no devices log could be opened here";
  const std::string Path = "/dev/somni-test-refused-port";
  const std::string Line = "parallel port " + Path + ": permission denied";
  const std::size_t Before = Count_Of(Read_All(Log_Path), Line);
  {
    Host::Parport_Ports Ports(Path, std::make_shared<Refusing_Port>(EACCES));
    for (int Write = 0; Write < 5; ++Write) Ports.Out(Host::Parallel_Data_Port, 1);
    EXPECT_NE(Ports.Status().Error.find("cannot open"), std::string::npos);
  }
  EXPECT_EQ(Count_Of(Read_All(Log_Path), Line), Before + 1);

  // A port that is simply missing is no matter of access: only the start's line says it.
  const std::string Missing = "/dev/somni-test-missing-port";
  const std::size_t Missing_Before =
      Count_Of(Read_All(Log_Path), "parallel port " + Missing + ": cannot open: ");
  { Host::Parport_Ports Ports(Missing, std::make_shared<Refusing_Port>(ENOENT)); }
  EXPECT_EQ(Count_Of(Read_All(Log_Path), "parallel port " + Missing + ": permission denied"), 0U);
  EXPECT_EQ(Count_Of(Read_All(Log_Path), "parallel port " + Missing + ": cannot open: "),
            Missing_Before + 1);
}

// At the start the devices log says in one line what the first claim came to; the tries after
// it are not logged.
TEST(Host_Device_Access, The_Start_Says_Which_Port_Was_Found_In_One_Line) {
  Device_Test::Use_Test_Sdl_Environment();
  const std::string Log_Path = Host::Device_Log_Path();
  if (Log_Path.empty()) GTEST_SKIP() << "no devices log could be opened here";
  const std::string Path = "/dev/somni-test-start-port";
  const std::string Claimed = "parallel port " + Path + ": claimed, the LEDs on data line D0";
  const std::size_t Before = Count_Of(Read_All(Log_Path), Claimed);
  const std::size_t Lines_Before = Count_Of(Read_All(Log_Path), "parallel port " + Path + ": ");
  {
    Host::Parport_Ports Ports(Path, std::make_shared<Fake_Kernel>(Users("none")));
    ASSERT_TRUE(Ports.Wait_Claim(2 * Second_Ns));
    Ports.Out(Host::Parallel_Data_Port, 1);
    ASSERT_TRUE(Ports.Wait_Written(2 * Second_Ns));
  }
  EXPECT_EQ(Count_Of(Read_All(Log_Path), Claimed), Before + 1);
  EXPECT_EQ(Count_Of(Read_All(Log_Path), "parallel port " + Path + ": "), Lines_Before + 1);
}

// Slow writes are noted at most once a while (a minute; here a second): one that comes within
// that while after a note is noted at the first write once it has passed, slow or not.
TEST(Host_Port_Claim, A_Slow_Write_Soon_After_A_Note_Is_Noted_Once_The_While_Has_Passed) {
  Device_Test::Use_Test_Sdl_Environment();
  const std::string Log_Path = Host::Device_Log_Path();
  if (Log_Path.empty()) GTEST_SKIP() << "no devices log could be opened here";
  const std::string Path = "/dev/somni-test-slow-notes";
  const std::string Note = "parallel port " + Path + ": an LED write took longer than a pass";
  auto Notes = [&] { return Count_Of(Read_All(Log_Path), Note); };
  const std::size_t Before = Notes();
  auto Kernel = std::make_shared<Fake_Kernel>(Users("none"));
  Host::Parport_Timing Timing;
  Timing.Slow_Note_Ns = Second_Ns;
  Host::Parport_Ports Ports(Path, Kernel, Timing);
  ASSERT_TRUE(Ports.Wait_Claim(2 * Second_Ns));
  auto Slow_Write = [&](Pc::Byte Value) {
    Kernel->Hold_Writes(true);
    Ports.Out(Host::Parallel_Data_Port, Value);
    ASSERT_TRUE(Kernel->Wait_Writes_Begun(static_cast<int>(Kernel->Written().size()) + 1));
    std::this_thread::sleep_for(std::chrono::nanoseconds(2 * Host::Parport_Slow_Write_Ns));
    Kernel->Hold_Writes(false);
    ASSERT_TRUE(Ports.Wait_Written(2 * Second_Ns));
  };
  const auto First = std::chrono::steady_clock::now();
  Slow_Write(1);
  EXPECT_EQ(Notes(), Before + 1);  // the first is noted at once
  Slow_Write(0);
  // Within the second after the note (unless this machine was too slow to tell): not yet.
  if (std::chrono::steady_clock::now() - First < std::chrono::milliseconds(800)) {
    EXPECT_EQ(Notes(), Before + 1);
  }
  std::this_thread::sleep_for(std::chrono::nanoseconds(Second_Ns));
  Ports.Out(Host::Parallel_Data_Port, 1);
  ASSERT_TRUE(Ports.Wait_Written(2 * Second_Ns));
  EXPECT_EQ(Notes(), Before + 2);  // at this quick write, before the end
}

// Each stall of the LEDs is said in the devices log, as it ends.
TEST(Host_Port_Claim, A_Stall_Of_The_Leds_Is_Said_In_The_Devices_Log) {
  Device_Test::Use_Test_Sdl_Environment();
  const std::string Log_Path = Host::Device_Log_Path();
  if (Log_Path.empty()) GTEST_SKIP() << "no devices log could be opened here";
  const std::string Path = "/dev/somni-test-stalls";
  const std::string Note = "parallel port " + Path + ": the LEDs stalled: an LED write waited ";
  auto Kernel = std::make_shared<Fake_Kernel>(Users("none"));
  Host::Parport_Timing Timing;
  Timing.Stall_Ns = 100'000'000;
  Host::Parport_Ports Ports(Path, Kernel, Timing);
  ASSERT_TRUE(Ports.Wait_Claim(2 * Second_Ns));
  for (int Stall = 1; Stall <= 2; ++Stall) {
    Kernel->Hold_Writes(true);
    Ports.Out(Host::Parallel_Data_Port, 1);
    ASSERT_TRUE(Kernel->Wait_Writes_Begun(Stall));
    // The passes go on meanwhile; one of them looks for who holds the kernel's lock.
    for (int Pass = 0; Pass < 15; ++Pass) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      Ports.Out(Host::Parallel_Data_Port, Pass % 2 == 0 ? 0 : 1);
    }
    Kernel->Hold_Writes(false);
    ASSERT_TRUE(Ports.Wait_Written(2 * Second_Ns));
    EXPECT_EQ(Count_Of(Read_All(Log_Path), Note), static_cast<std::size_t>(Stall));
  }
  // A quick write is no stall.
  Ports.Out(Host::Parallel_Data_Port, 0);
  ASSERT_TRUE(Ports.Wait_Written(2 * Second_Ns));
  EXPECT_EQ(Count_Of(Read_All(Log_Path), Note), 2U);
}

}  // namespace
