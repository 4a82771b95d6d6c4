// The BIOS joystick service on SDL2's joystick subsystem, paced by the sample clock.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/host/console/pass_waiter.hpp"
#include "platform/host/devices/device_access.hpp"
#include "platform/host/devices/joystick.hpp"
#include "platform/host/devices/sdl_support.hpp"
#include "platform/host/timing/monotonic.hpp"

namespace Host {

namespace {

// A switches read that finds a button held stands for the BIOS call's own time, so that a loop
// waiting for the button to be let go sleeps instead of spinning. A read that finds every
// button released returns at once: the watching loop's pass then has one wait, the stick's.
constexpr std::uint64_t Switches_Read_Ns = 1'000'000;
// A joystick that is listed but will not open is tried again at most this often.
constexpr std::int64_t Open_Retry_Ns = 2 * static_cast<std::int64_t>(Ns_Per_Second);
// While no joystick is open, the device list is looked at afresh at most this often (each look
// costs SDL a read of its device watch): goggles plugged in are taken up within a quarter of a
// second, which nobody plugging them in can tell from at once. A joystick SDL lists already
// (one added by a program, or found by an earlier look) is opened at the next read.
constexpr std::int64_t Look_Interval_Ns = static_cast<std::int64_t>(Ns_Per_Second) / 4;

constexpr unsigned Stick_Axes = 4;
constexpr unsigned Stick_Buttons = 4;
constexpr unsigned First_Button_Bit = 4;  // AL bits 4 to 7: buttons 1 to 4, 1 while released
constexpr Pc::Byte Function_Not_Supported = 0x86;  // AH with the carry set

}  // namespace

Sample_Clock::Sample_Clock(std::uint32_t Rate, Pass_Waiter* Waiter)
    : Rate_(Rate), Waiter_(Waiter), Start_Ns_(Monotonic_Signed_Ns()) {}

std::int64_t Sample_Clock::Instant_Ns(std::int64_t K) const {
  return Start_Ns_ + static_cast<std::int64_t>(Pc::Sample_Time_Ns(static_cast<std::uint64_t>(K), Rate_));
}

std::int64_t Sample_Clock::Wait_Next() {
  Last_ = Next_Sample_Index(Last_, Monotonic_Signed_Ns() - Start_Ns_, Rate_);
  const std::int64_t Instant_Ns =
      Start_Ns_ + static_cast<std::int64_t>(Pc::Sample_Time_Ns(static_cast<std::uint64_t>(Last_), Rate_));
  if (Waiter_ != nullptr)
    Waiter_->Sleep_Until(Instant_Ns);
  else
    Sleep_Until_Ns(static_cast<std::uint64_t>(Instant_Ns));
  return Last_;
}

struct Sdl_Joystick::State {
  State(Stick_Pace Chosen, Pass_Waiter* Waiter) : Pace(Chosen), Clock(Pc::Sample_Rate_Hz, Waiter) {}

  // Library messages stay off the terminal for as long as the joystick lives.
  Stderr_Off_Terminal Quiet;
  // Held by every use of the device below, by the reads and by the recording's thread.
  std::mutex Device;
  std::thread Recorder;
  std::atomic<bool> Recording{false};
  Sdl_Subsystem Sdl{SDL_INIT_JOYSTICK};
  Stick_Pace Pace;
  Sample_Clock Clock;
  SDL_Joystick* Stick = nullptr;
  // The joystick that would not open, and when that was.
  SDL_JoystickID Refused = -1;
  std::int64_t Refused_At_Ns = 0;
  // The last update of the device state, and whether an axes read made it.
  std::int64_t Updated_At_Ns = 0;
  bool Updated_By_Axes = false;
  int Axes = 0;
  int Buttons = 0;

