// The simulated PC: virtual time, scripted console and goggles, a recorded port space.
//
// Virtual time t counts whole nanoseconds from 0. Ticks fall at Pc::Tick_Time_Ns(k) and are
// delivered in order once t reaches them. Only the platform moves t: a delay by its length, a
// stick read to its sample instant, a button read and a key test by 1 ms, a key wait or a line
// read to the arrival of the input it waits for.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/exit_codes.hpp"
#include "platform/pc.hpp"
#include "platform/posix/sensor_recorder.hpp"
#include "platform/sim/script.hpp"

namespace Sim {

// A change of the goggle devices, as the machine has just made it: the LED byte written to
// 378h, the tone started, changed or stopped, a button press begun by Press_Button, or a device
// fault taking effect.
struct Device_Change {
  enum class Kind { Led, Tone, Button, Fault };
  Kind What = Kind::Led;
  std::uint64_t At_Ns = 0;
  Pc::Byte Led = 0;                    // the byte on 378h after the change
  Pc::Word Tone_Hertz = 0;             // the tone after the change; 0: silent
  std::uint64_t Button_Until_Ns = 0;   // for a press: when the button is let go
  Device_Fault::Kind Fault = Device_Fault::Kind::Goggles_Unplug;  // for a fault: which
};

struct Options {
  Sim::Script Script;
  std::string Log_Dir;                 // where somni.out lives; empty: the current directory
  bool Files_In_Memory = false;        // the files in memory only (Log_Dir unused): see Memory_File
  // The log to lock for the run, one writer per log (the programs give "somni.out"); empty:
  // no lock (tests, replays in memory).
  std::string Lock_Log_Name;
  std::ostream* Transcript = nullptr;  // the console output; nullptr: dropped
  std::ostream* Devices = nullptr;     // LED, tone and port lines; nullptr: not written
  std::ostream* Diagnostics = nullptr;  // notes such as "input ran out"; nullptr: dropped
  double Speed = 0;                    // times real time; 0: as fast as the machine allows
  // Interactive use: a console of the caller's (a terminal) in place of the scripted keys and
  // lines, and a sensor model in place of the script's sensor lines (given the sample's time).
  Pc::Console* Console = nullptr;
  std::function<Pc::Integer(std::uint64_t Sample_Ns)> Sensor_Model;
  // Every port access kept for Port_Log (the tests look at it). A whole night's program has
  // no use for it: it would grow with every LED flash.
  bool Keep_Port_Log = true;
  // Told of every device change as it happens (a status display); empty: nobody is told.
  std::function<void(const Device_Change&)> On_Device_Change;
  // The goggles' sensor recorded: every sample of the sample clock from t = 0, as the goggles
  // give it, whether or not the monitor reads it then, up to the end of the run. A recording
  // that fails is said once on Diagnostics and the night goes on. nullptr: none.
  Posix::Sensor_Recorder* Recorder = nullptr;
  std::string Record_Date;  // the recording's "# date" line ("YYYY-MM-DD"); empty: none
};

struct Port_Access {
  std::uint64_t At_Ns = 0;
  bool Is_Write = false;
  Pc::Word Port = 0;
  Pc::Byte Value = 0;
};

struct Vector_Set {
  std::uint64_t At_Ns = 0;
  Pc::Byte Number = 0;
  Pc::Vector Handler;
};

class Sim_Pc {
 public:
  explicit Sim_Pc(Options Setup);
  ~Sim_Pc();
  Sim_Pc(const Sim_Pc&) = delete;
  Sim_Pc& operator=(const Sim_Pc&) = delete;

  Pc::Machine& Machine();
  // Done while the log is this machine's (or no lock was asked); else the failure (code
  // Base::Exit_Failed) whose line says which program holds it: from construction (a refused
  // machine must not be run), or from the log check of a run whose log another program made
  // and took first.
  Base::Status Log_Held() const;

  // Virtual time.
  std::uint64_t Now_Ns() const;
  // Moves t forward (never back), delivering the ticks that fall due.
  void Advance_To(std::uint64_t Ns);
  void Advance_By(std::uint64_t Ns);
  std::uint64_t Ticks_Delivered() const;

  // The goggle button held from now for a while (interactive use).
  void Press_Button(std::uint64_t Duration_Ns);
  // A device fault from now on (interactive use), as a script's line for this time would make
  // it. A hang-up of the terminal is the terminal's own business there: it is not taken.
  void Device_Fault_Now(Device_Fault::Kind What);
  // The devices' state after the faults so far: the goggles plugged in, the sound card there,
  // the parallel port held by another program.
  bool Goggles_Plugged() const;
  bool Sound_Present() const;
  bool Port_Taken() const;
  // After the program waited on a real person, real time has run ahead of virtual time: pace
  // from here on instead of racing to catch up.
  void Resync_Pace();

  // Memory: the BIOS data area, the ROM; all zero unless set.
  void Set_Memory_Byte(Pc::Word Segment, Pc::Word Offset, Pc::Byte Value);
  void Set_Memory_Word(Pc::Word Segment, Pc::Word Offset, Pc::Word Value);

  // Ports: what In gives for a port (FFh unless set); every access is recorded unless the
  // options say not to.
  void Set_Port_Input(Pc::Word Port, Pc::Byte Value);
  const std::vector<Port_Access>& Port_Log() const;
  void Clear_Port_Log();

  // Interrupt state and the vectors set since the start.
  bool Interrupts_Enabled() const;
  const std::vector<Vector_Set>& Vector_Log() const;
  // BIOS serial calls, in order.
  const std::vector<Pc::Registers>& Serial_Bios_Log() const;

  // The speaker's frequency while a tone sounds, 0 when silent (the tone asked for, heard or
  // not); the byte last written to 378h (whether it reached the port or not).
  Pc::Word Tone_Hertz() const;
  Pc::Byte Led_Byte() const;

  // With the files in memory: a file's bytes as the run left them (none when there is no such
  // file, or when the files are on a directory).
  std::optional<std::string> Memory_File(std::string_view Name) const;

  // Stops a tone still sounding (the exit chain's last "tone off") and flushes the outputs.
  // Halt calls it; a normal end calls it once the program has returned.
  void Finish();

  struct State;

 private:
  std::unique_ptr<State> State_;
};

}  // namespace Sim
