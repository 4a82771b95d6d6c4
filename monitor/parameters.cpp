#include <limits>
#include <string>

#include "monitor/answer.hpp"
#include "monitor/context.hpp"
#include "monitor/text_format.hpp"

namespace Monitor {

namespace {

struct Signed_Setting {
  std::string_view Label;
  std::string_view Prompt;
  int Width;
  Pc::Integer Settings::*Field;
};

struct Unsigned_Setting {
  std::string_view Label;
  std::string_view Prompt;
  int Width;
  Pc::Word Settings::*Field;
};

// The entry order.
constexpr Signed_Setting Signed_Settings[] = {
    {"REM threshold = ", "REM threshold? ", 2, &Settings::Rem_Threshold},
    {"Flash Duration = ", "Flash Duration? ", 3, &Settings::Flash_Duration},
    {"Time between REM detection & LED activations = ",
     "Time between REM detection & LED activations? ", 3, &Settings::Led_Delay},
    {"Minimum time between REM detections = ", "Minimum time between REM detections? ", 3,
     &Settings::Min_Rem_Interval},
    {"Number of REM detections before turning on alarm = ",
     "Number of REM detections before turning on alarm? ", 2, &Settings::Alarm_Count},
};
constexpr Unsigned_Setting Unsigned_Settings[] = {
    {"Alarm Frequency = ", "Alarm Frequency? ", 4, &Settings::Alarm_Frequency},
    {"Flash Delay = ", "Flash Delay? ", 4, &Settings::Flash_Delay},
};

constexpr std::string_view Signed_Range_Hint = "Please enter a whole number from -32768 to 32767.";
constexpr std::string_view Unsigned_Range_Hint = "Please enter a whole number from 0 to 65535.";

// Writes the prompt and reads lines until one holds a number within the range. Blank lines
// keep the entry waiting; a wrong answer gets one line of help and the prompt again.
bool Ask(Context& Run, std::string_view Prompt, std::int32_t Lowest, std::int32_t Highest,
         std::string_view Hint, std::int32_t& Value) {
  for (;;) {
    Run.Write(Prompt);
    for (;;) {
      const Pc::Line_Result Line = Run.Machine.Console.Read_Line();
      if (Line.Ended) return false;
      const Answer Got = Parse_Answer(Line.Text, Lowest, Highest);
      if (Got.Form == Answer::Kind::Nothing) continue;
      if (Got.Form == Answer::Kind::Number) {
        Value = Got.Value;
        return true;
      }
      Run.Write_Line(Hint);
      break;
    }
  }
}

bool Ask_All(Context& Run) {
  Settings& V = Run.Values;
  std::int32_t Value = 0;
  for (const auto& Setting : Signed_Settings) {
    if (!Ask(Run, Setting.Prompt, std::numeric_limits<Pc::Integer>::min(),
             std::numeric_limits<Pc::Integer>::max(), Signed_Range_Hint, Value))
      return false;
    V.*Setting.Field = static_cast<Pc::Integer>(Value);
  }
  for (const auto& Setting : Unsigned_Settings) {
    if (!Ask(Run, Setting.Prompt, 0, std::numeric_limits<Pc::Word>::max(), Unsigned_Range_Hint,
             Value))
      return false;
    V.*Setting.Field = static_cast<Pc::Word>(Value);
  }
  return true;
}

bool Settings_Fit(const Settings& V) {
  return std::int32_t{V.Flash_Duration} + std::int32_t{V.Led_Delay} <
         std::int32_t{V.Min_Rem_Interval};
}

}  // namespace

Entry_Result Enter_Parameters(Context& Run) {
  const Settings& V = Run.Values;
  for (const auto& Setting : Signed_Settings)
    Run.Write_Line(Console_Line().Text(Setting.Label).Signed(V.*Setting.Field, Setting.Width).View());
  for (const auto& Setting : Unsigned_Settings)
    Run.Write_Line(
        Console_Line().Text(Setting.Label).Unsigned(V.*Setting.Field, Setting.Width).View());

  do {
    if (!Ask_All(Run)) {
      // The input ended at a prompt: end its line, so that what follows starts a line of its own.
      Run.Machine.Console.End_Line();
      return Entry_Result::Input_Ended;
    }
  } while (!Settings_Fit(V));

  Run.Read_Clock();
  if (Run.Log.Append_Record(Limits_Record(Run.State.Time_Of_Day, V))) Run.Write_Line("Limits Updated");
  Run.Ticks.Reset_Counter(Event_Counter);
  return Entry_Result::Done;
}

}  // namespace Monitor
