#include "monitor/event_log.hpp"

#include <algorithm>
#include <array>

#include "monitor/text_format.hpp"

namespace Monitor {

namespace {

constexpr Pc::Byte End_Of_File_Mark = 0x1A;
// Opening for appending looks for an end-of-file mark among the last bytes of the file.
constexpr std::uint64_t Tail_Scanned = 128;
constexpr std::string_view Line_End = "\r\n";

std::string Clock_Fields(const Pc::Clock_Time& Time, int Hour_Width) {
  return Unsigned(Time.Hour, Hour_Width) + ":" + Unsigned(Time.Minute, 2) + ":" +
         Unsigned(Time.Second, 2);
}

}  // namespace

std::string Button_Record(Mode_Value Mode, const Pc::Clock_Time& Time) {
  return "# " + Signed(Mode, 1) + " " + Clock_Fields(Time, 2) + " Button Pressed";
}

std::string Level_Record(Pc::Integer Reading, Pc::Integer Level, Pc::Word Seconds,
                         const Pc::Clock_Time& Time) {
  return Signed(Reading, 3) + Signed(Level, 3) + " " + Unsigned(Seconds, 6) +
         Clock_Fields(Time, 3);
}

std::string Event_Record(const Pc::Clock_Time& Time, std::string_view Text) {
  return "#   " + Clock_Fields(Time, 2) + std::string(Text);
}

std::vector<std::string> Limits_Record(const Pc::Clock_Time& Time, const Settings& Values) {
  return {
      "#   " + Clock_Fields(Time, 2) + " New Limits Are:",
      "#   REM threshold = " + Signed(Values.Rem_Threshold, 2),
      "#   Flash Duration = " + Signed(Values.Flash_Duration, 3),
      "#   Time between REM detection & LED activations = " + Signed(Values.Led_Delay, 3),
      "#   Minimum time between REM detections = " + Signed(Values.Min_Rem_Interval, 3),
      "#   Number of REM detections before turning on alarm = " + Signed(Values.Alarm_Count, 2),
      "#   Alarm Frequency = " + Unsigned(Values.Alarm_Frequency, 4),
      "#   Flash Delay = " + Unsigned(Values.Flash_Delay, 4),
  };
}

std::string Purge_Record(const Settings& Values) {
  return "# File Purged, Limits Are: " + Signed(Values.Rem_Threshold, 0) + " " +
         Signed(Values.Flash_Duration, 0) + " " + Signed(Values.Led_Delay, 0) + " " +
         Signed(Values.Min_Rem_Interval, 0) + " " + Signed(Values.Alarm_Count, 0);
}

std::string Close_Record(Pc::Integer Level, const Pc::Clock_Time& Time) {
  return "#" + Signed(Level, 2) + " " + Clock_Fields(Time, 2) + " File Closed";
}

// Opens the existing file for reading and writing, cuts it at the first end-of-file mark
// among its last 128 bytes, and leaves the position at its end. After a failure the file
// service skips every step but the close, and the status tells.
Pc::File_Handle Event_Log::Open_For_Append() {
  Pc::Files& Files = Machine_.Files;
  Pc::File_Handle File = Files.Open_Existing(Out_File_);
  const std::uint64_t Size = Files.Size(File);
  const std::uint64_t Tail = std::min(Size, Tail_Scanned);
  std::array<Pc::Byte, Tail_Scanned> Buffer{};
  Files.Seek(File, Size - Tail);
  const std::size_t Got = Files.Read(File, std::span(Buffer.data(), static_cast<std::size_t>(Tail)));
  const auto Mark = std::find(Buffer.begin(), Buffer.begin() + static_cast<std::ptrdiff_t>(Got),
                              End_Of_File_Mark);
  if (Mark != Buffer.begin() + static_cast<std::ptrdiff_t>(Got)) {
    Files.Seek(File, Size - Tail + static_cast<std::uint64_t>(Mark - Buffer.begin()));
    Files.Truncate(File);
  } else {
    Files.Seek(File, Size);
  }
  return File;
}

bool Event_Log::Write_Record(std::span<const std::string> Lines) {
  std::string Text;
  for (const auto& Line : Lines) {
    Text += Line;
    Text += Line_End;
  }
  Pc::File_Handle File = Open_For_Append();
  Machine_.Files.Write(File, std::span(reinterpret_cast<const Pc::Byte*>(Text.data()), Text.size()));
  Machine_.Files.Close(File);
  if (Machine_.Files.Io_Result() == 0) return true;
  Machine_.Console.Write(Append_Failed);
  Machine_.Console.End_Line();
  return false;
}

bool Event_Log::Append_Record(std::span<const std::string> Lines) { return Write_Record(Lines); }

bool Event_Log::Purge_Log(const std::string& Line) {
  Pc::File_Handle File = Machine_.Files.Create(Out_File_);
  Machine_.Files.Close(File);
  return Write_Record({&Line, 1});
}

Pc::Word Event_Log::Check_Append() {
  Pc::File_Handle File = Open_For_Append();
  Machine_.Files.Close(File);
  return Machine_.Files.Io_Result();
}

Pc::Word Event_Log::Check_Create() {
  Pc::File_Handle File = Machine_.Files.Create(Out_File_);
  Machine_.Files.Close(File);
  return Machine_.Files.Io_Result();
}

}  // namespace Monitor
