// Reading somni.out: every line is classified as one of the six record kinds in its exact
// layout (a limits record's eight lines in order), or rejected with its line number and the
// reason. The layouts are the monitor's own: a line is taken apart into its numbers and then
// written again with the monitor's record formatters, and only a byte-identical line counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "monitor/settings.hpp"
#include "nightlog/log/clock.hpp"

namespace Nightlog {

enum class Record_Kind { Level, Button, Event, Limits, Purge, Close };

enum class Event_Kind { Alarm_Reset, Rem_Detected, Leds_On, Alarm_On, Leds_Off };

// One record as read. Which fields mean something depends on the kind:
//   Level:  Reading, Level, Counter_Seconds, Time
//   Button: Mode (before the press), Time
//   Event:  Event, Time
//   Limits: Time, all seven Values
//   Purge:  the first five Values (no time)
//   Close:  Level, Time
struct Record {
  Record_Kind Kind = Record_Kind::Level;
  std::size_t Line = 0;  // the line number (1-based) of its first line
  Clock Time;
  int Reading = 0;
  int Level = 0;
  int Counter_Seconds = 0;
  int Mode = 0;
  Event_Kind Event = Event_Kind::Alarm_Reset;
  Monitor::Settings Values;
  bool Has_Time() const { return Kind != Record_Kind::Purge; }
};

// Why a line is no record: a code and the few numbers its message needs, so that a log of any
// number of bad lines costs no memory per line; Reason() writes the message.
enum class Bad_Code : std::uint8_t {
  Empty_Line,
  Foreign_Byte,           // Value: the byte, Column
  Too_Long,               // Value: the longest line read
  Level_Layout,
  Level_Reading,          // Value
  Level_Level,            // Value
  Level_Seconds,          // Value
  Level_Time,
  No_Record_Start,
  Limits_Value,           // Limits_Line, Value: 1 when the line's setting is unsigned
  Limits_Layout,          // Limits_Line
  Purge_Layout,
  Button_Layout,
  Close_Layout,
  Limits_First_Layout,
  Event_Layout,           // Event
  No_Kind,
  Limits_Cut_Short,       // Limits_Line: the one missing, Value: the line that broke it (0: the end)
  Limits_Outside,         // Limits_Line
  Ending_Only,            // a line in a record's layout whose line end alone is wrong
};

enum class Line_End : std::uint8_t { Cr_Lf, Lf_Alone, None };

struct Bad_Line {
  std::size_t Line = 0;
  Bad_Code Code = Bad_Code::No_Kind;
  Line_End End = Line_End::Cr_Lf;
  std::uint8_t Limits_Line = 0;
  Event_Kind Event = Event_Kind::Alarm_Reset;
  int Column = 0;
  long Value = 0;
  std::string Reason() const;
};

// Bad lines are listed up to this many per log (and per night); past it they are only counted.
inline constexpr std::size_t Bad_Lines_Listed = 100;

struct Log_Contents {
  std::vector<Record> Records;  // in file order
  std::vector<Bad_Line> Bad;    // in file order, the first Bad_Lines_Listed
  std::size_t Bad_Count = 0;    // all of them
  std::size_t Line_Count = 0;   // lines in the file, a last one without its line end included
};

// Reads a log line by line: each record and each bad line handed on in file order, as soon as
// it is known. Memory stays the same whatever the size of the input: a line longer than
// Longest_Line is no record and is not kept.
class Log_Reader {
 public:
  static constexpr std::size_t Longest_Line = 4096;
  struct Sink {
    virtual void Take(const Record& R) = 0;
    virtual void Take(const Bad_Line& Bad) = 0;
    // The reader that feeds it, told once as it is made (for where in the input a line ends).
    virtual void Fed_By(const Log_Reader&) {}

   protected:
    ~Sink() = default;
  };
  explicit Log_Reader(Sink& To) : To_(To) { To.Fed_By(*this); }
  // Bytes in any pieces; the reader joins them into lines.
  void Feed(std::string_view Bytes);
  // The end of the input: a last line without its line end, a limits record left open.
  void Finish();
  std::size_t Line_Count() const { return Line_Count_; }
  // Bytes of the input up to and with the end of the line last ended (its line feed): while a
  // record is handed on, where the line after it begins.
  std::uint64_t Line_End_Offset() const { return Line_End_Offset_; }

 private:
  void End_Line(Line_End End);
  void Line(std::string_view Text, Line_End End, std::size_t Length);
  Sink& To_;
  std::string Pending_;             // the line so far, up to Longest_Line and a CR
  std::size_t Pending_Length_ = 0;  // its whole length, a line too long to keep included
  char Last_Byte_ = 0;
  std::size_t Line_Count_ = 0;
  std::uint64_t Fed_ = 0;  // bytes before the piece being fed
  std::uint64_t Line_End_Offset_ = 0;
  std::optional<Record> Limits_;
  int Limits_Next_ = 0;
};

// Reads the file at Path into Sink: its number of lines, or "FILE: what is wrong" when it cannot
// be read.
Base::Result<std::size_t> Scan_Log_File(const std::string& Path, Log_Reader::Sink& To);

// Reads the bytes of a log, all its records kept. Never fails: what is not a record is a bad
// line. (A log file is read with Scan_Log_File, a night at a time: see nights.hpp.)
Log_Contents Read_Log(std::string_view Bytes);

// A name for each kind, as the tools print it.
std::string_view Kind_Name(Record_Kind Kind);
std::string_view Event_Text(Event_Kind Kind);

}  // namespace Nightlog
