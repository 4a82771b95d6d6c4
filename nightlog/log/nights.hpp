// The nights of a log and what happened in each. One run of the monitor is one night: it ends
// with its close record. A log collects the nights of successive runs; a night cut short by a
// power cut has no close record and ends at its last record (the next run appends after it).
//
// Times: every record's clock time is turned into seconds on one line of time for the night,
// counted from midnight before the night's first record, so that a night across midnight keeps
// going up (0:10 after 23:50 is 24:10). A button record carries the time of the last clock read
// before the press, which may lie a little before the record ahead of it; only a step back of
// more than twelve hours is taken as midnight.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nightlog/log/log_records.hpp"

namespace Nightlog {

struct Timed_Record {
  Record Value;
  long At = 0;  // seconds from midnight before the night began; a purge takes the last time
};

// A level record kept small, as the report keeps them: the bulk of a night's records.
struct Level_Point {
  std::int32_t At = 0;  // on the night's line of time
  std::int16_t Level = 0;
  friend bool operator==(const Level_Point&, const Level_Point&) = default;
};

// Where the records of a night that does not hold them lie in its log file (see Night_Splitter),
// and what the night's start and end need of them. They are read again from there each time
// they are walked.
struct Night_In_File {
  std::string Path;
  std::uint64_t From = 0;  // the bytes of the night's lines: its first line's first byte
  std::uint64_t Until = 0;  // and the byte after its last line
  std::size_t Lines_Before = 0;  // the lines of the file before From
  std::optional<long> First_Timed_At;  // which a purge before the first timed record takes
  // The first and last record that is not a level record, and the first and last level record.
  std::optional<long> First_Other_At;
  long Last_Other_At = 0;
  bool First_Is_Purge = false;
  std::optional<long> First_Level_At;
  long Last_Level_At = 0;
  // Set when a walk could not read the records again (the file gone or cut short meanwhile).
  mutable std::string Error;
};

struct Night {
  std::size_t Number = 0;      // 1-based, in file order
  std::size_t First_Line = 0;  // the first and last line numbers in the file
  std::size_t Last_Line = 0;
  std::vector<Timed_Record> Records;
  std::vector<Level_Point> Levels;  // the level records, when the splitter keeps them apart
  std::vector<Bad_Line> Bad;  // the unreadable lines between its first and last line (listed)
  std::size_t Bad_Count = 0;  // all of them; past Bad_Lines_Listed they are only counted
  bool Closed = false;        // ends with a close record
  // Set for a night whose records are not held: Records and Levels are empty, and a walk
  // (Record_Walk, Level_Point_Walk) reads them again from the file, the level records apart.
  std::shared_ptr<const Night_In_File> In_File;
  long Start() const;
  long End() const;
  bool Empty() const { return Records.empty() && Levels.empty() && !In_File; }
  bool Begins_With_Purge() const;
  // What went wrong reading a night's records again, "" when nothing did.
  std::string Read_Error() const { return In_File ? In_File->Error : std::string(); }
};

// Places a night's records on its line of time, one after the other (see the top of this file).
class Night_Clock {
 public:
  // The record's time; a record with no time (a purge) takes the last time placed, or 0.
  long At_Of(const Record& R);

 private:
  long Day_Offset_ = 0;
  long Last_At_ = -1;
};

// The records of a night in order, as Night::Records holds them (a night in its file gives
// every record but the level records): each call to Next gives the next, nullptr after the
// last. A night of millions of records is walked with no more memory than a small one.
class Record_Walk {
 public:
  explicit Record_Walk(const Night& Of);
  ~Record_Walk();
  Record_Walk(const Record_Walk&) = delete;
  Record_Walk& operator=(const Record_Walk&) = delete;
  const Timed_Record* Next();

  class Reading;  // the records read again from the file

 private:
  const Night& Of_;
  std::size_t Next_ = 0;
  std::unique_ptr<Reading> Reading_;
};

// The same for the level records kept apart (Night::Levels, or the file's level records).
class Level_Point_Walk {
 public:
  explicit Level_Point_Walk(const Night& Of);
  ~Level_Point_Walk();
  Level_Point_Walk(const Level_Point_Walk&) = delete;
  Level_Point_Walk& operator=(const Level_Point_Walk&) = delete;
  const Level_Point* Next();

 private:
  const Night& Of_;
  std::size_t Next_ = 0;
  std::unique_ptr<Record_Walk::Reading> Reading_;
  Level_Point Current_;
};

// Splits a log into nights. Bad lines go to the night that they fall in (a bad line after the
// last close record starts the next night, or is the whole of it).
std::vector<Night> Split_Nights(const Log_Contents& Log);

// The same, night by night as a log is read: each night is handed on as soon as its close
// record (or, for the last, the end of the log) is read, so that only one night is held.
//
// With Levels_Apart the level records go to Night::Levels (8 bytes each) instead of Records, so
// that a night of many level records takes a tenth of the memory.
//
// Given the path of the file that the Log_Reader feeding it reads (Levels_Apart too), a night
// whose records would take more than Held_Bytes keeps none of them: it keeps where they lie in
// the file (Night::In_File), and every walk reads them again, so that a night of any size
// takes the same memory. (The default holds a night of 100 MB of level records, 8 bytes each,
// or some 260,000 other records, 80 bytes each.)
inline constexpr std::size_t Default_Held_Bytes = std::size_t{36} << 20;
class Night_Splitter final : public Log_Reader::Sink {
 public:
  using Handler = std::function<void(Night&)>;
  explicit Night_Splitter(Handler On_Night, bool Levels_Apart = false, std::string File_Path = {},
                          std::size_t Held_Bytes = Default_Held_Bytes)
      : On_Night_(std::move(On_Night)),
        Levels_Apart_(Levels_Apart),
        File_Path_(std::move(File_Path)),
        Held_Bytes_(Held_Bytes) {}
  void Take(const Record& R) override;
  void Take(const Bad_Line& Bad) override;
  // The reader is asked where each line ends only while it hands a line on.
  void Fed_By(const Log_Reader& Reader) override { Reader_ = &Reader; }
  // The end of the log: the night still open, if any, is handed on.
  void Finish();
  std::size_t Nights_Read() const { return Nights_Read_; }

