/*
 * Cuts a log into nights, each ended by its close record, and works out from a night's records its
 * LED and alarm periods, its settings over time and its summary. Times are seconds on a line that
 * runs on past midnight, so they can be compared and subtracted. The splitter holds a night's
 * records in memory, or past a byte limit only their place in the file; the walks hide that
 * difference by reading the file again. The makers take the walked records one by one in file
 * order, and those that have a Finish need it called last to end what is still open.
 */
#include "nightlog/log/nights.hpp"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <deque>

#include "monitor/setting_table.hpp"
#include "nightlog/log/whole_file.hpp"

namespace Nightlog {

namespace {

constexpr long Day = 24L * 3600;
// A clock reading more than this far behind the last time is taken as past midnight, a smaller
// step back as the same day.
constexpr long Half_Day = Day / 2;

}  // namespace

// The earlier of the first level record and the first other record, because the two can be held
// apart and either may come first. A night without records starts at 0.
long Night::Start() const {
  if (In_File) {
    long At = In_File->First_Other_At.value_or(0);
    if (In_File->First_Level_At && (!In_File->First_Other_At || *In_File->First_Level_At < At))
      At = *In_File->First_Level_At;
    return At;
  }
  long At = Records.empty() ? 0 : Records.front().At;
  if (!Levels.empty() && (Records.empty() || Levels.front().At < At)) At = Levels.front().At;
  return At;
}

// The counterpart of Start: the later of the last level record and the last other one, or 0
// without records.
long Night::End() const {
  if (In_File) {
    long At = In_File->First_Other_At ? In_File->Last_Other_At : 0;
    if (In_File->First_Level_At && (!In_File->First_Other_At || In_File->Last_Level_At > At))
      At = In_File->Last_Level_At;
    return At;
  }
  long At = Records.empty() ? 0 : Records.back().At;
  if (!Levels.empty() && (Records.empty() || Levels.back().At > At)) At = Levels.back().At;
  return At;
}

bool Night::Begins_With_Purge() const {
  if (In_File) return In_File->First_Is_Purge;
  return !Records.empty() && Records.front().Value.Kind == Record_Kind::Purge;
}

// Places a record on the night's line of time; records must come in file order, since each result
// depends on the last. After 23:59:50 (86390), a record at 00:00:05 gives 5, which is below 86390
// - 43200, so a day is added and it lands on 86405.
long Night_Clock::At_Of(const Record& R) {
  // A purge has no clock time and takes the latest time so far, or 0 when no timed record came
  // before it.
  if (!R.Has_Time()) return Last_At_ < 0 ? 0 : Last_At_;
  long At = R.Time.Seconds_Of_Day() + Day_Offset_;
  if (Last_At_ >= 0 && At < Last_At_ - Half_Day) {
    Day_Offset_ += Day;
    At += Day;
  }
  // The maximum keeps a small step back of the clock from lowering the mark that the midnight test
  // compares with.
  Last_At_ = std::max(Last_At_, At);
  return At;
}

// A night's records read again from its file, a piece at a time: those of one side (the level
// records, or all the others) placed on the line of time as they were when first read.
class Record_Walk::Reading final : public Log_Reader::Sink {
 public:
  // A file that can't be opened or positioned makes the walk end at once, with the reason left in
  // Where.Error. Where is held by reference and must outlive this object.
  Reading(const Night_In_File& Where, bool Levels)
      : Where_(Where), Levels_(Levels), File_(nullptr, std::fclose), Left_(Where.Until - Where.From) {
    Base::Result<Input_File> In = Open_Input_File(Where.Path);
    if (!In.Ok()) {
      Fail(In.Error());
      return;
    }
    File_ = std::move(In).Value();
    if (::fseeko(File_.get(), static_cast<off_t>(Where.From), SEEK_SET) != 0) Fail(Where.Path + ": read error");
  }

  // Gives the next record of the wanted side, or null at the end. The pointer refers to Current_,
  // so the following call overwrites what it points to. Records already queued are still given out
  // after the reading has ended or failed.
  const Timed_Record* Next() {
    while (Ready_.empty() && !Ended_) More();
    if (Ready_.empty()) return nullptr;
    Current_ = Ready_.front();
    Ready_.pop_front();
    return &Current_;
  }

