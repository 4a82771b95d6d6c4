// The one instance of each shared record for a run, handed to every unit by reference.
#pragma once

#include "devices/goggles.hpp"
#include "devices/tick_counters.hpp"
#include "monitor/event_log.hpp"
#include "monitor/settings.hpp"
#include "platform/pc.hpp"
#include "serial/serial_line.hpp"

namespace Monitor {

// Counter 2 is the monitor's event clock.
inline constexpr Pc::Byte Event_Counter = 2;

struct Context {
  explicit Context(Pc::Machine& Given)
      : Machine(Given), Ticks(Given), Goggles(Given, Values.Alarm_Frequency), Serial(Given, Ticks),
        Log(Given) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  Pc::Machine& Machine;
  Settings Values;
  Monitor_State State;
  Devices::Tick_Counters Ticks;
  Devices::Goggle_Interface Goggles;
  Serial::Serial_Line Serial;
  Event_Log Log;

  // Console helpers: a text, a text with its line end.
  void Write(std::string_view Text) { Machine.Console.Write(Text); }
  void Write_Line(std::string_view Text) {
    Machine.Console.Write(Text);
    Machine.Console.End_Line();
  }
  void Read_Clock() { State.Time_Of_Day = Machine.Clock.Time_Of_Day(); }
};

// The program: start-up, the screens, the log check, the monitor, the shut-down. Gives the
// exit code (0 on every orderly path).
int Somnilumina_Main(Pc::Machine& Machine);

// Start-up's key wait: any key continues; an extended key is read whole. False when the input
// has ended or an end was requested.
[[nodiscard]] bool Key_Wait(Context& Run);

// The monitor loop; returns after F1 (or an end request) once the close record is written.
void Run_Monitor(Context& Run);

// One sampling step: the goggle button, one reading, the level, the level record, the line.
void Sample_Sensor(Context& Run);

enum class [[nodiscard]] Entry_Result { Done, Input_Ended };
// F3: asks for all seven settings until they fit, logs them, restarts counter 2.
[[nodiscard]] Entry_Result Enter_Parameters(Context& Run);

}  // namespace Monitor
