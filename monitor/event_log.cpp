#include "monitor/event_log.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace Monitor {

namespace {

constexpr Pc::Byte End_Of_File_Mark = 0x1A;
// Opening for appending looks for an end-of-file mark among the last bytes of the file.
constexpr std::uint64_t Tail_Scanned = 128;

// The hour, minute and second, the hour in the given width and the others in 2.
Record_Text& Clock_Fields(Record_Text& Line, const Pc::Clock_Time& Time, int Hour_Width) {
  return Line.Unsigned(Time.Hour, Hour_Width).Text(":").Unsigned(Time.Minute, 2).Text(":")
      .Unsigned(Time.Second, 2);
}

}  // namespace

Record_Text Button_Record(Mode_Value Mode, const Pc::Clock_Time& Time) {
  Record_Text Line;
  Clock_Fields(Line.Text("# ").Signed(Mode, 1).Text(" "), Time, 2).Text(" Button Pressed").End_Line();
  return Line;
}

Record_Text Level_Record(Pc::Integer Reading, Pc::Integer Level, Pc::Word Seconds,
                         const Pc::Clock_Time& Time) {
  Record_Text Line;
  Clock_Fields(Line.Signed(Reading, 3).Signed(Level, 3).Text(" ").Unsigned(Seconds, 6), Time, 3)
      .End_Line();
  return Line;
}

Record_Text Event_Record(const Pc::Clock_Time& Time, std::string_view Text) {
  Record_Text Line;
  Clock_Fields(Line.Text("#   "), Time, 2).Text(Text).End_Line();
  return Line;
}

Record_Text Limits_Record(const Pc::Clock_Time& Time, const Settings& Values) {
  Record_Text Lines;
  Clock_Fields(Lines.Text("#   "), Time, 2).Text(" New Limits Are:").End_Line();
  Lines.Text("#   REM threshold = ").Signed(Values.Rem_Threshold, 2).End_Line();
  Lines.Text("#   Flash Duration = ").Signed(Values.Flash_Duration, 3).End_Line();
  Lines.Text("#   Time between REM detection & LED activations = ")
      .Signed(Values.Led_Delay, 3)
      .End_Line();
  Lines.Text("#   Minimum time between REM detections = ")
      .Signed(Values.Min_Rem_Interval, 3)
      .End_Line();
  Lines.Text("#   Number of REM detections before turning on alarm = ")
      .Signed(Values.Alarm_Count, 2)
      .End_Line();
  Lines.Text("#   Alarm Frequency = ").Unsigned(Values.Alarm_Frequency, 4).End_Line();
  Lines.Text("#   Flash Delay = ").Unsigned(Values.Flash_Delay, 4).End_Line();
  return Lines;
}

Record_Text Purge_Record(const Settings& Values) {
  Record_Text Line;
  Line.Text("# File Purged, Limits Are: ")
      .Signed(Values.Rem_Threshold, 0)
      .Text(" ")
      .Signed(Values.Flash_Duration, 0)
      .Text(" ")
      .Signed(Values.Led_Delay, 0)
      .Text(" ")
      .Signed(Values.Min_Rem_Interval, 0)
      .Text(" ")
      .Signed(Values.Alarm_Count, 0)
      .End_Line();
  return Line;
}

Record_Text Close_Record(Pc::Integer Level, const Pc::Clock_Time& Time) {
  Record_Text Line;
  Clock_Fields(Line.Text("#").Signed(Level, 2).Text(" "), Time, 2).Text(" File Closed").End_Line();
  return Line;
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

bool Event_Log::Write_Record(const Record_Text& Record) {
  const std::string_view Text = Record.View();
  Pc::File_Handle File = Open_For_Append();
  Machine_.Files.Write(File, std::span(reinterpret_cast<const Pc::Byte*>(Text.data()), Text.size()));
  Machine_.Files.Close(File);
  if (Machine_.Files.Io_Result() == 0) return true;
  Machine_.Console.Write(Append_Failed);
  Machine_.Console.End_Line();
  return false;
}

bool Event_Log::Append_Record(const Record_Text& Record) { return Write_Record(Record); }

bool Event_Log::Purge_Log(const Record_Text& Record) {
  Pc::File_Handle File = Machine_.Files.Create(Out_File_);
  Machine_.Files.Close(File);
  return Write_Record(Record);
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
