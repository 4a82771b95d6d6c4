#include <cstdint>

#include "monitor/context.hpp"

namespace Monitor {

namespace {

constexpr Pc::Integer Detection_Run = 30;  // a detection on the pass after 30 qualifying ones
constexpr int Beeps = 9;
constexpr Pc::Word Beep_Ms = 250;

// The elapsed seconds of counter 2, read afresh at each use, against a limit formed wide so
// that a sum or product of settings cannot wrap; strictly more than.
bool Elapsed_More_Than(Context& Run, std::int32_t Limit) {
  return std::int32_t{Run.Ticks.Elapsed_Seconds(Event_Counter)} > Limit;
}

void Event(Context& Run, std::string_view Text) {
  Run.Read_Clock();
  const std::string Record = Event_Record(Run.State.Time_Of_Day, Text);
  (void)Run.Log.Append_Record(Record);
  Run.Write_Line(Record);
}

void Clear_Counters(Monitor_State& S) { S.Level_Counters.fill(0); }

void Loop_Start(Context& Run) {
  Monitor_State& S = Run.State;
  Run.Read_Clock();
  S.Running = true;
  S.Event_Queued = false;
  S.Rem_Run = 0;
  S.Detection_Count = 0;
  S.Mode = Mode_Manual;
  Clear_Counters(S);
  S.Last_Reading = 255;
  S.Last_Logged_Level = 0;
}

void Purge(Context& Run) {
  if (Run.Log.Purge_Log(Purge_Record(Run.Values))) Run.Write_Line("Output File Purged");
}

// At most one key per pass. An end request or the end of the input ends the monitor as F1 does.
void Key_Step(Context& Run) {
  Pc::Console& Keys = Run.Machine.Console;
  const Pc::Key_Test Test = Keys.Test_Key();
  if (Test == Pc::Key_Test::Ended) {
    Run.State.Running = false;
    return;
  }
  if (Test == Pc::Key_Test::None) return;
  const Pc::Key_Result First = Keys.Read_Key();
  if (First.Ended) {
    Run.State.Running = false;
    return;
  }
  if (First.Code != 0) return;
  const Pc::Key_Result Scan = Keys.Read_Key();
  if (Scan.Ended) {
    Run.State.Running = false;
    return;
  }
  switch (Scan.Code) {
    case Pc::Scan_F1: Run.State.Running = false; break;
    case Pc::Scan_F2: Keys.Clear(); break;
    case Pc::Scan_F3:
      if (Enter_Parameters(Run) == Entry_Result::Input_Ended) Run.State.Running = false;
      break;
    case Pc::Scan_F4: Purge(Run); break;
    default: break;
  }
}

void Event_Cycle(Context& Run) {
  Monitor_State& S = Run.State;
  const Settings& V = Run.Values;

  // Alarm reset after a long quiet time.
  if (Elapsed_More_Than(Run, 3 * std::int32_t{V.Min_Rem_Interval}) && S.Detection_Count > 0 &&
      S.Mode == Mode_Watch) {
    S.Detection_Count = 0;
    Event(Run, Text_Alarm_Reset);
  }

  // The run of qualifying passes.
  if (S.Level >= V.Rem_Threshold && Elapsed_More_Than(Run, V.Min_Rem_Interval) &&
      !S.Event_Queued && S.Mode == Mode_Watch)
    S.Rem_Run = static_cast<Pc::Integer>(S.Rem_Run + 1);
  else
    S.Rem_Run = 0;

  // Detection; the next pass clears the run since a detection is now queued.
  if (S.Rem_Run > Detection_Run && S.Mode == Mode_Watch) {
    S.Event_Queued = true;
    Run.Ticks.Reset_Counter(Event_Counter);
    Event(Run, Text_Rem_Detected);
  }

  // The queued detection starts the LEDs.
  if (S.Event_Queued && Elapsed_More_Than(Run, V.Led_Delay) && S.Mode == Mode_Watch) {
    S.Event_Queued = false;
    S.Mode = Mode_Flash;
    Event(Run, Text_Leds_On);
  }

  // The end of the flash period: beeps, or the alarm once enough periods have ended.
  if (S.Mode == Mode_Flash &&
      Elapsed_More_Than(Run, std::int32_t{V.Flash_Duration} + std::int32_t{V.Led_Delay})) {
    S.Detection_Count = static_cast<Pc::Integer>(S.Detection_Count + 1);
    if (S.Detection_Count >= V.Alarm_Count) {
      Run.Goggles.Alarm_Tone_On();
      S.Detection_Count = 0;
      S.Mode = Mode_Alarm;
      Event(Run, Text_Alarm_On);
    } else {
      for (int Beep = 0; Beep < Beeps; ++Beep) {
        Run.Goggles.Alarm_Tone_On();
        Run.Machine.Delay.Wait_Milliseconds(Beep_Ms);
        Run.Goggles.Alarm_Tone_Off();
        Run.Machine.Delay.Wait_Milliseconds(Beep_Ms);
      }
      S.Mode = Mode_Watch;
      Event(Run, Text_Leds_Off);
    }
  }
}

void Button_Reaction(Context& Run) {
  Monitor_State& S = Run.State;
  if (!S.Button_Flag) return;
  Run.Ticks.Reset_Counter(Event_Counter);
  Clear_Counters(S);
  Run.Goggles.Alarm_Tone_Off();
  S.Mode = S.Mode == Mode_Watch ? Mode_Manual : Mode_Watch;
}

void Led_Flash(Context& Run) {
  const Mode_Value Mode = Run.State.Mode;
  if (Mode != Mode_Flash && Mode != Mode_Manual && Mode != Mode_Alarm) return;
  Run.Goggles.Led_On();
  Run.Machine.Delay.Wait_Milliseconds(Run.Values.Flash_Delay);
  Run.Goggles.Led_Off();
  Run.Machine.Delay.Wait_Milliseconds(Run.Values.Flash_Delay);
}

}  // namespace

void Run_Monitor(Context& Run) {
  Loop_Start(Run);
  do {
    Sample_Sensor(Run);
    Key_Step(Run);
    Event_Cycle(Run);
    Button_Reaction(Run);
    Led_Flash(Run);
  } while (Run.State.Running);

  Run.Read_Clock();
  if (Run.Log.Append_Record(Close_Record(Run.State.Level, Run.State.Time_Of_Day)))
    Run.Write_Line("File Closed");
}

}  // namespace Monitor