  void Take(const Record& R) override {
    // The clock has to see the records of both sides, before the other side is dropped below: a
    // midnight passed by a level record also moves the records after it.
    Timed_Record T{R, Clock_.At_Of(R)};
    T.Value.Line += Where_.Lines_Before;
    if ((R.Kind == Record_Kind::Level) != Levels_) return;
    // A purge before the night's first timed record (of those kept with it) took the first time.
    if (!R.Has_Time() && !Timed_Seen_ && Where_.First_Timed_At) T.At = *Where_.First_Timed_At;
    Timed_Seen_ = Timed_Seen_ || R.Has_Time();
    Ready_.push_back(T);
  }
  void Take(const Bad_Line&) override {}

 private:
  // Keeps the first error. Next returns null here as at a normal end, so Where_.Error alone tells
  // the two apart.
  void Fail(const std::string& Why) {
    if (Where_.Error.empty()) Where_.Error = Why;
    Ended_ = true;
  }

  // Feeds the reader one piece of at most 65536 bytes, which may complete no record or many. Left_
  // limits the read to the night's own range, so nothing of the next night gets in.
  void More() {
    if (Ended_) return;
    if (Left_ == 0) {
      // Needed for a last line without a line feed, which the reader holds back until it is told
      // that the input is over.
      Reader_.Finish();
      Ended_ = true;
      return;
    }
    const std::size_t Want = static_cast<std::size_t>(std::min<std::uint64_t>(Left_, Buffer_.size()));
    const std::size_t Got = std::fread(Buffer_.data(), 1, Want, File_.get());
    Reader_.Feed({Buffer_.data(), Got});
    Left_ -= Got;
    // The range was measured when the log was first read, so fewer bytes now mean a shortened file
    // or a failed read. What did arrive is still completed before the error is noted.
    if (Got < Want) {
      Reader_.Finish();
      Fail(Where_.Path + ": the log was cut short while it was read");
    }
  }

