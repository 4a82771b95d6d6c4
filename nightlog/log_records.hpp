// Reading somni.out: every line is classified as one of the six record kinds in its exact
// layout (a limits record's eight lines in order), or rejected with its line number and the
// reason. The layouts are the monitor's own: a line is taken apart into its numbers and then
// written again with the monitor's record formatters, and only a byte-identical line counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/settings.hpp"

namespace Nightlog {

enum class Record_Kind { Level, Button, Event, Limits, Purge, Close };

enum class Event_Kind { Alarm_Reset, Rem_Detected, Leds_On, Alarm_On, Leds_Off };

struct Clock {
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Seconds_Of_Day() const { return (Hour * 60 + Minute) * 60 + Second; }
  friend bool operator==(const Clock&, const Clock&) = default;
};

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

struct Bad_Line {
  std::size_t Line = 0;
  std::string Reason;
};

struct Log_Contents {
  std::vector<Record> Records;  // in file order
  std::vector<Bad_Line> Bad;    // in file order
  std::size_t Line_Count = 0;   // lines in the file, a last one without its line end included
};

// Reads the bytes of a log. Never fails: what is not a record is a bad line.
Log_Contents Read_Log(std::string_view Bytes);

struct [[nodiscard]] Load_Result {
  Log_Contents Contents;
  std::string Error;  // "FILE: what is wrong" when the file could not be read
};
Load_Result Load_Log(const std::string& Path);

// A name for each kind, as the tools print it.
std::string_view Kind_Name(Record_Kind Kind);
std::string_view Event_Text(Event_Kind Kind);

}  // namespace Nightlog
