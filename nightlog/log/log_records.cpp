#include "nightlog/log/log_records.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <cstdio>
#include <cstring>

#include "monitor/event_log.hpp"
#include "monitor/record_limits.hpp"
#include "monitor/setting_table.hpp"
#include "nightlog/log/whole_file.hpp"

namespace Nightlog {

namespace {

constexpr char Carriage_Return = '\r';
constexpr char Line_Feed = '\n';
constexpr int Limits_Lines = static_cast<int>(Monitor::Limits_Record_Lines);

// The limits of the fields that the monitor ever writes.
using Monitor::Highest_Counter_Seconds;
using Monitor::Highest_Level;
using Monitor::Highest_Reading;
using Monitor::Lowest_Logged_Level;
using Monitor::Lowest_Reading;

constexpr std::array<Event_Kind, 5> Event_Kinds{Event_Kind::Alarm_Reset, Event_Kind::Rem_Detected,
                                                Event_Kind::Leds_On, Event_Kind::Alarm_On,
                                                Event_Kind::Leds_Off};

// The numbers of a line: each "-" followed by digits, or digits alone. A number too long for
// any field is kept as out of range.
std::vector<long> Numbers_In(std::string_view Line) {
  std::vector<long> Found;
  for (std::size_t I = 0; I < Line.size();) {
    const bool Minus = Line[I] == '-' && I + 1 < Line.size() && std::isdigit(
                                             static_cast<unsigned char>(Line[I + 1])) != 0;
    if (!Minus && std::isdigit(static_cast<unsigned char>(Line[I])) == 0) {
      ++I;
      continue;
    }
    std::size_t J = Minus ? I + 1 : I;
    long Value = 0;
    while (J < Line.size() && std::isdigit(static_cast<unsigned char>(Line[J])) != 0) {
      if (Value < 10'000'000) Value = Value * 10 + (Line[J] - '0');
      ++J;
    }
    Found.push_back(Minus ? -Value : Value);
    I = J;
  }
  return Found;
}

bool Valid_Clock(long Hour, long Minute, long Second) {
  return Hour >= 0 && Hour < 24 && Minute >= 0 && Minute < 60 && Second >= 0 && Second < 60;
}

Pc::Clock_Time Pc_Time(long Hour, long Minute, long Second) {
  return {static_cast<Pc::Word>(Hour), static_cast<Pc::Word>(Minute),
          static_cast<Pc::Word>(Second), 0};
}

Clock Clock_Of(long Hour, long Minute, long Second) {
  return {static_cast<int>(Hour), static_cast<int>(Minute), static_cast<int>(Second)};
}


// The labels of the limits record's lines 2 to 8, each ending with "= ".
const std::array<std::string, Limits_Lines>& Limits_Labels() {
  static const std::array<std::string, Limits_Lines> Labels = [] {
    std::array<std::string, Limits_Lines> Result;
    for (std::size_t I = 1; I < Result.size(); ++I)
      Result[I] = std::string(Monitor::Limits_Line_Start) +
                  std::string(Monitor::Setting_Table[I - 1].Entry_Label);
    return Result;
  }();
  return Labels;
}

const std::string& Purge_Prefix() {
  static const std::string Prefix = [] {
    const std::string Reference(Monitor::Purge_Record(Monitor::Settings{}).Line());
    return Reference.substr(0, Reference.rfind(": ") + 2);
  }();
  return Prefix;
}

// What one line is: a record (or one line of a limits record), or the reason it is none.
struct Line_Reading {
  std::optional<Record> Whole;  // a one-line record, or a limits record's first line
  int Limits_Line = 0;          // 1 to 8 for a line of a limits record
  long Limits_Value = 0;        // the value on lines 2 to 8
  std::optional<Bad_Line> Bad;  // set when the line is no record
};

Line_Reading Rejected(Bad_Code Code, long Value = 0) {
  Line_Reading Result;
  Result.Bad = Bad_Line{};
  Result.Bad->Code = Code;
  Result.Bad->Value = Value;
  return Result;
}

Line_Reading Accepted(Record R, int Limits_Line = 0) {
  Line_Reading Result;
  Result.Whole = R;
  Result.Limits_Line = Limits_Line;
  return Result;
}

std::string Quoted(std::string_view Text) { return "\"" + std::string(Text) + "\""; }

Line_Reading Read_Level_Line(std::string_view Line) {
  const std::vector<long> N = Numbers_In(Line);
  if (N.size() != 6) return Rejected(Bad_Code::Level_Layout);
  if (N[0] < Lowest_Reading || N[0] > Highest_Reading) return Rejected(Bad_Code::Level_Reading, N[0]);
  if (N[1] < Lowest_Logged_Level || N[1] > Highest_Level)
    return Rejected(Bad_Code::Level_Level, N[1]);
  if (N[2] < 0 || N[2] > Highest_Counter_Seconds) return Rejected(Bad_Code::Level_Seconds, N[2]);
  if (!Valid_Clock(N[3], N[4], N[5])) return Rejected(Bad_Code::Level_Time);
  const Monitor::Record_Text Formatted = Monitor::Level_Record(
      static_cast<Pc::Integer>(N[0]), static_cast<Pc::Integer>(N[1]), static_cast<Pc::Word>(N[2]),
      Pc_Time(N[3], N[4], N[5]));
  if (Formatted.Line() != Line) return Rejected(Bad_Code::Level_Layout);
  Record R;
  R.Kind = Record_Kind::Level;
  R.Reading = static_cast<int>(N[0]);
  R.Level = static_cast<int>(N[1]);
  R.Counter_Seconds = static_cast<int>(N[2]);
  R.Time = Clock_Of(N[3], N[4], N[5]);
  return Accepted(R);
}

std::optional<Line_Reading> Read_Button(std::string_view Line, const std::vector<long>& N) {
  if (N.size() != 4) return std::nullopt;
  if (!Valid_Clock(N[1], N[2], N[3])) return std::nullopt;
  if (N[0] != Monitor::Mode_Watch && N[0] != Monitor::Mode_Flash && N[0] != Monitor::Mode_Manual &&
      N[0] != Monitor::Mode_Alarm)
    return std::nullopt;
  if (Monitor::Button_Record(static_cast<Monitor::Mode_Value>(N[0]), Pc_Time(N[1], N[2], N[3]))
          .Line() != Line)
    return std::nullopt;
  Record R;
  R.Kind = Record_Kind::Button;
  R.Mode = static_cast<int>(N[0]);
  R.Time = Clock_Of(N[1], N[2], N[3]);
  return Accepted(R);
}

std::optional<Line_Reading> Read_Close(std::string_view Line, const std::vector<long>& N) {
  if (N.size() != 4 || N[0] < 0 || N[0] > Highest_Level || !Valid_Clock(N[1], N[2], N[3]))
    return std::nullopt;
  if (Monitor::Close_Record(static_cast<Pc::Integer>(N[0]), Pc_Time(N[1], N[2], N[3])).Line() !=
      Line)
    return std::nullopt;
  Record R;
  R.Kind = Record_Kind::Close;
  R.Level = static_cast<int>(N[0]);
  R.Time = Clock_Of(N[1], N[2], N[3]);
  return Accepted(R);
}

std::optional<Line_Reading> Read_Timed_Text(std::string_view Line, const std::vector<long>& N) {
  if (N.size() != 3 || !Valid_Clock(N[0], N[1], N[2])) return std::nullopt;
  const Pc::Clock_Time T = Pc_Time(N[0], N[1], N[2]);
  Record R;
  R.Time = Clock_Of(N[0], N[1], N[2]);
  for (const Event_Kind Kind : Event_Kinds) {
    if (Monitor::Event_Record(T, Event_Text(Kind)).Line() == Line) {
      R.Kind = Record_Kind::Event;
      R.Event = Kind;
      return Accepted(R);
    }
  }
  if (Monitor::Limits_Record(T, Monitor::Settings{}).Line(0) == Line) {
    R.Kind = Record_Kind::Limits;
    return Accepted(R, 1);
  }
  return std::nullopt;
}

std::optional<Line_Reading> Read_Limits_Value(std::string_view Line, const std::vector<long>& N) {
  const auto& Labels = Limits_Labels();
  for (int K = 2; K <= Limits_Lines; ++K) {
    const std::string& Label = Labels[static_cast<std::size_t>(K - 1)];
    if (!Line.starts_with(Label)) continue;
    const Monitor::Setting_Row& Row = Monitor::Setting_Table[static_cast<std::size_t>(K - 2)];
    if (N.size() != 1 || !Row.Holds(N[0])) {
      Line_Reading Result = Rejected(Bad_Code::Limits_Value, Row.Is_Unsigned() ? 1 : 0);
      Result.Bad->Limits_Line = static_cast<std::uint8_t>(K);
      return Result;
    }
    Monitor::Settings Values;
    Row.Store(Values, static_cast<std::int32_t>(N[0]));
    if (Monitor::Limits_Record({}, Values).Line(static_cast<std::size_t>(K - 1)) != Line) {
      Line_Reading Result = Rejected(Bad_Code::Limits_Layout);
      Result.Bad->Limits_Line = static_cast<std::uint8_t>(K);
      return Result;
    }
    Line_Reading Result;
    Result.Limits_Line = K;
    Result.Limits_Value = N[0];
    return Result;
  }
  return std::nullopt;
}

std::optional<Line_Reading> Read_Purge(std::string_view Line, const std::vector<long>& N) {
  if (!Line.starts_with(Purge_Prefix())) return std::nullopt;
  if (N.size() != Monitor::Purge_Record_Settings) return Rejected(Bad_Code::Purge_Layout);
  Record R;
  R.Kind = Record_Kind::Purge;
  for (std::size_t I = 0; I < Monitor::Purge_Record_Settings; ++I) {
    const Monitor::Setting_Row& Row = Monitor::Setting_Table[I];
    if (!Row.Holds(N[I])) return Rejected(Bad_Code::Purge_Layout);
    Row.Store(R.Values, static_cast<std::int32_t>(N[I]));
  }
  if (Monitor::Purge_Record(R.Values).Line() != Line) return Rejected(Bad_Code::Purge_Layout);
  return Accepted(R);
}

// The reason for a "#" line that is no record, from the kind it looks most like.
Line_Reading Hash_Line_Reason(std::string_view Line) {
  auto Contains = [&](std::string_view Part) { return Line.find(Part) != std::string_view::npos; };
  if (Contains("Button Pressed")) return Rejected(Bad_Code::Button_Layout);
  if (Contains("File Closed")) return Rejected(Bad_Code::Close_Layout);
  if (Contains("New Limits Are:")) return Rejected(Bad_Code::Limits_First_Layout);
  for (const Event_Kind Kind : Event_Kinds) {
    std::string_view Text = Event_Text(Kind);
    Text.remove_prefix(1);
    if (Contains(Text)) {
      Line_Reading Result = Rejected(Bad_Code::Event_Layout);
      Result.Bad->Event = Kind;
      return Result;
    }
  }
  return Rejected(Bad_Code::No_Kind);
}

Line_Reading Read_Line(std::string_view Line) {
  if (Line.empty()) return Rejected(Bad_Code::Empty_Line);
  for (std::size_t I = 0; I < Line.size(); ++I) {
    const auto Byte = static_cast<unsigned char>(Line[I]);
    if (Byte < 0x20 || Byte > 0x7E) {
      Line_Reading Result = Rejected(Bad_Code::Foreign_Byte, Byte);
      Result.Bad->Column = static_cast<int>(I + 1);
      return Result;
    }
  }
  if (Line.front() == ' ' || std::isdigit(static_cast<unsigned char>(Line.front())) != 0)
    return Read_Level_Line(Line);
  if (Line.front() != '#') return Rejected(Bad_Code::No_Record_Start);
  const std::vector<long> N = Numbers_In(Line);
  if (auto Got = Read_Purge(Line, N)) return *Got;
  if (auto Got = Read_Limits_Value(Line, N)) return *Got;
  if (auto Got = Read_Timed_Text(Line, N)) return *Got;
  if (auto Got = Read_Button(Line, N)) return *Got;
  if (auto Got = Read_Close(Line, N)) return *Got;
  return Hash_Line_Reason(Line);
}

// "line 3 \"Flash Duration\"": the line's number and its label without the " = ".
std::string Limits_Line_Name(int K) {
  std::string_view Label = Monitor::Setting_Table[static_cast<std::size_t>(K - 2)].Entry_Label;
  Label.remove_suffix(std::string_view(" = ").size());
  return "line " + std::to_string(K) + " " + Quoted(Label);
}

}  // namespace

std::string_view Kind_Name(Record_Kind Kind) {
  switch (Kind) {
    case Record_Kind::Level: return "level";
    case Record_Kind::Button: return "button";
    case Record_Kind::Event: return "event";
    case Record_Kind::Limits: return "limits";
    case Record_Kind::Purge: return "purge";
    case Record_Kind::Close: return "close";
  }
  return "?";
}

std::string_view Event_Text(Event_Kind Kind) {
  switch (Kind) {
    case Event_Kind::Alarm_Reset: return Monitor::Text_Alarm_Reset;
    case Event_Kind::Rem_Detected: return Monitor::Text_Rem_Detected;
    case Event_Kind::Leds_On: return Monitor::Text_Leds_On;
    case Event_Kind::Alarm_On: return Monitor::Text_Alarm_On;
    case Event_Kind::Leds_Off: return Monitor::Text_Leds_Off;
  }
  return {};
}

std::string Bad_Line::Reason() const {
  std::string Text;
  switch (Code) {
    case Bad_Code::Empty_Line: Text = "empty line"; break;
    case Bad_Code::Foreign_Byte: {
      char Hex[8];
      std::snprintf(Hex, sizeof Hex, "%02lX", Value);
      Text = "byte 0x" + std::string(Hex) + " at column " + std::to_string(Column) +
             " is in no record";
      break;
    }
    case Bad_Code::Too_Long:
      Text = "a line of " + std::to_string(Value) + " characters is no record (a record's line " +
             "has at most a few dozen)";
      break;
    case Bad_Code::Level_Layout:
      Text = "not a level record: reading (3), level (3), a space, seconds (6), hour (3):minute "
             "(2):second (2), 22 characters";
      break;
    case Bad_Code::Level_Reading:
      Text = "level record with reading " + std::to_string(Value) + " (a level record holds " +
             std::to_string(Lowest_Reading) + " to " + std::to_string(Highest_Reading) + ")";
      break;
    case Bad_Code::Level_Level:
      Text = "level record with level " + std::to_string(Value) + " (a level record holds " +
             std::to_string(Lowest_Logged_Level) + " to " + std::to_string(Highest_Level) + ")";
      break;
    case Bad_Code::Level_Seconds:
      Text = "level record with " + std::to_string(Value) + " seconds (0 to " +
             std::to_string(Highest_Counter_Seconds) + ")";
      break;
    case Bad_Code::Level_Time: Text = "level record with an impossible time"; break;
    case Bad_Code::No_Record_Start:
      Text = "not one of the six record kinds (a record begins with \"#\", a space or a digit)";
      break;
    case Bad_Code::Limits_Value:
      Text = "limits record line " + std::to_string(Limits_Line) + " needs one " +
             (Value != 0 ? "unsigned" : "signed") + " 16-bit value after " +
             Quoted(Limits_Labels()[Limits_Line - 1U]);
      break;
    case Bad_Code::Limits_Layout:
      Text = "limits record line " + std::to_string(Limits_Line) + " not in its layout (" +
             Quoted(Limits_Labels()[Limits_Line - 1U]) +
             " and the value right-aligned in its width)";
      break;
    case Bad_Code::Purge_Layout:
      Text = "purge record not in its layout (five signed settings, bare, one space apart)";
      break;
    case Bad_Code::Button_Layout:
      Text = "button record not in its layout (\"# \", mode 0/1/3/4, time h:mm:ss, \" Button "
             "Pressed\")";
      break;
    case Bad_Code::Close_Layout:
      Text = "close record not in its layout (\"#\", level (2) 0 to " +
             std::to_string(Highest_Level) + ", a space, time, \" File Closed\")";
      break;
    case Bad_Code::Limits_First_Layout:
      Text = "limits record's first line not in its layout (\"#   \", time, \" New Limits Are:\")";
      break;
    case Bad_Code::Event_Layout:
      Text = "event record not in its layout (\"#   \", time h:mm:ss each of width 2, " +
             Quoted(Event_Text(Event)) + ")";
      break;
    case Bad_Code::No_Kind: Text = "not one of the six record kinds"; break;
    case Bad_Code::Limits_Cut_Short:
      Text = "limits record cut short: its " + Limits_Line_Name(Limits_Line) + " is missing (" +
             (Value == 0 ? std::string("the file ends")
                         : "line " + std::to_string(Value) + " is no such line") +
             ")";
      break;
    case Bad_Code::Limits_Outside:
      Text = "limits record " + Limits_Line_Name(Limits_Line) + " outside a limits record";
      break;
    case Bad_Code::Ending_Only: break;
  }
  const std::string_view Ending = End == Line_End::None       ? "last line cut short: no line end"
                                  : End == Line_End::Lf_Alone ? "line ends with LF alone, not CR LF"
                                                              : "";
  if (Ending.empty()) return Text;
  if (Text.empty()) return std::string(Ending);
  return std::string(Ending) + "; " + Text;
}

void Log_Reader::Feed(std::string_view Bytes) {
  while (!Bytes.empty()) {
    const std::size_t Feed_At = Bytes.find(Line_Feed);
    const std::string_view Piece = Bytes.substr(0, Feed_At);
    // Past the longest line a record could need (and its CR), the rest is only counted.
    const std::size_t Room = Longest_Line + 1;
    if (Pending_.size() < Room) Pending_.append(Piece.substr(0, Room - Pending_.size()));
    if (!Piece.empty()) Last_Byte_ = Piece.back();
    Pending_Length_ += Piece.size();
    if (Feed_At == std::string_view::npos) return;
    Bytes.remove_prefix(Feed_At + 1);
    const bool Has_Cr = Pending_Length_ > 0 && Last_Byte_ == Carriage_Return;
    End_Line(Has_Cr ? Line_End::Cr_Lf : Line_End::Lf_Alone);
  }
}

void Log_Reader::End_Line(Line_End End) {
  std::string_view Text = Pending_;
  std::size_t Length = Pending_Length_;
  if (End == Line_End::Cr_Lf) {
    --Length;
    if (Text.size() > Length) Text.remove_suffix(1);
  }
  Line(Text, End, Length);
  Pending_.clear();
  Pending_Length_ = 0;
}

void Log_Reader::Finish() {
  if (Pending_Length_ > 0) End_Line(Line_End::None);
  if (Limits_) {
    Bad_Line Broken;
    Broken.Line = Limits_->Line;
    Broken.Code = Bad_Code::Limits_Cut_Short;
    Broken.Limits_Line = static_cast<std::uint8_t>(Limits_Next_);
    To_.Take(Broken);
    Limits_.reset();
  }
}

void Log_Reader::Line(std::string_view Text, Line_End End, std::size_t Length) {
  const std::size_t Number = ++Line_Count_;
  Line_Reading Got = Length > Longest_Line ? Rejected(Bad_Code::Too_Long, static_cast<long>(Length))
                                           : Read_Line(Text);
  if (!Got.Bad && End != Line_End::Cr_Lf) Got = Rejected(Bad_Code::Ending_Only);
  if (Got.Bad) Got.Bad->End = End;

  if (Limits_ && Got.Limits_Line != Limits_Next_) {
    Bad_Line Broken;
    Broken.Line = Limits_->Line;
    Broken.Code = Bad_Code::Limits_Cut_Short;
    Broken.Limits_Line = static_cast<std::uint8_t>(Limits_Next_);
    Broken.Value = static_cast<long>(Number);
    To_.Take(Broken);
    Limits_.reset();
  }
  if (Got.Bad) {
    Got.Bad->Line = Number;
    To_.Take(*Got.Bad);
    return;
  }
  if (Got.Limits_Line == 1) {
    Limits_ = *Got.Whole;
    Limits_->Line = Number;
    Limits_Next_ = 2;
    return;
  }
  if (Got.Limits_Line > 1) {
    if (!Limits_) {
      Bad_Line Outside;
      Outside.Line = Number;
      Outside.Code = Bad_Code::Limits_Outside;
      Outside.Limits_Line = static_cast<std::uint8_t>(Got.Limits_Line);
      To_.Take(Outside);
      return;
    }
    Monitor::Setting_Table[static_cast<std::size_t>(Got.Limits_Line - 2)].Store(
        Limits_->Values, static_cast<std::int32_t>(Got.Limits_Value));
    if (++Limits_Next_ > Limits_Lines) {
      To_.Take(*Limits_);
      Limits_.reset();
    }
    return;
  }
  Record R = *Got.Whole;
  R.Line = Number;
  To_.Take(R);
}

Base::Result<std::size_t> Scan_Log_File(const std::string& Path, Log_Reader::Sink& To) {
  const Base::Result<Input_File> In = Open_Input_File(Path);
  if (!In.Ok()) return Base::Failure{In.Error()};
  Log_Reader Reader(To);
  // The log as it was when opened: a log the monitor still writes is read to that point, and a
  // file that says it is empty (those of /proc, whatever they give) is read as empty.
  struct stat Opened {};
  if (::fstat(::fileno(In.Value().get()), &Opened) != 0) return Base::Failure{Path + ": read error"};
  std::uint64_t Left = static_cast<std::uint64_t>(Opened.st_size);
  std::vector<char> Buffer(1 << 16);
  while (Left > 0) {
    const std::size_t Want = static_cast<std::size_t>(std::min<std::uint64_t>(Left, Buffer.size()));
    const std::size_t Got = std::fread(Buffer.data(), 1, Want, In.Value().get());
    Reader.Feed({Buffer.data(), Got});
    Left -= Got;
    if (Got < Want) break;
  }
  if (std::ferror(In.Value().get()) != 0) return Base::Failure{Path + ": read error"};
  Reader.Finish();
  return Reader.Line_Count();
}

namespace {

// Collects a whole log, its bad lines up to the listed number.
struct Collector final : Log_Reader::Sink {
  Log_Contents Contents;
  void Take(const Record& R) override { Contents.Records.push_back(R); }
  void Take(const Bad_Line& Bad) override {
    if (++Contents.Bad_Count <= Bad_Lines_Listed) Contents.Bad.push_back(Bad);
  }
};

}  // namespace

Log_Contents Read_Log(std::string_view Bytes) {
  Collector Into;
  Log_Reader Reader(Into);
  Reader.Feed(Bytes);
  Reader.Finish();
  Into.Contents.Line_Count = Reader.Line_Count();
  return std::move(Into.Contents);
}

}  // namespace Nightlog