  // Brings the device state up to date, lets go of an unplugged joystick and takes up the
  // first one found when none is open. Look_Now: the device list is looked at whatever the
  // time since the last look.
  void Refresh(bool Look_Now) {
    if (!Sdl.Ready()) return;
    const std::int64_t Now = Monotonic_Signed_Ns();
    if (Stick != nullptr || Look_Now || Now - Updated_At_Ns >= Look_Interval_Ns) Update(Now);
    if (Stick != nullptr && !SDL_JoystickGetAttached(Stick)) {
      SDL_JoystickClose(Stick);
      Stick = nullptr;
    }
    if (Stick != nullptr || SDL_NumJoysticks() < 1) return;
    const SDL_JoystickID First = SDL_JoystickGetDeviceInstanceID(0);
    if (First == Refused && Monotonic_Signed_Ns() - Refused_At_Ns < Open_Retry_Ns) return;
    Stick = SDL_JoystickOpen(0);
    if (Stick == nullptr) {
      Refused = First;
      Refused_At_Ns = Monotonic_Signed_Ns();
      return;
    }
    Refused = -1;
    Axes = SDL_JoystickNumAxes(Stick);
    Buttons = SDL_JoystickNumButtons(Stick);
    // The new joystick's first values arrive with an update.
    Update(Monotonic_Signed_Ns());
  }

  void Update(std::int64_t Now) {
    SDL_JoystickUpdate();
    Updated_At_Ns = Now;
    Updated_By_Axes = false;
  }

  // A switches read that follows an axes read within a BIOS switches read's time takes the
  // state that read brought up to date (once): the two reads of one pass see one sample of
  // the device, and a loop of switches reads updates at each.
  bool Take_Axes_Update() {
    constexpr auto Shared_Ns = static_cast<std::int64_t>(Switches_Read_Ns);
    const bool Fresh = Stick != nullptr && Updated_By_Axes &&
                       Monotonic_Signed_Ns() - Updated_At_Ns < Shared_Ns;
    Updated_By_Axes = false;
    return Fresh;
  }

  // The open joystick's axes and buttons, counted when it opened.
  Pc::Word Axis(unsigned Index) const {
    if (Stick == nullptr || static_cast<int>(Index) >= Axes) return 0;
    return Axis_Count(SDL_JoystickGetAxis(Stick, static_cast<int>(Index)));
  }

