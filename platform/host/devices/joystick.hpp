// The game port on SDL2's joystick subsystem, and the sample clock that paces its reads.
// Make_Sdl_Joystick gives this same class; the programs and tests that need to know what was
// found, or the clock's pace, use it directly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/pc.hpp"

namespace Host {

// The sample clock: instant K falls at Start + Pc::Sample_Time_Ns(K, Rate) on CLOCK_MONOTONIC,
// the virtual PC's sample clock on real time. The clock starts at instant 0, which counts as
// taken: the first read waits for instant 1.
inline constexpr std::int64_t Sample_Period_Ns =
    static_cast<std::int64_t>(Pc::Sample_Time_Ns(1, Pc::Sample_Rate_Hz));

// The instant a read made Elapsed_Ns after the start waits for, when the last read took instant
// Last: the sample due (Pc::Due_Sample), the first instant at or after now and after Last.
constexpr std::int64_t Next_Sample_Index(std::int64_t Last, std::int64_t Elapsed_Ns,
                                         std::uint32_t Rate = Pc::Sample_Rate_Hz) {
  return static_cast<std::int64_t>(Pc::Due_Sample(
      static_cast<std::uint64_t>(Last), Elapsed_Ns < 0 ? 0 : static_cast<std::uint64_t>(Elapsed_Ns),
      Rate));
}

class Pass_Waiter;

class Sample_Clock {
 public:
  // With a waiter, the sleeps are its sleeps (it watches the console's input meanwhile).
  explicit Sample_Clock(std::uint32_t Rate = Pc::Sample_Rate_Hz, Pass_Waiter* Waiter = nullptr);
  // Sleeps until the next instant (an absolute deadline, so no drift) and gives its index.
  std::int64_t Wait_Next();
  // Instant 0 on CLOCK_MONOTONIC, and the time of instant K on it.
  std::int64_t Start_Ns() const { return Start_Ns_; }
  std::int64_t Instant_Ns(std::int64_t K) const;

 private:
  std::uint32_t Rate_;
  Pass_Waiter* Waiter_;
  std::int64_t Start_Ns_;
  std::int64_t Last_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The game port on SDL2's joystick subsystem.

enum class Stick_Pace {
  // An axes read waits for the sample clock; a switches read that finds a button held sleeps
  // 1 ms (the BIOS call's time), one that finds none held returns at once.
  Sample_Clock,
  Unpaced,       // reads return at once (for measurements only)
};

struct Joystick_Info {
  bool Present = false;
  std::string Name;
  int Axes = 0;
  int Buttons = 0;
};

// Axis value -32768..32767 to the game port's count 0..255, linear, rounded to nearest.
constexpr Pc::Word Axis_Count(std::int16_t Value) {
  const std::int32_t From_Bottom = std::int32_t{Value} + 32768;
  return static_cast<Pc::Word>((From_Bottom * 255 + 32767) / 65535);
}

// Int 15h function 84h. The first joystick found is the game port's stick: axes 1 to 4 are
// A-x, A-y, B-x, B-y, buttons 1 to 4 are AL bits 4 to 7 (0 while held). A missing axis reads
// 0, a missing button released; with no joystick every axis reads 0 and every button released.
// A read brings the open joystick's state up to date and notices it unplugged; a switches read
// right after an axes read (within 1 ms) shares that read's update. While none is open, a read
// takes up a joystick SDL lists and looks for newly plugged ones at most every 250 ms; Info
// looks at once. Call it from one thread only (the recording's thread is its own).
class Sdl_Joystick final : public Pc::Bios_Joystick {
 public:
  // Waiter: the sample clock's sleeps are its sleeps (the machine's pass waiter), or plain ones.
  explicit Sdl_Joystick(Stick_Pace Pace = Stick_Pace::Sample_Clock, Pass_Waiter* Waiter = nullptr);
  ~Sdl_Joystick() override;
  Sdl_Joystick(const Sdl_Joystick&) = delete;
  Sdl_Joystick& operator=(const Sdl_Joystick&) = delete;

  Pc::Registers Call(Pc::Registers In) override;
  // Looks for the joystick now and tells what it has.
  Joystick_Info Info();

  // The recording of the sensor (A-x as a read gives it: 0 while no joystick is open), on a
  // thread of its own: Take gets the count of every instant of the sample clock from the next
  // on, in order, whether or not a read takes that instant, until Stop_Recording. A thread that
  // wakes late gives the instants it slept through the count it reads then, so that each count
  // stands for one instant. Take runs on that thread; the reads and the recording share the
  // device under one lock.
  void Start_Recording(std::function<void(Pc::Integer Count)> Take);
  void Stop_Recording();
  // Empty when the joystick subsystem started; else why it did not.
  const std::string& Error() const;

 private:
  struct State;
  std::unique_ptr<State> State_;
};

}  // namespace Host