 private:
  Night& Open(std::size_t Line);
  void Hand_On();
  bool Would_Hold_Too_Much(const Night& N, const Record& R) const;
  void Let_Go_Of_Records(Night& N);
  void Count_In_File(const Timed_Record& T);
  Handler On_Night_;
  bool Levels_Apart_ = false;
  std::string File_Path_;
  std::size_t Held_Bytes_ = Default_Held_Bytes;
  const Log_Reader* Reader_ = nullptr;
  std::optional<Night> Current_;
  std::shared_ptr<Night_In_File> In_File_;  // of the night being read, once it holds too many
  Night_Clock Clock_;
  std::uint64_t Line_End_ = 0;    // where the last line handed on ends in the file
  std::uint64_t Night_From_ = 0;  // where the night being read begins in the file
  std::size_t Lines_Before_ = 0;
  std::optional<long> First_Timed_At_;  // of the night being read
  std::size_t Nights_Read_ = 0;
};

// What the goggles did when: the LEDs flashing after a detection, the alarm sounding, the LEDs
// on by hand, from the events and the button presses.
enum class Period_Kind { Flash, Alarm, Manual };
struct Period {
  Period_Kind Kind = Period_Kind::Flash;
  long From = 0;
  long Until = 0;
  bool Ended_By_Press = false;  // a button press ended it (not the cycle, not the night's end)
};
std::vector<Period> Periods_Of(const Night& Of);

// The periods made from a night's records handed in one at a time, in order: Take gives the
// period that a record ended, if any, Finish the one still open at the night's end.
class Period_Maker {
 public:
  explicit Period_Maker(const Night& Of);
  std::optional<Period> Take(const Timed_Record& T);
  std::optional<Period> Finish();

 private:
  std::optional<Period> Close_Open(long At, bool By_Press);
  long End_;
  std::optional<Period> Open_;
};

// The same one at a time, in the same order, as Next is called (nothing after the last).
class Period_Walk {
 public:
  explicit Period_Walk(const Night& Of) : Records_(Of), Maker_(Of) {}
  std::optional<Period> Next();

 private:
  Record_Walk Records_;
  Period_Maker Maker_;
  bool Done_ = false;
};

// The settings in force from a time on: the defaults at the night's start, then each limits
// record (all seven) and each purge record (the first five, the last two as they were).
struct Settings_Change {
  long At = 0;
  std::size_t Line = 0;  // 0: the defaults at the start
  Monitor::Settings Values;
};
std::vector<Settings_Change> Settings_Of(const Night& Of);

// The same from records handed in one at a time, in order.
class Settings_Maker {
 public:
  explicit Settings_Maker(const Night& Of);
  void Take(const Timed_Record& T);
  std::vector<Settings_Change> Changes;
};

// What a button press did, from the mode it was made in.
enum class Press_Kind { Answered_Cue, Stopped_Alarm, Leds_By_Hand, Back_To_Watching };
inline constexpr int Press_Kinds = 4;
Press_Kind Press_Kind_Of(int Mode);
std::string_view Press_Kind_Name(Press_Kind Kind);

struct Night_Summary {
  long Start = 0;
  long End = 0;
  int Detections = 0;
  int Cues = 0;    // flash periods started by a detection ("LEDs ON")
  int Alarms = 0;  // alarm tones ("Alarm On")
  int Presses = 0;
  std::array<int, Press_Kinds> Presses_By_Kind{};  // by Press_Kind
  long Watched = 0;  // seconds of the night not with the LEDs on by hand (and not before the
                     // first press, which every run starts with)
  int Purges = 0;
  std::vector<long> Alarm_To_Press;  // seconds from each alarm to the press that stopped it
  int Alarms_Unstopped = 0;          // alarms still sounding when the night ended
  std::optional<double> Median_Alarm_To_Press;
  std::optional<long> Longest_Alarm_To_Press;
  std::vector<Settings_Change> Settings;
  std::vector<Bad_Line> Bad;
  std::size_t Bad_Count = 0;
  bool Closed = false;
};
Night_Summary Summarise(const Night& Of);

// The same from records handed in one at a time, in order (Summarise walks the night once
// into one of these).
class Summary_Maker {
 public:
  explicit Summary_Maker(const Night& Of);
  void Take(const Timed_Record& T);
  Night_Summary Finish() &&;

 private:
  void Take_Period(const Period& P);
  Night_Summary S_;
  Settings_Maker Settings_;
  Period_Maker Periods_;
};

// A clock time on the line of time of a night that starts at Night_Start: the same day as the
// start, or the next when it lies more than twelve hours before it.
long Clock_On_Night(const Clock& Time, long Night_Start);

// "23:05:07" for a time on the night's line of time (wrapped back into the day).
std::string Clock_Text(long At);
// "7:05:03" for a length in seconds; "1:02:03:04" beyond a day is not needed: hours grow.
std::string Length_Text(long Seconds);
// The seven settings in entry order, one space apart.
std::string Settings_Text(const Monitor::Settings& Values);
// The settings' names in the same order, split by Separator.
std::string Setting_Names_Text(std::string_view Separator);

}  // namespace Nightlog
