// The I/O ports: the parallel port's data register through ppdev. Make_Host_Ports gives this same
// class; the programs and tests that need the claim's status use it directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/devices/joystick.hpp"
#include "platform/pc.hpp"

namespace Host {

// The first parallel port's data register, where the goggle LEDs hang (line D0).
inline constexpr Pc::Word Parallel_Data_Port = Pc::Led_Port;
inline constexpr const char* Parport_Device = "/dev/parport0";
// After a failed open or claim, or a port found in use, a write tries again at most this often.
inline constexpr std::int64_t Parport_Retry_Ns = 5'000'000'000;
// How long the constructor waits for the first claim before it lets the program go on (a free
// port is claimed in far less; the kernel's port mutex, held by another program's claim, can
// hold the claim up for any time, and then the program does not wait for it).
inline constexpr std::int64_t Parport_Claim_Settle_Ns = 20'000'000;
// How long the end waits for the last LED byte to reach the port: a port stuck in the kernel
// does not hold the program's end for longer.
inline constexpr std::int64_t Parport_Exit_Wait_Ns = 1'000'000'000;
// An LED write that takes longer than a watching pass (one sample period) is noted in the
// devices log, at most once a minute (with the count of slow writes since the last note).
inline constexpr std::int64_t Parport_Slow_Write_Ns = Sample_Period_Ns;
inline constexpr std::int64_t Parport_Slow_Note_Ns = 60'000'000'000;
// An LED write held this long is a stall of the LEDs: each one is said in the devices log as it
// ends, with who holds the kernel's port lock when that can be seen (Claim_Sleepers).
inline constexpr std::int64_t Parport_Stall_Ns = 500'000'000;
// What the end says, on the devices log and on the program's last screen line, when the last
// LED byte could not reach the port within the end's wait.
inline constexpr const char* Leds_May_Be_Lit = "the LEDs may be lit";

struct Port_Status {
  std::string Path;
  bool Claimed = false;
  bool Waiting = false;  // a claim is under way in the kernel
  bool In_Use = false;   // another program or driver holds the port: not claimed, tried again
  // In_Use: who holds it, e.g. "somnilumina (process 4711)", "the kernel's lp driver", or
  // "another program" when the kernel does not say who.
  std::string Holder;
  std::string Error;     // why the port is not claimed, empty when it is
};

// Who is on a parallel port, from /proc/sys/dev/parport/parportN/devices: the device that holds
// it now ("none" when free) and every device registered on it (each a folder there). A program
// on ppdev registers as "ppdevN"; a kernel driver under its own name ("lp").
struct Port_Users {
  bool Known = false;  // the kernel's list could be read
  std::string Active;
  std::vector<std::string> Registered;
  // The kernel lists its parallel ports (/proc/sys/dev/parport is there) and this one is not
  // among them: ppdev has no port behind the device.
  bool Missing = false;
};
Port_Users Read_Port_Users(const std::string& Device_Path);

// How to claim a port, given who is on it.
enum class Claim_Plan {
  Exclusive,  // nobody else is registered (or the kernel does not say): PPEXCL, then PPCLAIM,
              // which then never sleeps, and every later claim by another program fails at once
  Shared,     // only kernel drivers (lp) are registered and none holds the port: PPCLAIM alone
  Wait,       // the port is held, or another program has it open: no claim now, tried later
};
Claim_Plan Plan_Claim(const Port_Users& Users);

// The processes that have Device_Path open, as "name (process N)" with the name escaped
// (Posix::Process_Text), the calling process left out; only those the user may look at are
// found.
std::vector<std::string> Port_Holders(const std::string& Device_Path);

// The threads of the machine that sleep in a claim of a parallel port, as "name (process N)":
// while one sleeps it holds ppdev's one lock, and every other ppdev call of every port waits.
// Only those whose kernel state the user may read are seen.
std::vector<std::string> Claim_Sleepers();

// The warning the end of a Parport_Ports left for the program's last screen line (empty when
// the last LED byte reached the port), taken once.
std::string Take_Port_End_Warning();

// The calls the parallel port makes on ppdev, so that a test can stand in for the kernel.
// Claim may block for as long as another program holds the port, and any call may wait on the
// kernel's port mutex while another program's claim sleeps. Open, Exclusive and Claim give 0 or
// an errno value.
class Ppdev_Calls {
 public:
  virtual ~Ppdev_Calls() = default;
  virtual int Open(const std::string& Path, int& Fd) = 0;
  virtual int Exclusive(int Fd) = 0;
  virtual int Claim(int Fd) = 0;
  virtual void Release(int Fd) = 0;
  virtual void Close(int Fd) = 0;
  virtual bool Write_Data(int Fd, Pc::Byte Value) = 0;
  virtual Port_Users Users(const std::string& Path) = 0;
};
// The kernel's: open(2), PPEXCL, PPCLAIM, PPRELEASE, close(2), PPWDATA, Read_Port_Users.
std::shared_ptr<Ppdev_Calls> Kernel_Ppdev();

struct Parport_Timing {
  std::int64_t Retry_Ns = Parport_Retry_Ns;
  std::int64_t Settle_Ns = Parport_Claim_Settle_Ns;
  std::int64_t Exit_Wait_Ns = Parport_Exit_Wait_Ns;
  std::int64_t Slow_Note_Ns = Parport_Slow_Note_Ns;
  std::int64_t Stall_Ns = Parport_Stall_Ns;
};

// Port 378h (Parallel_Data_Port) is the data register of the ppdev device at Device_Path; its
// status and control registers are never touched. Every ppdev call is made by a thread of the
// ports' own, since any of them can wait in the kernel for as long as another program's claim
// sleeps there: a write to 378h hands the byte to that thread and returns at once, so a stuck
// port delays the LEDs and never the caller. The thread writes the bytes in the order given;
// when it falls behind, the latest byte wins (the ones in between are passed over).
//
// The port is claimed only when nobody holds it (Plan_Claim): with PPEXCL, so that no other
// program can claim it after us, or shared where a kernel driver (lp) is registered on it (said
// in the devices log). A port held by another program is never waited for in the kernel: a
// later write tries again, at most every Retry_Ns, as after a failed open or claim. Without the
// device, or without access to it, writes to 378h have no effect. Every other port is no
// hardware: writes are dropped, reads give FFh; 378h reads give the last byte that reached the
// port, FFh before one has. Call In, Out and Status from one thread.
class Parport_Ports final : public Pc::Io_Ports {
 public:
  explicit Parport_Ports(std::string Device_Path = Parport_Device,
                         std::shared_ptr<Ppdev_Calls> Calls = Kernel_Ppdev(),
                         Parport_Timing Timing = {});
  // Waits up to Exit_Wait_Ns for the bytes given to reach the port (the last, 00h at the
  // monitor's end, among them), then releases and closes it; the data lines keep the last byte.
  // A thread still stuck in the kernel is left to finish, write the last byte and let the port
  // go by itself; where the last byte had not reached the port by then, the devices log and
  // Take_Port_End_Warning say that the LEDs may be lit.
  ~Parport_Ports() override;
  Parport_Ports(const Parport_Ports&) = delete;
  Parport_Ports& operator=(const Parport_Ports&) = delete;

  Pc::Byte In(Pc::Word Port) override;
  void Out(Pc::Word Port, Pc::Byte Value) override;
  Port_Status Status();
  // Waits up to Timeout_Ns for a claim under way to end; true when none is under way then.
  bool Wait_Claim(std::int64_t Timeout_Ns);
  // Waits up to Timeout_Ns until every byte given has been written or passed over.
  bool Wait_Written(std::int64_t Timeout_Ns);

  struct Worker;

 private:
  // Under Worker's lock: starts the look for who holds ppdev's lock during a stall.
  static void Look_For_Lock_Holder(const std::shared_ptr<Worker>& Of);

  std::shared_ptr<Worker> Worker_;
};

}  // namespace Host
