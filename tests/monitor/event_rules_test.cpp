// The REM event cycle's rules, each as a table of cases around its edges: equal to a limit and
// one past it, each mode, queued or not, counts at and below the alarm count, and signed
// settings (negative, and sums or products that would wrap in 16 bits) against the unsigned
// elapsed seconds. Each case also says how often the rule read the seconds: once when its
// earlier conditions hold, never otherwise, as the loop's tests are ordered.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "monitor/event_rules.hpp"

namespace Monitor_Test {
namespace {

using Monitor::Cycle_Actions;
using Monitor::Cycle_Sound;
using Monitor::Cycle_State;
using Monitor::Cycle_Step;
using Monitor::Mode_Alarm;
using Monitor::Mode_Flash;
using Monitor::Mode_Manual;
using Monitor::Mode_Value;
using Monitor::Mode_Watch;
using Monitor::Settings;

enum class Rule { Alarm_Reset, Rem_Run, Detection, Queued, Flash_End, Button };

struct Rule_Case {
  const char* Name;
  Rule Which;
  Cycle_State Before;
  Pc::Word Elapsed = 0;
  std::function<void(Settings&)> Change;  // from the defaults; empty: the defaults
  Pc::Integer Level = 0;     // the run rule's input
  bool Button_Flag = false;  // the button rule's input
  Cycle_State After;
  Cycle_Actions Actions;
  int Reads = 0;  // reads of the elapsed seconds
};

void PrintTo(const Rule_Case& Case, std::ostream* Out) { *Out << Case.Name; }

struct Counting_Seconds {
  Pc::Word Value;
  int Reads = 0;
  Pc::Word operator()() {
    ++Reads;
    return Value;
  }
};

Cycle_Step Apply(const Rule_Case& Case, Counting_Seconds& Seconds) {
  Settings V;
  Monitor::Set_Defaults(V);  // 3, 180, 30, 300, 3, 400, 200
  if (Case.Change) Case.Change(V);
  switch (Case.Which) {
    case Rule::Alarm_Reset: return Monitor::Alarm_Reset_Rule(Case.Before, V, Seconds);
    case Rule::Rem_Run: return Monitor::Rem_Run_Rule(Case.Before, Case.Level, V, Seconds);
    case Rule::Detection: return Monitor::Detection_Rule(Case.Before);
    case Rule::Queued: return Monitor::Queued_Rule(Case.Before, V, Seconds);
    case Rule::Flash_End: return Monitor::Flash_End_Rule(Case.Before, V, Seconds);
    case Rule::Button: return Monitor::Button_Rule(Case.Before, Case.Button_Flag);
  }
  return {};
}

Cycle_State State(Mode_Value Mode, bool Queued = false, Pc::Integer Run = 0, Pc::Integer Count = 0) {
  return {Mode, Queued, Run, Count};
}

const Cycle_Actions None{};
const Cycle_Actions Alarm_Reset{.Record = Monitor::Text_Alarm_Reset};
const Cycle_Actions Detected{.Reset_Counter = true, .Record = Monitor::Text_Rem_Detected};
const Cycle_Actions Leds_On{.Record = Monitor::Text_Leds_On};
const Cycle_Actions Leds_Off{.Sound = Cycle_Sound::Nine_Beeps, .Record = Monitor::Text_Leds_Off};
const Cycle_Actions Alarm_On{.Sound = Cycle_Sound::Tone_On, .Record = Monitor::Text_Alarm_On};
const Cycle_Actions Button{.Reset_Counter = true, .Clear_Level_Counters = true,
                           .Sound = Cycle_Sound::Tone_Off, .Record = {}};

auto Min_Interval(Pc::Integer Value) {
  return [Value](Settings& V) { V.Min_Rem_Interval = Value; };
}
auto Led_Delay(Pc::Integer Value) {
  return [Value](Settings& V) { V.Led_Delay = Value; };
}
auto Flash_And_Led(Pc::Integer Flash, Pc::Integer Led) {
  return [Flash, Led](Settings& V) {
    V.Flash_Duration = Flash;
    V.Led_Delay = Led;
  };
}
auto Alarm_Count(Pc::Integer Value) {
  return [Value](Settings& V) { V.Alarm_Count = Value; };
}
auto Threshold(Pc::Integer Value) {
  return [Value](Settings& V) { V.Rem_Threshold = Value; };
}

const std::vector<Rule_Case>& Rule_Cases() {
  static const std::vector<Rule_Case> Cases = {
      // Alarm reset: more than 3 x 300 = 900 seconds, a count above 0, Mode_Watch.
      {"ResetAtTheLimitWaits", Rule::Alarm_Reset, State(Mode_Watch, false, 0, 2), 900, {}, 0, false,
       State(Mode_Watch, false, 0, 2), None, 1},
      {"ResetOnePastTheLimit", Rule::Alarm_Reset, State(Mode_Watch, false, 4, 2), 901, {}, 0, false,
       State(Mode_Watch, false, 4, 0), Alarm_Reset, 1},
      {"ResetOfACountOfOne", Rule::Alarm_Reset, State(Mode_Watch, true, 0, 1), 3640, {}, 0, false,
       State(Mode_Watch, true, 0, 0), Alarm_Reset, 1},
      {"ResetNeedsACount", Rule::Alarm_Reset, State(Mode_Watch), 3640, {}, 0, false,
       State(Mode_Watch), None, 1},
      {"ResetNotInFlash", Rule::Alarm_Reset, State(Mode_Flash, false, 0, 2), 3640, {}, 0, false,
       State(Mode_Flash, false, 0, 2), None, 1},
      {"ResetNotInManual", Rule::Alarm_Reset, State(Mode_Manual, false, 0, 2), 3640, {}, 0, false,
       State(Mode_Manual, false, 0, 2), None, 1},
      {"ResetNotInAlarm", Rule::Alarm_Reset, State(Mode_Alarm, false, 0, 2), 3640, {}, 0, false,
       State(Mode_Alarm, false, 0, 2), None, 1},
      {"ResetNegativeIntervalAtZeroSeconds", Rule::Alarm_Reset, State(Mode_Watch, false, 0, 1), 0,
       Min_Interval(-1), 0, false, State(Mode_Watch), Alarm_Reset, 1},
      {"ResetInterval1213ReachesPast3639", Rule::Alarm_Reset, State(Mode_Watch, false, 0, 1), 3640,
       Min_Interval(1213), 0, false, State(Mode_Watch), Alarm_Reset, 1},
      {"ResetInterval1214IsNeverExceeded", Rule::Alarm_Reset, State(Mode_Watch, false, 0, 1), 3640,
       Min_Interval(1214), 0, false, State(Mode_Watch, false, 0, 1), None, 1},
      // 3 x 21846 is 65538: in 16 bits it would wrap to 2 and be exceeded at once.
      {"ResetProductDoesNotWrap", Rule::Alarm_Reset, State(Mode_Watch, false, 0, 1), 3640,
       Min_Interval(21846), 0, false, State(Mode_Watch, false, 0, 1), None, 1},
      {"ResetMostNegativeInterval", Rule::Alarm_Reset, State(Mode_Watch, false, 0, 1), 0,
       Min_Interval(-32768), 0, false, State(Mode_Watch), Alarm_Reset, 1},

      // The run: a level at Rem_Threshold (3) or above, more than 300 seconds, nothing queued,
      // Mode_Watch. The seconds are read only once the level qualifies.
      {"RunAtTheLimitEnds", Rule::Rem_Run, State(Mode_Watch, false, 12), 300, {}, 3, false,
       State(Mode_Watch), None, 1},
      {"RunOnePastTheLimitCounts", Rule::Rem_Run, State(Mode_Watch, false, 12), 301, {}, 3, false,
       State(Mode_Watch, false, 13), None, 1},
      {"RunReaches31", Rule::Rem_Run, State(Mode_Watch, false, 30), 301, {}, 50, false,
       State(Mode_Watch, false, 31), None, 1},
      {"RunFromZero", Rule::Rem_Run, State(Mode_Watch), 3640, {}, 4, false,
       State(Mode_Watch, false, 1), None, 1},
      {"RunLevelBelowThresholdReadsNothing", Rule::Rem_Run, State(Mode_Watch, false, 12), 3640, {},
       2, false, State(Mode_Watch), None, 0},
      {"RunEndsWhileQueued", Rule::Rem_Run, State(Mode_Watch, true, 31), 3640, {}, 50, false,
       State(Mode_Watch, true, 0), None, 1},
      {"RunNotInFlash", Rule::Rem_Run, State(Mode_Flash, false, 12), 3640, {}, 50, false,
       State(Mode_Flash), None, 1},
      {"RunNotInManual", Rule::Rem_Run, State(Mode_Manual, false, 12), 3640, {}, 50, false,
       State(Mode_Manual), None, 1},
      {"RunNotInAlarm", Rule::Rem_Run, State(Mode_Alarm, false, 12, 1), 3640, {}, 50, false,
       State(Mode_Alarm, false, 0, 1), None, 1},
      {"RunNegativeIntervalAtZeroSeconds", Rule::Rem_Run, State(Mode_Watch), 0, Min_Interval(-1),
       3, false, State(Mode_Watch, false, 1), None, 1},
      {"RunInterval3640IsNeverExceeded", Rule::Rem_Run, State(Mode_Watch, false, 5), 3640,
       Min_Interval(3640), 50, false, State(Mode_Watch), None, 1},
      {"RunNegativeThresholdTakesLevelZero", Rule::Rem_Run, State(Mode_Watch), 301, Threshold(-5),
       0, false, State(Mode_Watch, false, 1), None, 1},

      // Detection: a run above 30 in Mode_Watch. No seconds.
      {"DetectionOnThe31stPass", Rule::Detection, State(Mode_Watch, false, 31, 2), 0, {}, 0, false,
       State(Mode_Watch, true, 31, 2), Detected, 0},
      {"NoDetectionAt30", Rule::Detection, State(Mode_Watch, false, 30), 0, {}, 0, false,
       State(Mode_Watch, false, 30), None, 0},
      {"NoDetectionInFlash", Rule::Detection, State(Mode_Flash, false, 31), 0, {}, 0, false,
       State(Mode_Flash, false, 31), None, 0},
      {"NoDetectionInManual", Rule::Detection, State(Mode_Manual, false, 31), 0, {}, 0, false,
       State(Mode_Manual, false, 31), None, 0},

      // The queued detection: more than Led_Delay (30) seconds, queued, Mode_Watch. The
      // seconds are read only while a detection is queued.
      {"QueuedAtTheLimitWaits", Rule::Queued, State(Mode_Watch, true), 30, {}, 0, false,
       State(Mode_Watch, true), None, 1},
      {"QueuedOnePastTheLimitStartsTheLeds", Rule::Queued, State(Mode_Watch, true, 0, 2), 31, {},
       0, false, State(Mode_Flash, false, 0, 2), Leds_On, 1},
      {"NothingQueuedReadsNothing", Rule::Queued, State(Mode_Watch), 3640, {}, 0, false,
       State(Mode_Watch), None, 0},
      {"QueuedNotInManual", Rule::Queued, State(Mode_Manual, true), 3640, {}, 0, false,
       State(Mode_Manual, true), None, 1},
      {"QueuedNotInAlarm", Rule::Queued, State(Mode_Alarm, true), 3640, {}, 0, false,
       State(Mode_Alarm, true), None, 1},
      {"QueuedNegativeDelayStartsAtZeroSeconds", Rule::Queued, State(Mode_Watch, true), 0,
       Led_Delay(-1), 0, false, State(Mode_Flash), Leds_On, 1},
      {"QueuedMostNegativeDelay", Rule::Queued, State(Mode_Watch, true), 0, Led_Delay(-32768), 0,
       false, State(Mode_Flash), Leds_On, 1},
      {"QueuedZeroDelayAtZeroSecondsWaits", Rule::Queued, State(Mode_Watch, true), 0, Led_Delay(0),
       0, false, State(Mode_Watch, true), None, 1},
      {"QueuedDelay3640IsNeverExceeded", Rule::Queued, State(Mode_Watch, true), 3640,
       Led_Delay(3640), 0, false, State(Mode_Watch, true), None, 1},

      // The end of the flash period: more than 180 + 30 = 210 seconds in Mode_Flash; the alarm
      // once the raised count reaches Alarm_Count (3). The seconds are read only in Mode_Flash.
      {"FlashAtTheLimitGoesOn", Rule::Flash_End, State(Mode_Flash), 210, {}, 0, false,
       State(Mode_Flash), None, 1},
      {"FlashOnePastTheLimitBeeps", Rule::Flash_End, State(Mode_Flash), 211, {}, 0, false,
       State(Mode_Watch, false, 0, 1), Leds_Off, 1},
      {"FlashSecondPeriodBeeps", Rule::Flash_End, State(Mode_Flash, false, 0, 1), 211, {}, 0, false,
       State(Mode_Watch, false, 0, 2), Leds_Off, 1},
      {"FlashThirdPeriodStartsTheAlarm", Rule::Flash_End, State(Mode_Flash, false, 0, 2), 211, {},
       0, false, State(Mode_Alarm), Alarm_On, 1},
      {"FlashAlarmCountOneFirstPeriod", Rule::Flash_End, State(Mode_Flash), 211, Alarm_Count(1), 0,
       false, State(Mode_Alarm), Alarm_On, 1},
      {"FlashAlarmCountZero", Rule::Flash_End, State(Mode_Flash), 211, Alarm_Count(0), 0, false,
       State(Mode_Alarm), Alarm_On, 1},
      {"FlashNegativeAlarmCount", Rule::Flash_End, State(Mode_Flash), 211, Alarm_Count(-5), 0,
       false, State(Mode_Alarm), Alarm_On, 1},
      {"FlashAlarmCountTwoBelowIt", Rule::Flash_End, State(Mode_Flash), 211, Alarm_Count(2), 0,
       false, State(Mode_Watch, false, 0, 1), Leds_Off, 1},
      {"FlashNotInWatchReadsNothing", Rule::Flash_End, State(Mode_Watch, false, 0, 2), 3640, {}, 0,
       false, State(Mode_Watch, false, 0, 2), None, 0},
      {"FlashNotInManual", Rule::Flash_End, State(Mode_Manual, false, 0, 2), 3640, {}, 0, false,
       State(Mode_Manual, false, 0, 2), None, 0},
      {"FlashNotInAlarm", Rule::Flash_End, State(Mode_Alarm, false, 0, 2), 3640, {}, 0, false,
       State(Mode_Alarm, false, 0, 2), None, 0},
      {"FlashNegativeSumAtZeroSeconds", Rule::Flash_End, State(Mode_Flash), 0, Flash_And_Led(-1, -1),
       0, false, State(Mode_Watch, false, 0, 1), Leds_Off, 1},
      // 32767 + 32767 would wrap to -2 in 16 bits and end the period at once.
      {"FlashSumDoesNotWrapHigh", Rule::Flash_End, State(Mode_Flash), 3640,
       Flash_And_Led(32767, 32767), 0, false, State(Mode_Flash), None, 1},
      // -32768 + -32768 would wrap to 0 in 16 bits, which 0 seconds do not exceed.
      {"FlashSumDoesNotWrapLow", Rule::Flash_End, State(Mode_Flash), 0,
       Flash_And_Led(-32768, -32768), 0, false, State(Mode_Watch, false, 0, 1), Leds_Off, 1},
      {"FlashSum3640IsNeverExceeded", Rule::Flash_End, State(Mode_Flash), 3640,
       Flash_And_Led(3610, 30), 0, false, State(Mode_Flash), None, 1},

      // The button: watching becomes Mode_Manual, every other mode Mode_Watch; nothing without
      // a press. The rest of the state is left to sampling.
      {"ButtonInWatch", Rule::Button, State(Mode_Watch, false, 7), 0, {}, 0, true,
       State(Mode_Manual, false, 7), Button, 0},
      {"ButtonInFlash", Rule::Button, State(Mode_Flash, false, 0, 1), 0, {}, 0, true,
       State(Mode_Watch, false, 0, 1), Button, 0},
      {"ButtonInManual", Rule::Button, State(Mode_Manual), 0, {}, 0, true, State(Mode_Watch),
       Button, 0},
      {"ButtonInAlarm", Rule::Button, State(Mode_Alarm), 0, {}, 0, true, State(Mode_Watch), Button,
       0},
      {"NoPressInWatch", Rule::Button, State(Mode_Watch, true, 3, 1), 0, {}, 0, false,
       State(Mode_Watch, true, 3, 1), None, 0},
      {"NoPressInAlarm", Rule::Button, State(Mode_Alarm), 0, {}, 0, false, State(Mode_Alarm), None,
       0},
  };
  return Cases;
}

class Rule_Table : public testing::TestWithParam<Rule_Case> {};

TEST_P(Rule_Table, Gives_The_Next_State_And_The_Actions) {
  const Rule_Case& Case = GetParam();
  Counting_Seconds Seconds{Case.Elapsed};
  const Cycle_Step Step = Apply(Case, Seconds);
  EXPECT_EQ(Step.Next.Mode, Case.After.Mode);
  EXPECT_EQ(Step.Next.Event_Queued, Case.After.Event_Queued);
  EXPECT_EQ(Step.Next.Rem_Run, Case.After.Rem_Run);
  EXPECT_EQ(Step.Next.Detection_Count, Case.After.Detection_Count);
  EXPECT_EQ(Step.Actions.Reset_Counter, Case.Actions.Reset_Counter);
  EXPECT_EQ(Step.Actions.Clear_Level_Counters, Case.Actions.Clear_Level_Counters);
  EXPECT_EQ(Step.Actions.Sound, Case.Actions.Sound);
  EXPECT_EQ(Step.Actions.Record, Case.Actions.Record);
  EXPECT_EQ(Seconds.Reads, Case.Reads) << "reads of the elapsed seconds";
}

INSTANTIATE_TEST_SUITE_P(Event_Rules, Rule_Table, testing::ValuesIn(Rule_Cases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace Monitor_Test