  const Night_In_File& Where_;
  bool Levels_;
  Input_File File_;
  std::uint64_t Left_;
  Log_Reader Reader_{*this};
  Night_Clock Clock_;
  std::deque<Timed_Record> Ready_;
  Timed_Record Current_;
  std::vector<char> Buffer_ = std::vector<char>(1 << 16);
  bool Ended_ = false;
  bool Timed_Seen_ = false;
};

// A night in a file gives its non-level records here. Records are let go only when levels are held
// apart, so a walk over memory gives the same ones for such a night.
Record_Walk::Record_Walk(const Night& Of) : Of_(Of) {
  if (Of.In_File) Reading_ = std::make_unique<Reading>(*Of.In_File, false);
}

// Defined here because deleting Reading needs its complete type, which only this file has.
Record_Walk::~Record_Walk() = default;

const Timed_Record* Record_Walk::Next() {
  if (Reading_) return Reading_->Next();
  return Next_ < Of_.Records.size() ? &Of_.Records[Next_++] : nullptr;
}

Level_Point_Walk::Level_Point_Walk(const Night& Of) : Of_(Of) {
  if (Of.In_File) Reading_ = std::make_unique<Record_Walk::Reading>(*Of.In_File, true);
}

Level_Point_Walk::~Level_Point_Walk() = default;

// Gives the next level with its time, or null at the end. For a night in a file the point is built
// in Current_ and overwritten by the next call.
const Level_Point* Level_Point_Walk::Next() {
  if (!Reading_) return Next_ < Of_.Levels.size() ? &Of_.Levels[Next_++] : nullptr;
  const Timed_Record* T = Reading_->Next();
  if (T == nullptr) return nullptr;
  Current_ = {static_cast<std::int32_t>(T->At), static_cast<std::int16_t>(T->Value.Level)};
  return &Current_;
}

// Returns the night being read, starting one if none is open; a bad line can start a night as well
// as a record. The fresh clock makes the night's times count from the midnight before its first
// timed record.
Night& Night_Splitter::Open(std::size_t Line) {
  if (!Current_) {
    Current_.emplace();
    Current_->Number = ++Nights_Read_;
    Current_->First_Line = Line;
    Clock_ = {};
  }
  return *Current_;
}

void Night_Splitter::Take(const Bad_Line& Bad) {
  // Kept up to date for bad lines too, because Hand_On takes it as the end of the night's bytes
  // and the start of the next night's.
  if (Reader_ != nullptr) Line_End_ = Reader_->Line_End_Offset();
  Night& N = Open(Bad.Line);
  // The count goes on past the listed lines, so Bad_Count can be larger than Bad.size().
  if (++N.Bad_Count <= Bad_Lines_Listed) N.Bad.push_back(Bad);
  N.Last_Line = std::max(N.Last_Line, Bad.Line);
}

void Night_Splitter::Take(const Record& R) {
  if (Reader_ != nullptr) Line_End_ = Reader_->Line_End_Offset();
  Night& N = Open(R.Line);
  Timed_Record T{R, Clock_.At_Of(R)};
  if (R.Has_Time() && !First_Timed_At_) First_Timed_At_ = T.At;
  N.Last_Line = std::max(N.Last_Line, R.Kind == Record_Kind::Limits ? R.Line + 7 : R.Line);
  // Asked before the record is stored, so that the vector doesn't grow first. Once the records are
  // let go, this record and the later ones of the night are just counted.
  if (!In_File_ && Would_Hold_Too_Much(N, R)) Let_Go_Of_Records(N);
  if (In_File_) {
    Count_In_File(T);
  } else if (Levels_Apart_ && R.Kind == Record_Kind::Level) {
    N.Levels.push_back({static_cast<std::int32_t>(T.At), static_cast<std::int16_t>(R.Level)});
  } else {
    N.Records.push_back(T);
  }
  if (R.Kind == Record_Kind::Close) {
    N.Closed = true;
    // Comes after the record is stored, so the close record belongs to the night it ends.
    Hand_On();
  }
}

// True when holding R too would grow the night's records past the bytes allowed (a vector
// that is full grows to twice its size).
bool Night_Splitter::Would_Hold_Too_Much(const Night& N, const Record& R) const {
  // Records may be let go only if they can be read again, which takes a path and byte offsets from
  // a reader.
  if (!Levels_Apart_ || Reader_ == nullptr || File_Path_.empty()) return false;
  const std::size_t Levels = N.Levels.capacity() * sizeof(Level_Point);
  const std::size_t Others = N.Records.capacity() * sizeof(Timed_Record);
  if (R.Kind == Record_Kind::Level) {
    if (N.Levels.size() < N.Levels.capacity()) return false;
    // Capacity counts, not size, as that is the memory taken. A full vector of 1000 points is
    // reckoned at 2000 after growing, added to what the other vector holds; the 1 covers an empty
    // vector, where doubling gives 0.
    return Others + std::max<std::size_t>(1, 2 * N.Levels.capacity()) * sizeof(Level_Point) > Held_Bytes_;
  }
  if (N.Records.size() < N.Records.capacity()) return false;
  return Levels + std::max<std::size_t>(1, 2 * N.Records.capacity()) * sizeof(Timed_Record) > Held_Bytes_;
}

// Keeps of a night's records only where they lie in the file and the times that its start and
// end are made of.
void Night_Splitter::Let_Go_Of_Records(Night& N) {
  In_File_ = std::make_shared<Night_In_File>();
  In_File_->Path = File_Path_;
  In_File_->From = Night_From_;
  In_File_->Lines_Before = Lines_Before_;
  // The records held so far are replayed into the first and last times. Levels and others are
  // tracked apart, so it does no harm that the two vectors are replayed one after the other.
  for (const Timed_Record& T : N.Records) Count_In_File(T);
  // A level point has no record of its own; a bare one of the level kind is enough, since only
  // kind and time are looked at.
  Record Level;
  Level.Kind = Record_Kind::Level;
  for (const Level_Point& L : N.Levels) Count_In_File({Level, L.At});
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<Timed_Record>().swap(N.Records);
  std::vector<Level_Point>().swap(N.Levels);
}

void Night_Splitter::Count_In_File(const Timed_Record& T) {
  Night_In_File& F = *In_File_;
  if (T.Value.Kind == Record_Kind::Level) {
    if (!F.First_Level_At) F.First_Level_At = T.At;
    F.Last_Level_At = T.At;
    return;
  }
  if (!F.First_Other_At) {
    F.First_Other_At = T.At;
    F.First_Is_Purge = T.Value.Kind == Record_Kind::Purge;
  }
  F.Last_Other_At = T.At;
}

// Hands on a last night that has no close record. Call it after the last line has been taken; with
// no night open it does nothing.
void Night_Splitter::Finish() {
  if (Current_) Hand_On();
}

void Night_Splitter::Hand_On() {
  Night& N = *Current_;
  // A purge before the first timed record takes the time of the first one that has a time.
  if (First_Timed_At_) {
    // Such purges were placed at 0. With a purge followed by a level at 23:10:00, the purge moves
    // from 0 to 83400; left at 0, it would make the night start at midnight. The first timed
    // record may be a level held apart.
    for (Timed_Record& T : N.Records) {
      if (T.Value.Has_Time()) break;
      T.At = *First_Timed_At_;
    }
  }
  if (In_File_) {
    In_File_->First_Timed_At = First_Timed_At_;
    // A first record that is a purge took the first time. (Were every record but the level
    // records such a purge, the last of them would too: that comes before the last level
    // record, which ends the night all the same.)
    if (First_Timed_At_ && In_File_->First_Other_At && In_File_->First_Is_Purge)
      In_File_->First_Other_At = *First_Timed_At_;
    In_File_->Until = Line_End_;
    N.In_File = std::move(In_File_);
    // With In_File_ empty, the next night starts out held in memory again.
    In_File_.reset();
  }
  // The next night begins on the line after this one's last (its close record).
  Night_From_ = Line_End_;
  Lines_Before_ = N.Last_Line;
  // The callback may move the night away, as the one in Split_Nights does, so what the next night
  // needs from it is taken before the call.
  On_Night_(N);
  Current_.reset();
  First_Timed_At_.reset();
}

// No reader feeds this splitter, so its nights keep their records in memory whatever their size.
std::vector<Night> Split_Nights(const Log_Contents& Log) {
  std::vector<Night> Nights;
  Night_Splitter Splitter([&](Night& N) { Nights.push_back(std::move(N)); });
  // The records and the bad lines again in line order.
  std::size_t Next_Bad = 0;
  for (const Record& R : Log.Records) {
    while (Next_Bad < Log.Bad.size() && Log.Bad[Next_Bad].Line < R.Line)
      Splitter.Take(Log.Bad[Next_Bad++]);
    Splitter.Take(R);
  }
  while (Next_Bad < Log.Bad.size()) Splitter.Take(Log.Bad[Next_Bad++]);
  Splitter.Finish();
  return Nights;
}

// Keeps at most one period open at a time. The end of the night is noted now, because it may come
// from a level record, later than the last record passed to Take.
Period_Maker::Period_Maker(const Night& Of) : End_(Of.End()) {
  // Every run starts with the LEDs on by hand (Mode_Manual) until the first press.
  // A night that begins with a purge lost its start: what the LEDs did before is unknown.
  if (!Of.Begins_With_Purge()) Open_ = Period{Period_Kind::Manual, Of.Start(), Of.Start(), false};
}

// Ends the open period at At and returns it, or nothing if none was open.
std::optional<Period> Period_Maker::Close_Open(long At, bool By_Press) {
  std::optional<Period> Closed;
  if (!Open_) return Closed;
  Open_->Until = At;
  Open_->Ended_By_Press = By_Press;
  // A first press that is the night's first record leaves an empty manual period: dropped.
  if (!(Open_->Kind == Period_Kind::Manual && Open_->Until <= Open_->From)) Closed = Open_;
  Open_.reset();
  return Closed;
}

// Returns the period that this record ended, if any. Closing comes before opening, so one record
// can do both: an alarm that starts during a flash ends the flash and opens the alarm.
std::optional<Period> Period_Maker::Take(const Timed_Record& T) {
  const Record& R = T.Value;
  std::optional<Period> Closed;
  if (R.Kind == Record_Kind::Button) {
    Closed = Close_Open(T.At, true);
    // Mode is the one before the press, so a press while watching turns the LEDs on. In the other
    // modes a press only ends what is open: a flash from 100 with a press at 130 gives 100 to 130,
    // ended by press.
    if (R.Mode == Monitor::Mode_Watch) Open_ = Period{Period_Kind::Manual, T.At, T.At, false};
  } else if (R.Kind == Record_Kind::Event) {
    if (R.Event == Event_Kind::Leds_On) {
      Closed = Close_Open(T.At, false);
      Open_ = Period{Period_Kind::Flash, T.At, T.At, false};
    } else if (R.Event == Event_Kind::Alarm_On) {
      Closed = Close_Open(T.At, false);
      Open_ = Period{Period_Kind::Alarm, T.At, T.At, false};
    } else if (R.Event == Event_Kind::Leds_Off) {
      Closed = Close_Open(T.At, false);
    }
  }
  return Closed;
}

// A period still open runs to the end of the night and doesn't count as ended by a press.
std::optional<Period> Period_Maker::Finish() { return Close_Open(End_, false); }

std::optional<Period> Period_Walk::Next() {
  while (!Done_) {
    const Timed_Record* T = Records_.Next();
    if (T == nullptr) {
      // Set before the last period is returned, so that the next call gives nothing instead of
      // finishing twice.
      Done_ = true;
      return Maker_.Finish();
    }
    if (std::optional<Period> P = Maker_.Take(*T)) return P;
  }
  return std::nullopt;
}

std::vector<Period> Periods_Of(const Night& Of) {
  std::vector<Period> Periods;
  Period_Walk Walk(Of);
  while (const std::optional<Period> P = Walk.Next()) Periods.push_back(*P);
  return Periods;
}

// The defaults, in force from the night's start, are the first entry. Changes is therefore never
// empty, and Take can rely on its last entry.
Settings_Maker::Settings_Maker(const Night& Of) {
  Settings_Change Start;
  Start.At = Of.Start();
  Monitor::Set_Defaults(Start.Values);
  Changes.push_back(Start);
}

// Adds an entry for each limits or purge record, even when the values are the same as before.
void Settings_Maker::Take(const Timed_Record& T) {
  const Record& R = T.Value;
  if (R.Kind != Record_Kind::Limits && R.Kind != Record_Kind::Purge) return;
  Settings_Change Change{T.At, R.Line, R.Values};
  // A purge record carries the first settings only: the rest stay as they were.
  if (R.Kind == Record_Kind::Purge)
    for (std::size_t I = Monitor::Purge_Record_Settings; I < Monitor::Setting_Count; ++I)
      Monitor::Setting_Table[I].Store(Change.Values,
                                      Monitor::Setting_Table[I].Value(Changes.back().Values));
  // Must follow the loop above, which reads the previous settings from Changes.back().
  Changes.push_back(Change);
}

std::vector<Settings_Change> Settings_Of(const Night& Of) {
  Settings_Maker Maker(Of);
  Record_Walk Walk(Of);
  while (const Timed_Record* T = Walk.Next()) Maker.Take(*T);
  // Changes is a member, not a local variable, so without the move it would be copied.
  return std::move(Maker.Changes);
}

// Sorts a press by the mode it was made in; a mode not named here counts as going back to
// watching.
Press_Kind Press_Kind_Of(int Mode) {
  switch (Mode) {
    case Monitor::Mode_Flash: return Press_Kind::Answered_Cue;
    case Monitor::Mode_Alarm: return Press_Kind::Stopped_Alarm;
    case Monitor::Mode_Watch: return Press_Kind::Leds_By_Hand;
    default: return Press_Kind::Back_To_Watching;
  }
}

std::string_view Press_Kind_Name(Press_Kind Kind) {
  switch (Kind) {
    case Press_Kind::Answered_Cue: return "answering a cue";
    case Press_Kind::Stopped_Alarm: return "stopping the alarm";
    case Press_Kind::Leds_By_Hand: return "LEDs on by hand";
    case Press_Kind::Back_To_Watching: return "back to watching";
  }
  // Reached only with a value outside the enum, as the switch covers its names.
  return {};
}

Summary_Maker::Summary_Maker(const Night& Of) : Settings_(Of), Periods_(Of) {
  S_.Start = Of.Start();
  S_.End = Of.End();
  S_.Closed = Of.Closed;
  S_.Bad = Of.Bad;
  S_.Bad_Count = Of.Bad_Count;
  // Starts as the whole length of the night; Take_Period then subtracts the manual periods. A
  // night from 83400 to 108600 with 300 seconds of manual light gives 25200 - 300 = 24900.
  S_.Watched = S_.End - S_.Start;
}

void Summary_Maker::Take(const Timed_Record& T) {
  Settings_.Take(T);
  // A period is counted when it ends, not when it starts, so the one still open is left for
  // Finish.
  if (std::optional<Period> P = Periods_.Take(T)) Take_Period(*P);
  const Record& R = T.Value;
  if (R.Kind == Record_Kind::Button) {
    ++S_.Presses;
    ++S_.Presses_By_Kind[static_cast<std::size_t>(Press_Kind_Of(R.Mode))];
  }
  if (R.Kind == Record_Kind::Purge) ++S_.Purges;
  if (R.Kind != Record_Kind::Event) return;
  if (R.Event == Event_Kind::Rem_Detected) ++S_.Detections;
  if (R.Event == Event_Kind::Leds_On) ++S_.Cues;
  if (R.Event == Event_Kind::Alarm_On) ++S_.Alarms;
}

void Summary_Maker::Take_Period(const Period& P) {
  if (P.Kind == Period_Kind::Manual) S_.Watched -= P.Until - P.From;
  if (P.Kind != Period_Kind::Alarm) return;
  // The time until the press is kept only for alarms that a press ended; one ended by another
  // record or by the end of the night counts as unstopped.
  if (P.Ended_By_Press)
    S_.Alarm_To_Press.push_back(P.Until - P.From);
  else
    ++S_.Alarms_Unstopped;
}

// Moves the results out, so it can be called only on a maker that is given up.
Night_Summary Summary_Maker::Finish() && {
  // Has to come before the summary is moved out: the last period can still change the watched time
  // and the alarm figures.
  if (std::optional<Period> P = Periods_.Finish()) Take_Period(*P);
  Night_Summary S = std::move(S_);
  S.Settings = std::move(Settings_.Changes);
  if (!S.Alarm_To_Press.empty()) {
    // A copy is sorted, so that Alarm_To_Press stays in the order of the night. Waits of 4, 10 and
    // 30 have the median 10; with 50 added it is (10 + 30) / 2 = 20.
    std::vector<long> Sorted = S.Alarm_To_Press;
    std::sort(Sorted.begin(), Sorted.end());
    const std::size_t Mid = Sorted.size() / 2;
    S.Median_Alarm_To_Press = Sorted.size() % 2 == 1
                                  ? static_cast<double>(Sorted[Mid])
                                  : (static_cast<double>(Sorted[Mid - 1]) +
                                     static_cast<double>(Sorted[Mid])) / 2.0;
    S.Longest_Alarm_To_Press = Sorted.back();
  }
  return S;
}

Night_Summary Summarise(const Night& Of) {
  Summary_Maker Maker(Of);
  Record_Walk Walk(Of);
  while (const Timed_Record* T = Walk.Next()) Maker.Take(*T);
  return std::move(Maker).Finish();
}

// Puts a clock time on the line of a night that starts at Night_Start. For a start at 23:10:00
// (83400), 01:30:00 gives 5400, more than half a day before it, so it becomes 91800; 23:00:00
// stays at 82800, just before the start.
long Clock_On_Night(const Clock& Time, long Night_Start) {
  long At = Night_Start / Day * Day + Time.Seconds_Of_Day();
  if (At < Night_Start - Half_Day) At += Day;
  return At;
}

std::string Clock_Text(long At) {
  // The second remainder brings times below 0 into the day: -60 becomes 86340, shown as 23:59:00.
  const long Of_Day = ((At % Day) + Day) % Day;
  char Text[16];
  std::snprintf(Text, sizeof Text, "%02ld:%02ld:%02ld", Of_Day / 3600, Of_Day / 60 % 60,
                Of_Day % 60);
  return Text;
}

// Unlike a clock time, the hours don't wrap at a day: 91800 seconds give 25:30:00.
std::string Length_Text(long Seconds) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%ld:%02ld:%02ld", Seconds / 3600, Seconds / 60 % 60,
                Seconds % 60);
  return Text;
}

// The values follow the order of the setting table, as the names in Setting_Names_Text do, so the
// two line up column by column.
std::string Settings_Text(const Monitor::Settings& V) {
  std::string Text;
  for (const Monitor::Setting_Row& Row : Monitor::Setting_Table)
    Text += (Text.empty() ? "" : " ") + std::to_string(Row.Value(V));
  return Text;
}

std::string Setting_Names_Text(std::string_view Separator) {
  std::string Text;
  for (const Monitor::Setting_Row& Row : Monitor::Setting_Table)
    Text += (Text.empty() ? "" : std::string(Separator)) + std::string(Row.Name);
  return Text;
}

}  // namespace Nightlog
