// The I/O ports: the LED port is the parallel port's data register through ppdev; there is no
// other port hardware on the host.
//
// ppdev runs every ioctl of every program under one mutex of the kernel's, and its PPCLAIM
// sleeps, holding that mutex, for as long as another program holds the port. So a program
// that asks for a held port stops every other ppdev user's next call, ours too, until the port
// is handed over. Two rules keep the monitor's night going: the port is claimed only when it is
// free, and exclusively (PPEXCL), so that we never sleep in a claim and another program's claim
// fails at once instead of sleeping; and every ppdev call is made on a thread of the port's own,
// so that a call stuck behind someone else's claim delays the LEDs and nothing else.
#include <fcntl.h>
#include <linux/ppdev.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/host/devices/device_access.hpp"
#include "platform/host/devices/ports.hpp"
#include "platform/host/devices/sdl_support.hpp"
#include "platform/host/timing/monotonic.hpp"
#include "platform/posix/process_name.hpp"

namespace Host {

namespace {

namespace fs = std::filesystem;

constexpr Pc::Byte No_Hardware = 0xFF;  // what a read of an empty port gives
constexpr std::string_view Log_Source = "somnilumina";
constexpr std::string_view Free_Port = "none";  // the kernel's word for "nobody holds it"
constexpr std::string_view Ppdev_Prefix = "ppdev";  // how a program on ppdev is registered
// The holder of a port when the kernel says no more than that it is not a driver of its own.
constexpr std::string_view Unnamed_Holder = "another program";
constexpr std::int64_t Ns_Per_Ms = 1'000'000;

std::string Errno_Text(const char* What, int Error) {
  return std::string(What) + ": " + std::strerror(Error);
}

// An ioctl without an argument, made again when a signal cut it short: 0 or the errno value.
int Retried_Ioctl(int Fd, unsigned long Request) {
  for (;;) {
    if (::ioctl(Fd, Request) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

class Kernel_Calls final : public Ppdev_Calls {
 public:
  int Open(const std::string& Path, int& Fd) override {
    Fd = ::open(Path.c_str(), O_RDWR | O_CLOEXEC);
    return Fd < 0 ? errno : 0;
  }
  int Exclusive(int Fd) override { return Retried_Ioctl(Fd, PPEXCL); }
  int Claim(int Fd) override { return Retried_Ioctl(Fd, PPCLAIM); }
  void Release(int Fd) override { ::ioctl(Fd, PPRELEASE); }
  void Close(int Fd) override { ::close(Fd); }
  bool Write_Data(int Fd, Pc::Byte Value) override {
    unsigned char Data = Value;
    return ::ioctl(Fd, PPWDATA, &Data) == 0;
  }
  Port_Users Users(const std::string& Path) override { return Read_Port_Users(Path); }
};

bool Is_Program(const std::string& Device_Name) { return Device_Name.rfind(Ppdev_Prefix, 0) == 0; }

// Who holds the port, in words, as far as the kernel's list tells.
std::string Holder_Of(const Port_Users& Users) {
  if (!Users.Active.empty() && Users.Active != Free_Port && !Is_Program(Users.Active))
    return "the kernel's " + Users.Active + " driver";
  return std::string(Unnamed_Holder);
}

std::string Kernel_Drivers(const Port_Users& Users) {
  std::string Names;
  for (const std::string& Name : Users.Registered) {
    if (Is_Program(Name)) continue;
    if (!Names.empty()) Names += ", ";
    Names += Name;
  }
  return Names;
}

}  // namespace

std::shared_ptr<Ppdev_Calls> Kernel_Ppdev() {
  static const std::shared_ptr<Ppdev_Calls> Calls = std::make_shared<Kernel_Calls>();
  return Calls;
}

Port_Users Read_Port_Users(const std::string& Device_Path) {
  Port_Users Users;
  const fs::path Ports = "/proc/sys/dev/parport";
  const fs::path Devices = Ports / fs::path(Device_Path).filename() / "devices";
  std::ifstream Active(Devices / "active");
  if (!Active || !std::getline(Active, Users.Active)) {
    std::error_code Error;
    Users.Missing = fs::is_directory(Ports, Error) && !fs::exists(Devices.parent_path(), Error);
    return Users;
  }
  while (!Users.Active.empty() && std::isspace(static_cast<unsigned char>(Users.Active.back())))
    Users.Active.pop_back();
  Users.Known = true;
  std::error_code Error;
  for (fs::directory_iterator It(Devices, Error), End; !Error && It != End; It.increment(Error))
    if (It->is_directory(Error)) Users.Registered.push_back(It->path().filename().string());
  return Users;
}

Claim_Plan Plan_Claim(const Port_Users& Users) {
  if (!Users.Known) return Claim_Plan::Exclusive;
  if (!Users.Active.empty() && Users.Active != Free_Port) return Claim_Plan::Wait;
  bool Driver = false;
  for (const std::string& Name : Users.Registered) {
    if (Is_Program(Name)) return Claim_Plan::Wait;
    Driver = true;
  }
  return Driver ? Claim_Plan::Shared : Claim_Plan::Exclusive;
}

std::vector<std::string> Claim_Sleepers() {
  std::vector<std::string> Found;
  std::error_code Error;
  for (fs::directory_iterator It("/proc", Error), End; !Error && It != End; It.increment(Error)) {
    const std::string Pid = It->path().filename().string();
    if (Pid.empty() || Pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code Task_Error;
    for (fs::directory_iterator Task(It->path() / "task", Task_Error), Task_End;
         !Task_Error && Task != Task_End; Task.increment(Task_Error)) {
      std::string Where;
      std::getline(std::ifstream(Task->path() / "wchan"), Where);
      if (Where != "parport_claim_or_block") continue;
      Found.push_back(Posix::Process_Text(Pid, "a program"));
      break;
    }
  }
  return Found;
}

namespace {

std::mutex End_Warning_Lock;
std::string End_Warning;

}  // namespace

std::string Take_Port_End_Warning() {
  const std::lock_guard Hold(End_Warning_Lock);
  return std::exchange(End_Warning, {});
}

std::vector<std::string> Port_Holders(const std::string& Device_Path) {
  std::vector<std::string> Holders;
  std::error_code Error;
  const fs::path Port = fs::weakly_canonical(Device_Path, Error);
  const std::string Self = std::to_string(getpid());
  for (fs::directory_iterator It("/proc", Error), End; !Error && It != End; It.increment(Error)) {
    const std::string Pid = It->path().filename().string();
    if (Pid.empty() || Pid.find_first_not_of("0123456789") != std::string::npos || Pid == Self)
      continue;
    std::error_code Fd_Error;
    for (fs::directory_iterator Fd(It->path() / "fd", Fd_Error), Fd_End; !Fd_Error && Fd != Fd_End;
         Fd.increment(Fd_Error)) {
      std::error_code Link_Error;
      if (fs::read_symlink(Fd->path(), Link_Error) != Port || Link_Error) continue;
      Holders.push_back(Posix::Process_Text(Pid, "a program"));
      break;
    }
  }
  return Holders;
}

// The port's thread and what it shares with the ports. The thread alone makes ppdev calls;
// the ports hand it bytes and read its state, under Lock.
struct Parport_Ports::Worker {
  std::string Path;
  std::shared_ptr<Ppdev_Calls> Calls;
  Parport_Timing Timing;

  std::mutex Lock;
  std::condition_variable Wake;     // to the thread: a byte or the end
  std::condition_variable Changed;  // from the thread: a claim or a write has ended
  std::optional<Pc::Byte> Wanted;   // the latest byte given and not yet taken up
  std::uint64_t Given = 0;          // bytes given so far
  std::uint64_t Handled = 0;        // of those, written or passed over
  bool Stop = false;
  bool Started = false;  // the first claim has ended
  bool Finished = false;
  Port_Status State;
  std::optional<Pc::Byte> On_Port;  // the last byte that reached the port while claimed
  // Without the port open, the time before which a byte given to an idle thread would only be
  // passed over: the ports pass it over themselves, and the thread is not woken for nothing
  // (two bytes a pass when the LEDs flash every pass).
  std::int64_t Idle_Until_Ns = LLONG_MIN;
  // The write under way in the kernel: when it began (0: none), and who holds ppdev's lock as
  // far as a look made during a stall could tell (the look is made once per stall, on a thread
  // of its own, from Out).
  std::int64_t Write_Began_Ns = 0;
  bool Stall_Looked = false;
  std::optional<std::string> Stall_Holder;

  // The thread's own.
  int Fd = -1;
  std::int64_t Last_Try_Ns = 0;
  bool Access_Noted = false;  // the devices log has heard that the port refused us
  bool Shared_Noted = false;
  std::int64_t Last_Slow_Note_Ns = LLONG_MIN / 2;
  unsigned Slow_Unnoted = 0;
  std::int64_t Slowest_Unnoted_Ns = 0;

  static void* Start(void* Raw) {
    const std::unique_ptr<std::shared_ptr<Worker>> Held(static_cast<std::shared_ptr<Worker>*>(Raw));
    (*Held)->Run();
    return nullptr;
  }

  void Run() {
    pthread_setname_np(pthread_self(), "somni-parport");
    Try_Claim();
    std::unique_lock Hold(Lock);
    Started = true;
    Note_Idle();
    Changed.notify_all();
    for (;;) {
      Wake.wait(Hold, [this] { return Wanted.has_value() || Stop; });
      if (!Wanted) break;
      const Pc::Byte Value = *Wanted;
      Wanted.reset();
      const std::uint64_t Taken = Given;
      const bool Ending = Stop;
      Hold.unlock();
      // A port that was not free is looked at again now and then; never at the end.
      if (Fd < 0 && !Ending && Monotonic_Signed_Ns() - Last_Try_Ns >= Timing.Retry_Ns)
        Try_Claim();
      if (Fd >= 0) Write(Value);
      Hold.lock();
      Handled = Taken;
      Note_Idle();
      Changed.notify_all();
    }
    Hold.unlock();
    Note_Slow_Writes(true);
    if (Fd >= 0) {
      Calls->Release(Fd);
      Calls->Close(Fd);
      Fd = -1;
    }
    Hold.lock();
    State.Claimed = false;
    Finished = true;
    Changed.notify_all();
  }

  // Under Lock.
  void Note_Idle() { Idle_Until_Ns = Fd < 0 ? Last_Try_Ns + Timing.Retry_Ns : LLONG_MIN; }

  void Set_State(Port_Status Next) {
    // What the first claim came to, in one line: tries after it are not logged.
    if (!Next.Waiting && !First_Noted) {
      Log_Device_Line(Log_Source, "parallel port " + Path + ": " +
                                      (Next.Claimed ? std::string("claimed, the LEDs on data line D0")
                                                    : Next.Error + "; tried again every few seconds"));
      First_Noted = true;
    }
    const std::lock_guard Hold(Lock);
    State = std::move(Next);
    Changed.notify_all();
  }

  bool First_Noted = false;  // on the port's thread only

  void Try_Claim() {
    Last_Try_Ns = Monotonic_Signed_Ns();
    Port_Status Next;
    Next.Path = Path;
    Next.Waiting = true;
    Set_State(Next);
    Next.Waiting = false;
    int Opened = -1;
    if (const int Error = Calls->Open(Path, Opened); Error != 0) {
      Next.Error = Errno_Text("cannot open", Error);
      // Said once: the open is tried again every few seconds all night.
      if (!Access_Noted) {
        const std::string Note = Port_Access_Note(Path, Error);
        if (!Note.empty()) Log_Device_Line(Log_Source, Note);
        Access_Noted = !Note.empty();
      }
      Set_State(Next);
      return;
    }
    const Port_Users Users = Calls->Users(Path);
    const Claim_Plan Plan = Plan_Claim(Users);
    auto In_Use = [&](std::string Holder) {
      Calls->Close(Opened);
      Next.In_Use = true;
      Next.Holder = std::move(Holder);
      Next.Error = "in use by " + Next.Holder;
      Set_State(Next);
    };
    if (Plan == Claim_Plan::Wait) return In_Use(Holder_Of(Users));
    if (Plan == Claim_Plan::Exclusive) {
      if (const int Error = Calls->Exclusive(Opened); Error != 0) {
        Calls->Close(Opened);
        Next.Error = Errno_Text("cannot claim the port", Error);
        Set_State(Next);
        return;
      }
    }
    if (const int Error = Calls->Claim(Opened); Error != 0) {
      // ENXIO to an exclusive claim: someone registered on the port since we looked (or, where
      // the kernel keeps no list, before), unless the kernel has no such port at all.
      if (Plan == Claim_Plan::Exclusive && Error == ENXIO) {
        const Port_Users Now = Calls->Users(Path);
        if (!Now.Missing) return In_Use(Holder_Of(Now));
      }
      Calls->Close(Opened);
      Next.Error = Errno_Text("cannot claim the port", Error);
      Set_State(Next);
      return;
    }
    if (Plan == Claim_Plan::Shared && !Shared_Noted) {
      Log_Device_Line(Log_Source,
                      "parallel port " + Path + ": shared with the kernel's " +
                          Kernel_Drivers(Users) +
                          " driver, so claimed without PPEXCL: another program that asks for "
                          "the port while the monitor holds it waits in the kernel, and the "
                          "LEDs with it (unload the driver, 'sudo modprobe -r lp', to avoid it)");
      Shared_Noted = true;
    }
    Fd = Opened;
    Next.Claimed = true;
    Set_State(Next);
  }

  void Write(Pc::Byte Value) {
    const std::int64_t Start = Monotonic_Signed_Ns();
    {
      const std::lock_guard Hold(Lock);
      Write_Began_Ns = Start;
      Stall_Looked = false;
      Stall_Holder.reset();
    }
    const bool Written = Calls->Write_Data(Fd, Value);
    const int Error = errno;
    const std::int64_t Took = Monotonic_Signed_Ns() - Start;
    std::optional<std::string> Holder;
    {
      const std::lock_guard Hold(Lock);
      Write_Began_Ns = 0;
      Holder = std::move(Stall_Holder);
    }
    if (Took >= Timing.Stall_Ns) {
      Note_Stall(Took, Holder);
    } else if (Took > Parport_Slow_Write_Ns) {
      ++Slow_Unnoted;
      Slowest_Unnoted_Ns = std::max(Slowest_Unnoted_Ns, Took);
    }
    // A slow write in the minute after a note waits for the next write past that minute.
    Note_Slow_Writes(false);
    if (Written) {
      const std::lock_guard Hold(Lock);
      On_Port = Value;
      return;
    }
    Calls->Release(Fd);
    Calls->Close(Fd);
    Fd = -1;
    Last_Try_Ns = Monotonic_Signed_Ns();
    Port_Status Next;
    Next.Path = Path;
    Next.Error = Errno_Text("cannot write the data register", Error);
    Set_State(Next);
  }

  // Each stall of the LEDs, as it ends. ppdev holds every call of every port while another
  // program's claim sleeps: that program is named when the look during the stall saw it.
  void Note_Stall(std::int64_t Took, const std::optional<std::string>& Holder) {
    std::string Why = "an LED write waited " + std::to_string(Took / Ns_Per_Ms) +
                      " ms in the kernel (ppdev's one lock for every port";
    if (Holder && !Holder->empty())
      Why += ", held by " + *Holder + ", whose claim of a parallel port slept";
    else if (Holder)
      Why += ", held by a claim that this user cannot see";
    Log_Device_Line(Log_Source, "parallel port " + Path + ": the LEDs stalled: " + Why +
                                    "); the monitor went on");
  }

  // The slow writes not yet in the devices log: noted at the first write once a minute has
  // passed since the last note, or at the end.
  void Note_Slow_Writes(bool At_End) {
    if (Slow_Unnoted == 0) return;
    const std::int64_t Now = Monotonic_Signed_Ns();
    if (!At_End && Now - Last_Slow_Note_Ns < Timing.Slow_Note_Ns) return;
    const std::string Count =
        Slow_Unnoted == 1 ? "an LED write" : std::to_string(Slow_Unnoted) + " LED writes";
    Log_Device_Line(Log_Source, "parallel port " + Path + ": " + Count +
                                    " took longer than a pass (" +
                                    (Slow_Unnoted == 1 ? "" : "the slowest ") +
                                    std::to_string(Slowest_Unnoted_Ns / Ns_Per_Ms) +
                                    " ms): the LEDs were late, the monitor went on");
    Last_Slow_Note_Ns = Now;
    Slow_Unnoted = 0;
    Slowest_Unnoted_Ns = 0;
  }
};

namespace {

void* Look_Thread(void* Raw) {
  const std::unique_ptr<std::shared_ptr<Parport_Ports::Worker>> Held(
      static_cast<std::shared_ptr<Parport_Ports::Worker>*>(Raw));
  pthread_setname_np(pthread_self(), "somni-portlook");
  std::string Found;
  for (const std::string& Sleeper : Claim_Sleepers())
    Found += (Found.empty() ? "" : ", ") + Sleeper;
  const std::lock_guard Hold((*Held)->Lock);
  if ((*Held)->Write_Began_Ns != 0) (*Held)->Stall_Holder = Found;
  return nullptr;
}

}  // namespace

void Parport_Ports::Look_For_Lock_Holder(const std::shared_ptr<Worker>& Of) {
  auto* For_Thread = new std::shared_ptr<Worker>(Of);
  pthread_t Thread{};
  int Status = 0;
  {
    const Signals_Held_Back Held;
    Status = pthread_create(&Thread, nullptr, &Look_Thread, For_Thread);
  }
  if (Status != 0) {
    delete For_Thread;
    return;
  }
  pthread_detach(Thread);
}

Parport_Ports::Parport_Ports(std::string Device_Path, std::shared_ptr<Ppdev_Calls> Calls,
                             Parport_Timing Timing)
    : Worker_(std::make_shared<Worker>()) {
  Worker_->Path = std::move(Device_Path);
  Worker_->Calls = std::move(Calls);
  Worker_->Timing = Timing;
  Worker_->State.Path = Worker_->Path;
  Worker_->State.Waiting = true;
  auto* For_Thread = new std::shared_ptr<Worker>(Worker_);
  pthread_t Thread{};
  int Status = 0;
  {
    // No signal is ever handled on the port's thread.
    const Signals_Held_Back Held;
    Status = pthread_create(&Thread, nullptr, &Worker::Start, For_Thread);
  }
  if (Status != 0) {
    delete For_Thread;
    const std::lock_guard Hold(Worker_->Lock);
    Worker_->State.Waiting = false;
    Worker_->State.Error = Errno_Text("cannot start the port's thread", Status);
    Worker_->Started = Worker_->Finished = true;
    return;
  }
  pthread_detach(Thread);
  std::unique_lock Hold(Worker_->Lock);
  Worker_->Changed.wait_for(Hold, std::chrono::nanoseconds(Timing.Settle_Ns),
                            [this] { return Worker_->Started; });
}

Parport_Ports::~Parport_Ports() {
  std::unique_lock Hold(Worker_->Lock);
  Worker_->Stop = true;
  Worker_->Wake.notify_all();
  // Past the bound the thread is left with its own hold on the shared state; it writes the last
  // byte and lets the port go when the kernel lets it return.
  if (Worker_->Changed.wait_for(Hold, std::chrono::nanoseconds(Worker_->Timing.Exit_Wait_Ns),
                                [this] { return Worker_->Finished; }))
    return;
  // A port that was never claimed drives no LEDs; one whose last byte, 00h, is on it is dark.
  const bool Dark = !Worker_->State.Claimed ||
                    (Worker_->Handled == Worker_->Given && Worker_->On_Port == Pc::Byte{0});
  if (Dark) return;
  const std::string Path = Worker_->Path;
  Hold.unlock();
  const std::string Why = "the last LED write could not reach " + Path + " within " +
                          std::to_string(Worker_->Timing.Exit_Wait_Ns / Ns_Per_Ms) +
                          " ms (it waits in the kernel for ppdev's lock, which another "
                          "program's claim of a parallel port holds)";
  Log_Device_Line(Log_Source, "parallel port " + Path + ": " + Leds_May_Be_Lit + ": " + Why);
  const std::lock_guard Warning(End_Warning_Lock);
  End_Warning = std::string(Log_Source) + ": " + Leds_May_Be_Lit + ": " + Why;
}

Pc::Byte Parport_Ports::In(Pc::Word Port) {
  if (Port != Parallel_Data_Port) return No_Hardware;
  const std::lock_guard Hold(Worker_->Lock);
  if (!Worker_->State.Claimed || !Worker_->On_Port) return No_Hardware;
  return *Worker_->On_Port;
}

void Parport_Ports::Out(Pc::Word Port, Pc::Byte Value) {
  if (Port != Parallel_Data_Port) return;
  const std::lock_guard Hold(Worker_->Lock);
  if (Worker_->Finished) return;
  ++Worker_->Given;
  const bool Idle = !Worker_->Wanted && Worker_->Handled + 1 == Worker_->Given;
  if (Idle && Monotonic_Signed_Ns() < Worker_->Idle_Until_Ns) {
    Worker_->Handled = Worker_->Given;  // no port, and no look for one due yet
    return;
  }
  Worker_->Wanted = Value;
  Worker_->Wake.notify_one();
  // A write held in the kernel for a stall's length: who holds ppdev's lock is looked for once,
  // on a thread of its own (a look at every process is no work for the caller's pass).
  if (Worker_->Write_Began_Ns != 0 && !Worker_->Stall_Looked &&
      Monotonic_Signed_Ns() - Worker_->Write_Began_Ns >= Worker_->Timing.Stall_Ns / 2) {
    Worker_->Stall_Looked = true;
    Look_For_Lock_Holder(Worker_);
  }
}

Port_Status Parport_Ports::Status() {
  Port_Status Now;
  {
    const std::lock_guard Hold(Worker_->Lock);
    Now = Worker_->State;
  }
  // The kernel names a program on ppdev only by its device: look for the program itself.
  if (Now.In_Use && Now.Holder == Unnamed_Holder) {
    std::string Found;
    for (const std::string& Holder : Port_Holders(Now.Path))
      Found += (Found.empty() ? "" : ", ") + Holder;
    if (!Found.empty()) {
      Now.Holder = Found;
      Now.Error = "in use by " + Found;
    }
  }
  return Now;
}

bool Parport_Ports::Wait_Claim(std::int64_t Timeout_Ns) {
  std::unique_lock Hold(Worker_->Lock);
  return Worker_->Changed.wait_for(Hold, std::chrono::nanoseconds(Timeout_Ns), [this] {
    return Worker_->Started && !Worker_->State.Waiting;
  });
}

bool Parport_Ports::Wait_Written(std::int64_t Timeout_Ns) {
  std::unique_lock Hold(Worker_->Lock);
  return Worker_->Changed.wait_for(Hold, std::chrono::nanoseconds(Timeout_Ns), [this] {
    return Worker_->Finished || Worker_->Handled == Worker_->Given;
  });
}

}  // namespace Host
