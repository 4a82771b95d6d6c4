#include "tests/reliability/night_rules.hpp"

#include <charconv>
#include <cstdio>
#include <sstream>

#include "monitor/event_log.hpp"
#include "nightlog/log/log_records.hpp"
#include "tests/reliability/night_compare.hpp"

namespace Reliability {

namespace {

using Nightlog::Event_Kind;
using Nightlog::Record;
using Nightlog::Record_Kind;

constexpr std::string_view Leds_On_Text = " Queued REM Detection Processed, LEDs ON";
constexpr std::string_view File_Closed = "File Closed";

const Night_Check Whole_Records{
    "the log is whole records",
    "every append opens, writes and closes the log: a failed one leaves nothing of itself, so "
    "every line of the log is a record in its layout (somnilumina-logcheck)"};
const Night_Check Screen_Agrees{
    "the log holds what the screen reported written",
    "a record's console copy and the failure message tell its fate; F4 empties the log"};
const Night_Check Leds_Off{
    "the last LED write is 00h",
    "every flash ends with the LEDs off, and the pass under way at the end finishes its flash"};
const Night_Check Speaker_Silent{
    "the speaker is silent at the end",
    "the exit chain stops a tone that still sounds"};
const Night_Check Cue_Follows{
    "every detection is followed by its LEDs ON",
    "a queued detection starts the LEDs once Led_Delay has passed in watch mode; only a button "
    "press (which clears the queue), a purge or the end comes between"};
const Night_Check Orderly_End{
    "an orderly end writes the close record",
    "F1, the end request, a hang-up and the end of the input end the loop, which appends the "
    "close record and shows \"File Closed\" when it is written; exit code 0"};
const Night_Check Ends_In_Time{
    "nothing but the script ends the night",
    "only F1, the end request, a hang-up or the input running out end the monitor: an "
    "unplugged joystick reads 0 and the night goes on"};
const Night_Check Time_Forward{
    "virtual time never goes back",
    "the sim moves time only forward: every clock read and every device line is at or after "
    "the one before"};

// The devices file's lines as time and text.
struct Device_Line {
  std::uint64_t Ms = 0;
  std::string_view What;
};

std::optional<Device_Line> Parse_Device_Line(std::string_view Line) {
  const std::size_t Dot = Line.find('.');
  const std::size_t Blank = Line.find(' ');
  if (Dot == std::string_view::npos || Blank == std::string_view::npos || Blank != Dot + 4)
    return std::nullopt;
  std::uint64_t Seconds = 0;
  std::uint64_t Millis = 0;
  if (std::from_chars(Line.data(), Line.data() + Dot, Seconds).ptr != Line.data() + Dot)
    return std::nullopt;
  if (std::from_chars(Line.data() + Dot + 1, Line.data() + Blank, Millis).ptr != Line.data() + Blank)
    return std::nullopt;
  return Device_Line{Seconds * 1000 + Millis, Line.substr(Blank + 1)};
}

template <class Each>
void For_Each_Line(std::string_view Text, Each&& Do) {
  while (!Text.empty()) {
    const std::size_t End = Text.find('\n');
    Do(Text.substr(0, End));
    if (End == std::string_view::npos) break;
    Text.remove_prefix(End + 1);
  }
}

std::string Time_Text(const Record& R) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%2d:%2d:%2d", R.Time.Hour, R.Time.Minute, R.Time.Second);
  return Text;
}

bool Is_Event(const Record& R, Event_Kind Kind) {
  return R.Kind == Record_Kind::Event && R.Event == Kind;
}

// The console copy of an event record: the record's line itself.
std::string Echo_Of(const Record& R) {
  return "#   " + Time_Text(R) + std::string(Nightlog::Event_Text(R.Event));
}

std::optional<std::size_t> Find_From(const std::vector<std::string>& Screen, std::size_t From,
                                     const std::string& Line) {
  for (std::size_t I = From; I < Screen.size(); ++I)
    if (Screen[I] == Line) return I;
  return std::nullopt;
}

std::optional<std::string> Check_Cues(const std::vector<Record>& Records,
                                      const std::vector<std::string>& Screen) {
  std::size_t Screen_At = 0;  // the screen's copies are found in the log's order
  for (std::size_t I = 0; I < Records.size(); ++I) {
    if (!Is_Event(Records[I], Event_Kind::Rem_Detected)) continue;
    const std::optional<std::size_t> Shown = Find_From(Screen, Screen_At, Echo_Of(Records[I]));
    if (Shown) Screen_At = *Shown + 1;
    for (std::size_t J = I + 1; J < Records.size(); ++J) {
      const Record& Next = Records[J];
      if (Is_Event(Next, Event_Kind::Leds_On)) break;
      if (Next.Kind == Record_Kind::Button || Next.Kind == Record_Kind::Purge ||
          Next.Kind == Record_Kind::Close)
        break;
      // What only a flash period or a new detection brings, before the LEDs came on: unless
      // the LEDs ON between the two met a failed append, as the screen tells.
      if (!Is_Event(Next, Event_Kind::Leds_Off) && !Is_Event(Next, Event_Kind::Alarm_On) &&
          !Is_Event(Next, Event_Kind::Rem_Detected))
        continue;
      bool Failed = false;
      if (Shown) {
        const std::size_t Until = Find_From(Screen, *Shown + 1, Echo_Of(Next)).value_or(Screen.size());
        for (std::size_t K = *Shown + 1; K < Until && !Failed; ++K)
          Failed = Screen[K].ends_with(Leds_On_Text) && Screen[K - 1] == Monitor::Append_Failed;
      }
      if (Failed) break;
      return "the detection of " + Time_Text(Records[I]) + " (line " +
             std::to_string(Records[I].Line) + ") is followed by the" +
             std::string(Nightlog::Event_Text(Next.Event)) + " of " + Time_Text(Next) +
             " without its LEDs ON";
    }
  }
  return std::nullopt;
}

}  // namespace

