// The host's goggle devices as classes of their own, for the programs and tests that need to
// know more than the virtual PC shows: what was found, why something was not, and the sample
// clock's pace. Make_Sdl_Joystick, Make_Sdl_Speaker and Make_Host_Ports give these same classes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/pc.hpp"

namespace Host {

// ---------------------------------------------------------------------------------------------
// The sample clock: instant K falls at Start + K * Period on CLOCK_MONOTONIC.

inline constexpr std::int64_t Sample_Rate_Hz = 100;
inline constexpr std::int64_t Sample_Period_Ns = 1'000'000'000 / Sample_Rate_Hz;

// The instant a read made Elapsed_Ns after the start waits for, when the last read took instant
// Last: the first instant strictly later than now and than Last. Instants that went by while
// the caller was busy are skipped, never made up in a burst.
constexpr std::int64_t Next_Sample_Index(std::int64_t Last, std::int64_t Elapsed_Ns,
                                         std::int64_t Period_Ns) {
  const std::int64_t Due = Elapsed_Ns < 0 ? 0 : Elapsed_Ns / Period_Ns + 1;
  return Due > Last ? Due : Last + 1;
}

class Sample_Clock {
 public:
  explicit Sample_Clock(std::int64_t Period_Ns = Sample_Period_Ns);
  // Sleeps until the next instant (an absolute deadline, so no drift) and gives its index.
  std::int64_t Wait_Next();

 private:
  std::int64_t Period_Ns_;
  std::int64_t Start_Ns_;
  std::int64_t Last_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The game port on SDL2's joystick subsystem.

enum class Stick_Pace {
  Sample_Clock,  // an axes read waits for the sample clock, a switches read sleeps 1 ms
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
// Every call looks for plugged and unplugged joysticks. Call it from one thread only.
class Sdl_Joystick final : public Pc::Bios_Joystick {
 public:
  explicit Sdl_Joystick(Stick_Pace Pace = Stick_Pace::Sample_Clock);
  ~Sdl_Joystick() override;
  Sdl_Joystick(const Sdl_Joystick&) = delete;
  Sdl_Joystick& operator=(const Sdl_Joystick&) = delete;

  Pc::Registers Call(Pc::Registers In) override;
  // Looks for the joystick now and tells what it has.
  Joystick_Info Info();
  // Empty when the joystick subsystem started; else why it did not.
  const std::string& Error() const;

 private:
  struct State;
  std::unique_ptr<State> State_;
};

// ---------------------------------------------------------------------------------------------
// The PC speaker on SDL2 audio: a square wave at the pitch of the timer divisor.

inline constexpr int Audio_Rate_Hz = 48000;
inline constexpr int Audio_Buffer_Samples = 512;
// Peak of the square wave in signed 16-bit samples (about a quarter of full scale).
inline constexpr std::int16_t Tone_Amplitude = 8000;

struct Audio_Output {
  std::string Driver;  // SDL's audio driver, e.g. "pulseaudio", "alsa", "disk"
  std::string Device;  // the default output's name where the driver tells it
  int Rate_Hz = 0;
  int Channels = 0;        // every channel carries the same signal
  int Buffer_Samples = 0;  // samples per channel in one callback
  // The samples are signed 16-bit, native byte order.
};

// The pitch the PC makes for a tone: the timer input over the divisor, or nothing for a
// frequency whose divisor does not fit (the speaker then stays as it is).
std::optional<double> Tone_Pitch_Hz(Pc::Word Hertz);

class Sdl_Speaker final : public Pc::Speaker {
 public:
  // Opens the default audio output at once, silent; without one every call has no effect.
  Sdl_Speaker();
  // Closes the audio output: the tone ends.
  ~Sdl_Speaker() override;
  Sdl_Speaker(const Sdl_Speaker&) = delete;
  Sdl_Speaker& operator=(const Sdl_Speaker&) = delete;

  void Tone(Pc::Word Hertz) override;
  void Off() override;
  // The open output, or nothing (Error() says why).
  const std::optional<Audio_Output>& Output() const;
  const std::string& Error() const;
  // The frequency asked for by the tone that sounds now, 0 when silent.
  Pc::Word Sounding() const;

 private:
  struct State;
  std::unique_ptr<State> State_;
};

// ---------------------------------------------------------------------------------------------
// The I/O ports: the parallel port's data register through ppdev, nothing else.

// The first parallel port's data register, where the goggle LEDs hang (line D0).
inline constexpr Pc::Word Parallel_Data_Port = 0x378;
inline constexpr const char* Parport_Device = "/dev/parport0";
// After a failed open or claim, a write tries again at most this often.
inline constexpr std::int64_t Parport_Retry_Ns = 5'000'000'000;

struct Port_Status {
  std::string Path;
  bool Claimed = false;
  std::string Error;  // why the port is not claimed, empty when it is
};

// Port 378h (Parallel_Data_Port) is the data register of the ppdev device at Device_Path,
// opened and claimed once, at construction; its status and control registers are never
// touched. Without the device, or without access to it, writes to 378h have no effect and reads
// give FFh. Every other port is no hardware: writes are dropped, reads give FFh.
class Parport_Ports final : public Pc::Io_Ports {
 public:
  explicit Parport_Ports(std::string Device_Path = Parport_Device);
  // Releases and closes the port; the data lines keep the last byte.
  ~Parport_Ports() override;
  Parport_Ports(const Parport_Ports&) = delete;
  Parport_Ports& operator=(const Parport_Ports&) = delete;

  Pc::Byte In(Pc::Word Port) override;
  void Out(Pc::Word Port, Pc::Byte Value) override;
  Port_Status Status() const;

 private:
  bool Try_Claim();
  void Let_Go(std::string Why);

  std::string Path_;
  int Fd_ = -1;
  std::string Error_;
  std::int64_t Last_Try_Ns_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Where the messages of the sound libraries go instead of the terminal:
// $XDG_STATE_HOME/somnilumina/devices.log, else ~/.local/state/somnilumina/devices.log; empty
// when neither can be made (the messages are then dropped).
std::string Device_Log_Path();

}  // namespace Host
