#include "monitor/context.hpp"
#include "monitor/event_rules.hpp"

namespace Monitor {

namespace {

constexpr int Beeps = 9;
constexpr Pc::Word Beep_Ms = 250;

void Event(Context& Run, std::string_view Text) {
  Run.Read_Clock();
  const Record_Text Record = Event_Record(Run.State.Time_Of_Day, Text);
  (void)Run.Log.Append_Record(Record);
  Run.Write_Line(Record.Line());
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

Cycle_State Cycle_Of(const Monitor_State& S) {
  return {S.Mode, S.Event_Queued, S.Rem_Run, S.Detection_Count};
}

void Take_State(Monitor_State& S, const Cycle_State& Next) {
  S.Mode = Next.Mode;
  S.Event_Queued = Next.Event_Queued;
  S.Rem_Run = Next.Rem_Run;
  S.Detection_Count = Next.Detection_Count;
}

// Carries out a rule's actions in their fixed order around taking its state. Kept out of
// line so that Apply's common path stays small enough to sit in the loop.
[[gnu::noinline]] void Apply_With_Actions(Context& Run, const Cycle_Step& Step) {
  Monitor_State& S = Run.State;
  const Cycle_Actions& Do = Step.Actions;
  if (Do.Reset_Counter) Run.Ticks.Reset_Counter(Event_Counter);
  if (Do.Clear_Level_Counters) Clear_Counters(S);
  switch (Do.Sound) {
    case Cycle_Sound::None: break;
    case Cycle_Sound::Tone_On: Run.Goggles.Alarm_Tone_On(); break;
    case Cycle_Sound::Tone_Off: Run.Goggles.Alarm_Tone_Off(); break;
    case Cycle_Sound::Nine_Beeps:
      for (int Beep = 0; Beep < Beeps; ++Beep) {
        Run.Goggles.Alarm_Tone_On();
        Run.Machine.Delay.Wait_Milliseconds(Beep_Ms);
        Run.Goggles.Alarm_Tone_Off();
        Run.Machine.Delay.Wait_Milliseconds(Beep_Ms);
      }
      break;
  }
  Take_State(S, Step.Next);
  if (!Do.Record.empty()) Event(Run, Do.Record);
}

// Six rules a pass, and nearly every time a rule has nothing to do but hand on the state.
void Apply(Context& Run, const Cycle_Step& Step) {
  const Cycle_Actions& Do = Step.Actions;
  if (Do.Reset_Counter || Do.Clear_Level_Counters || Do.Sound != Cycle_Sound::None ||
      !Do.Record.empty())
    Apply_With_Actions(Run, Step);
  else
    Take_State(Run.State, Step.Next);
}

// The timed rules in their order, each reading the elapsed seconds afresh when it needs them.
void Event_Cycle(Context& Run) {
  const Settings& V = Run.Values;
  const auto Elapsed = [&Run] { return Run.Ticks.Elapsed_Seconds(Event_Counter); };
  Apply(Run, Alarm_Reset_Rule(Cycle_Of(Run.State), V, Elapsed));
  Apply(Run, Rem_Run_Rule(Cycle_Of(Run.State), Run.State.Level, V, Elapsed));
  Apply(Run, Detection_Rule(Cycle_Of(Run.State)));
  Apply(Run, Queued_Rule(Cycle_Of(Run.State), V, Elapsed));
  Apply(Run, Flash_End_Rule(Cycle_Of(Run.State), V, Elapsed));
}

void Button_Reaction(Context& Run) {
  Apply(Run, Button_Rule(Cycle_Of(Run.State), Run.State.Button_Flag));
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
