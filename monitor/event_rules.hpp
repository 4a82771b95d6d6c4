// The REM event cycle as rules: each rule is a function of the cycle's state, the settings and
// the elapsed seconds of counter 2 that gives the next state and the actions to take. The loop
// applies the actions (counter reset, level counters cleared, the tone or the beeps, then the
// event record) and the state; the rules themselves touch nothing.
//
// The elapsed seconds reach a timed rule as a reader that the rule calls at most once, and only
// where its earlier conditions hold, in the order the tests are written: a rule reads the
// counter exactly when the loop always has, afresh for each rule.
#pragma once

#include <cstdint>
#include <string_view>

#include "monitor/event_log.hpp"
#include "monitor/settings.hpp"
#include "platform/pc.hpp"

namespace Monitor {

// The part of Monitor_State that the cycle decides.
struct Cycle_State {
  Mode_Value Mode = Mode_Watch;
  bool Event_Queued = false;
  Pc::Integer Rem_Run = 0;
  Pc::Integer Detection_Count = 0;
  friend bool operator==(const Cycle_State&, const Cycle_State&) = default;
};

enum class Cycle_Sound {
  None,
  Tone_On,     // the alarm tone starts and stays on
  Nine_Beeps,  // nine times: tone on, 250 ms, tone off, 250 ms
  Tone_Off,
};

// What the loop does for a rule, in this order: reset counter 2, clear the level counters, the
// sound; then the state is taken; then the event record with Record as its text, if any.
struct Cycle_Actions {
  bool Reset_Counter = false;
  bool Clear_Level_Counters = false;
  Cycle_Sound Sound = Cycle_Sound::None;
  std::string_view Record;  // empty: no record
  friend bool operator==(const Cycle_Actions&, const Cycle_Actions&) = default;
};

struct Cycle_Step {
  Cycle_State Next;
  Cycle_Actions Actions;
};

// A pass counts toward a detection on the pass after 30 qualifying ones.
inline constexpr Pc::Integer Detection_Run = 30;

// The elapsed seconds, unsigned, against a signed limit formed wide enough that no sum or
// product of settings wraps; strictly more than, so a negative limit is always exceeded.
constexpr bool More_Than(Pc::Word Elapsed, std::int32_t Limit) {
  return std::int32_t{Elapsed} > Limit;
}

// Alarm reset after a long quiet time: more than 3 x Min_Rem_Interval, a count above 0, watching.
template <class Seconds>
Cycle_Step Alarm_Reset_Rule(Cycle_State S, const Settings& V, Seconds&& Elapsed) {
  if (More_Than(Elapsed(), 3 * std::int32_t{V.Min_Rem_Interval}) && S.Detection_Count > 0 &&
      S.Mode == Mode_Watch) {
    S.Detection_Count = 0;
    return {S, {.Record = Text_Alarm_Reset}};
  }
  return {S, {}};
}

// The run of qualifying passes: the level at the threshold or above, outside the quiet window,
// nothing queued, watching. Any other pass ends the run.
template <class Seconds>
Cycle_Step Rem_Run_Rule(Cycle_State S, Pc::Integer Level, const Settings& V, Seconds&& Elapsed) {
  if (Level >= V.Rem_Threshold && More_Than(Elapsed(), V.Min_Rem_Interval) && !S.Event_Queued &&
      S.Mode == Mode_Watch)
    S.Rem_Run = static_cast<Pc::Integer>(S.Rem_Run + 1);
  else
    S.Rem_Run = 0;
  return {S, {}};
}

// Detection, on the 31st qualifying pass in a row. The run is left as it is: the next pass's
// run rule clears it, since a detection is now queued.
inline Cycle_Step Detection_Rule(Cycle_State S) {
  if (S.Rem_Run > Detection_Run && S.Mode == Mode_Watch) {
    S.Event_Queued = true;
    return {S, {.Reset_Counter = true, .Record = Text_Rem_Detected}};
  }
  return {S, {}};
}

// The queued detection starts the LEDs once more than Led_Delay seconds have passed.
template <class Seconds>
Cycle_Step Queued_Rule(Cycle_State S, const Settings& V, Seconds&& Elapsed) {
  if (S.Event_Queued && More_Than(Elapsed(), V.Led_Delay) && S.Mode == Mode_Watch) {
    S.Event_Queued = false;
    S.Mode = Mode_Flash;
    return {S, {.Record = Text_Leds_On}};
  }
  return {S, {}};
}

// The end of the flash period, more than Flash_Duration + Led_Delay seconds in: the alarm once
// the count reaches Alarm_Count, else nine beeps and back to watching.
template <class Seconds>
Cycle_Step Flash_End_Rule(Cycle_State S, const Settings& V, Seconds&& Elapsed) {
  if (S.Mode != Mode_Flash ||
      !More_Than(Elapsed(), std::int32_t{V.Flash_Duration} + std::int32_t{V.Led_Delay}))
    return {S, {}};
  S.Detection_Count = static_cast<Pc::Integer>(S.Detection_Count + 1);
  if (S.Detection_Count >= V.Alarm_Count) {
    S.Detection_Count = 0;
    S.Mode = Mode_Alarm;
    return {S, {.Sound = Cycle_Sound::Tone_On, .Record = Text_Alarm_On}};
  }
  S.Mode = Mode_Watch;
  return {S, {.Sound = Cycle_Sound::Nine_Beeps, .Record = Text_Leds_Off}};
}

// The goggle button, once sampling has seen a press: counter 2 restarts, the level counters are
// cleared, the tone stops; watching becomes Mode_Manual and every other mode Mode_Watch. No
// record: sampling has written the button record.
inline Cycle_Step Button_Rule(Cycle_State S, bool Button_Flag) {
  if (!Button_Flag) return {S, {}};
  S.Mode = S.Mode == Mode_Watch ? Mode_Manual : Mode_Watch;
  return {S, {.Reset_Counter = true, .Clear_Level_Counters = true, .Sound = Cycle_Sound::Tone_Off, .Record = {}}};
}

}  // namespace Monitor
