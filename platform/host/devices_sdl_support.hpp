// What the SDL joystick and the SDL speaker share: starting an SDL subsystem the way the host
// needs it, and keeping library messages off the terminal.
#pragma once

#include <SDL.h>
#include <signal.h>

#include <string>

namespace Host {

// One use of an SDL subsystem, from construction to destruction (SDL counts the uses, so the
// joystick and the speaker each hold their own). Before SDL starts, the hints are set that keep
// its hands off the signals and let joystick input in without a window.
class Sdl_Subsystem {
 public:
  explicit Sdl_Subsystem(Uint32 Flags);
  ~Sdl_Subsystem();
  Sdl_Subsystem(const Sdl_Subsystem&) = delete;
  Sdl_Subsystem& operator=(const Sdl_Subsystem&) = delete;

  bool Ready() const { return Ready_; }
  const std::string& Error() const { return Error_; }

 private:
  Uint32 Flags_;
  bool Ready_ = false;
  std::string Error_;
};

// While one of these lives, whatever is written to file descriptor 2 goes to the device log
// (Device_Log_Path), headed by a line naming What. Made only around library calls that may
// print (opening and closing audio); not nested.
class Stderr_To_Log {
 public:
  explicit Stderr_To_Log(const char* What);
  ~Stderr_To_Log();
  Stderr_To_Log(const Stderr_To_Log&) = delete;
  Stderr_To_Log& operator=(const Stderr_To_Log&) = delete;

 private:
  int Saved_ = -1;
};

// While one of these lives, the calling thread blocks the signals that come from outside (all but
// the faults a thread causes itself). SDL and the sound libraries start their threads inside
// one, so the threads inherit the block and a signal such as SIGINT reaches the program's own
// threads, where its handlers expect it.
class Signals_Held_Back {
 public:
  Signals_Held_Back();
  ~Signals_Held_Back();
  Signals_Held_Back(const Signals_Held_Back&) = delete;
  Signals_Held_Back& operator=(const Signals_Held_Back&) = delete;

 private:
  sigset_t Saved_{};
};

}  // namespace Host