const std::vector<Night_Check>& Night_Checks() {
  static const std::vector<Night_Check> Table = {Whole_Records, Screen_Agrees, Leds_Off,
                                                 Speaker_Silent, Cue_Follows,  Orderly_End,
                                                 Ends_In_Time,  Time_Forward};
  return Table;
}

std::optional<Check_Failure> First_Failure(const Night_Outputs& Night) {
  const Nightlog::Log_Contents Contents = Nightlog::Read_Log(Night.Log.value_or(""));
  if (Contents.Bad_Count > 0)
    return Check_Failure{Whole_Records, "line " + std::to_string(Contents.Bad.front().Line) +
                                            ": " + Contents.Bad.front().Reason()};

  // A log that is gone at the end was removed: what the screen reported is gone with it.
  if (Night.Log) {
    const Comparison Compared = Compare_Screen_And_Log(Night.Screen, *Night.Log);
    if (!Compared.Agree())
      return Check_Failure{Screen_Agrees, Compared.Notes.empty() ? "lines that are no record"
                                                                 : Compared.Notes.front()};
  }

  std::optional<std::uint64_t> Last_Ms;
  std::optional<std::string> Led_Line, Tone_Line;
  std::optional<std::string> Backwards;
  For_Each_Line(Night.Devices, [&](std::string_view Line) {
    if (Line.empty()) return;
    const std::optional<Device_Line> Got = Parse_Device_Line(Line);
    if (!Got) {
      if (!Backwards) Backwards = "a devices line without its time: " + std::string(Line);
      return;
    }
    if (Last_Ms && Got->Ms < *Last_Ms && !Backwards) Backwards = "the devices line " + std::string(Line) + " comes after a later one";
    Last_Ms = Got->Ms;
    if (Got->What.starts_with("led ")) Led_Line = std::string(Line);
    if (Got->What.starts_with("tone ")) Tone_Line = std::string(Line);
  });
  if (Led_Line && !(Parse_Device_Line(*Led_Line)->What.starts_with("led 0")))
    return Check_Failure{Leds_Off, "the last LED line is " + *Led_Line};
  if (Tone_Line && !Parse_Device_Line(*Tone_Line)->What.starts_with("tone off"))
    return Check_Failure{Speaker_Silent, "the last tone line is " + *Tone_Line};

  if (const std::optional<std::string> Cue = Check_Cues(Contents.Records, Night.Screen))
    return Check_Failure{Cue_Follows, *Cue};

  if (Night.Exit_Code != 0)
    return Check_Failure{Orderly_End, "exit code " + std::to_string(Night.Exit_Code)};
  if (!Night.Monitor_Ran) {
    if (Night.Log && !Contents.Records.empty())
      return Check_Failure{Orderly_End, "the monitor did not start, yet the log holds records"};
    return Night.Backward_Steps > 0
               ? std::optional<Check_Failure>(Check_Failure{Time_Forward, "clock reads went back"})
               : std::nullopt;
  }
  std::string Last_Told;
  for (const std::string& Line : Night.Screen)
    if (!Line.empty()) Last_Told = Line;
  if (Last_Told == File_Closed) {
    if (Contents.Records.empty() || Contents.Records.back().Kind != Record_Kind::Close)
      return Check_Failure{Orderly_End, "\"File Closed\" was shown, but the log does not end with the close record"};
  } else if (Last_Told != Monitor::Append_Failed) {
    return Check_Failure{Orderly_End, "the screen ends neither with \"File Closed\" nor with the close record's failure (last: \"" + Last_Told + "\")"};
  }

  if (Night.End_Ns < Night.Ends_By_Ns)
    return Check_Failure{Ends_In_Time, "the program returned at " + std::to_string(Night.End_Ns / 1'000'000) +
                                           " ms, before the script's end at " +
                                           std::to_string(Night.Ends_By_Ns / 1'000'000) + " ms"};

  if (Night.Backward_Steps > 0)
    return Check_Failure{Time_Forward, std::to_string(Night.Backward_Steps) + " clock reads went back"};
  if (Backwards) return Check_Failure{Time_Forward, *Backwards};
  return std::nullopt;
}

std::string Failure_Report(std::uint64_t Seed, const Check_Failure& Failure,
                           std::string_view Script) {
  std::ostringstream Out;
  Out << "night seed " << Seed << ": check \"" << Failure.Check.Name << "\" failed ("
      << Failure.Check.Rule << "): " << Failure.What << "\n"
      << "the script that replays it (somnilumina-sim --script FILE):\n"
      << Script;
  if (!Script.empty() && Script.back() != '\n') Out << '\n';
  return Out.str();
}

}  // namespace Reliability