  bool Held(unsigned Index) const {
    if (Stick == nullptr || static_cast<int>(Index) >= Buttons) return false;
    return SDL_JoystickGetButton(Stick, static_cast<int>(Index)) != 0;
  }
};

Sdl_Joystick::Sdl_Joystick(Stick_Pace Pace, Pass_Waiter* Waiter)
    : State_(std::make_unique<State>(Pace, Waiter)) {
  if (State_->Sdl.Ready()) {
    // Nobody drains SDL's event queue here: the state is read directly, so the events stay off.
    SDL_JoystickEventState(SDL_IGNORE);
  }
  State_->Refresh(true);
  // Which goggles the program starts with, in one line (the screen shows only a reading).
  if (State_->Sdl.Ready()) {
    const Joystick_Info Found = Info();
    Log_Device_Line("somnilumina", Found.Present ? "joystick: " + Found.Name + ", read as the goggles"
                                                 : std::string("joystick: none found at the start"));
  }
  // A monitor that cannot read the goggles for want of access says so where the user looks
  // the next morning: the screen shows only that the goggles are not connected.
  if (State_->Sdl.Ready() && State_->Stick == nullptr) {
    const std::string Note = Joystick_Access_Note(Probe_Event_Devices());
    if (!Note.empty()) Log_Device_Line("somnilumina", Note);
  }
}

Sdl_Joystick::~Sdl_Joystick() {
  Stop_Recording();
  if (State_->Stick != nullptr) SDL_JoystickClose(State_->Stick);
}

void Sdl_Joystick::Start_Recording(std::function<void(Pc::Integer Count)> Take) {
  State& S = *State_;
  if (S.Recording.exchange(true)) return;
  S.Recorder = std::thread([&S, Take = std::move(Take)] {
    // The first instant still ahead; the instants of the reads' clock, on plain sleeps (the
    // console's input is the reads' waiter's business).
    std::int64_t K = Next_Sample_Index(0, Monotonic_Signed_Ns() - S.Clock.Start_Ns());
    while (S.Recording.load()) {
      Sleep_Until_Ns(static_cast<std::uint64_t>(S.Clock.Instant_Ns(K)));
      Pc::Integer Count = 0;
      {
        const std::lock_guard<std::mutex> Hold(S.Device);
        // A read of this same instant has just brought the device up to date: its state is
        // this instant's (an update costs SDL a look at the device, 100 times a second).
        const bool Fresh = S.Stick != nullptr &&
                           Monotonic_Signed_Ns() - S.Updated_At_Ns < static_cast<std::int64_t>(Switches_Read_Ns);
        if (!Fresh) S.Refresh(false);
        Count = static_cast<Pc::Integer>(S.Axis(0));
      }
      // Every instant up to now has its line: one woken late fills those it slept through.
      const std::int64_t Elapsed = Monotonic_Signed_Ns() - S.Clock.Start_Ns();
      const auto Last_Due = static_cast<std::int64_t>(Pc::First_Sample_From(
                                static_cast<std::uint64_t>(std::max<std::int64_t>(Elapsed, 0)) + 1,
                                Pc::Sample_Rate_Hz)) - 1;
      do {
        Take(Count);
      } while (++K <= Last_Due);
    }
  });
}

void Sdl_Joystick::Stop_Recording() {
  State& S = *State_;
  if (!S.Recording.exchange(false)) return;
  if (S.Recorder.joinable()) S.Recorder.join();
}

Pc::Registers Sdl_Joystick::Call(Pc::Registers In) {
  State& S = *State_;
  Pc::Registers Out = In;
  Out.Carry = false;
  if (Pc::High_Byte(In.Ax) != Pc::Joystick_Function) {
    Out.Ax = static_cast<Pc::Word>((Function_Not_Supported << 8) | Pc::Low_Byte(In.Ax));
    Out.Carry = true;
    return Out;
  }
  if (In.Dx == Pc::Joystick_Read_Switches) {
    std::unique_lock<std::mutex> Hold(S.Device);
    if (!S.Take_Axes_Update()) S.Refresh(false);
    unsigned Al = 0;
    bool Any_Held = false;
    for (unsigned Button = 0; Button < Stick_Buttons; ++Button) {
      if (S.Held(Button))
        Any_Held = true;
      else
        Al |= 1U << (First_Button_Bit + Button);
    }
    Hold.unlock();
    if (Any_Held && S.Pace == Stick_Pace::Sample_Clock)
      Sleep_Until_Ns(Monotonic_Ns() + Switches_Read_Ns);
    Out.Ax = static_cast<Pc::Word>(Al);
    return Out;
  }
  if (In.Dx == Pc::Joystick_Read_Axes) {
    if (S.Pace == Stick_Pace::Sample_Clock) S.Clock.Wait_Next();
    const std::lock_guard<std::mutex> Hold(S.Device);
    S.Refresh(false);
    S.Updated_By_Axes = S.Stick != nullptr;
    static_assert(Stick_Axes == 4);
    Out.Ax = S.Axis(0);
    Out.Bx = S.Axis(1);
    Out.Cx = S.Axis(2);
    Out.Dx = S.Axis(3);
    return Out;
  }
  Out.Carry = true;  // no such subfunction
  return Out;
}

Joystick_Info Sdl_Joystick::Info() {
  State& S = *State_;
  const std::lock_guard<std::mutex> Hold(S.Device);
  S.Refresh(true);
  Joystick_Info Found;
  if (S.Stick == nullptr) return Found;
  Found.Present = true;
  const char* Name = SDL_JoystickName(S.Stick);
  Found.Name = Name != nullptr ? Name : "(no name)";
  Found.Axes = S.Axes;
  Found.Buttons = S.Buttons;
  return Found;
}

const std::string& Sdl_Joystick::Error() const { return State_->Sdl.Error(); }

}  // namespace Host
