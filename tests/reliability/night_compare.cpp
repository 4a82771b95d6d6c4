#include "tests/reliability/night_compare.hpp"

#include <optional>

#include "monitor/event_log.hpp"
#include "nightlog/log/log_records.hpp"

namespace Reliability {

namespace {

constexpr std::string_view Logged_Marker = "R ";
constexpr std::size_t Status_Tail = 3;  // ".hh": the status line shows hundredths, the log not
constexpr std::size_t Reading_And_Level = 6;
// After the last prompt of F3, on its line: the typed answer is not in the transcript.
constexpr std::string_view Limits_Updated = "Limits Updated";

// A line read as a log record, when it is one.
std::optional<Nightlog::Record> As_Record(const std::string& Line) {
  const Nightlog::Log_Contents Got = Nightlog::Read_Log(Line + "\r\n");
  if (!Got.Bad.empty() || Got.Records.size() != 1) return std::nullopt;
  return Got.Records.front();
}

// A status line marked as logged, as the level record it stands for.
std::optional<Nightlog::Record> Level_Of_Status(const std::string& Line) {
  const std::size_t Skip = Logged_Marker.size();
  if (!Line.starts_with(Logged_Marker) || Line.size() < Skip + Reading_And_Level + Status_Tail)
    return std::nullopt;
  const std::string Body = Line.substr(Skip, Line.size() - Skip - Status_Tail);
  return As_Record(Body.substr(0, Reading_And_Level) + " " + Body.substr(Reading_And_Level));
}

bool Same(const Nightlog::Record& Reported, const Nightlog::Record& Logged) {
  using Nightlog::Record_Kind;
  if (Reported.Kind != Logged.Kind) return false;
  switch (Reported.Kind) {
    case Record_Kind::Level: {
      // The status line reads the counter again after the append: it may be a second on.
      const int Apart = Logged.Counter_Seconds - Reported.Counter_Seconds;
      return Reported.Reading == Logged.Reading && Reported.Level == Logged.Level &&
             Reported.Time == Logged.Time && Apart >= -1 && Apart <= 1;
    }
    case Record_Kind::Button: return Reported.Mode == Logged.Mode && Reported.Time == Logged.Time;
    case Record_Kind::Event: return Reported.Event == Logged.Event && Reported.Time == Logged.Time;
    default: return true;  // the screen does not show these records' contents
  }
}

std::string Describe(const Nightlog::Record& R) {
  return std::string(Nightlog::Kind_Name(R.Kind)) + " record of " + std::to_string(R.Time.Hour) +
         ":" + std::to_string(R.Time.Minute) + ":" + std::to_string(R.Time.Second);
}

}  // namespace

bool Is_Telling(std::string_view Line) {
  return Line.starts_with("#") || Line.starts_with(Logged_Marker) ||
         Line == Monitor::Append_Failed || Line == "Output File Purged" ||
         Line.ends_with(Limits_Updated) || Line == "File Closed";
}

void Screen_Lines::Add(std::string Line) {
  if (!Line.empty() && Line.back() == '\r') Line.pop_back();
  std::size_t Feeds = 0;
  while (Feeds < Line.size() && Line[Feeds] == '\f') ++Feeds;
  Line.erase(0, Feeds);
  if (Is_Telling(Line)) Lines_.push_back(std::move(Line));
  else if (Lines_.empty() || !Lines_.back().empty()) Lines_.emplace_back();
}

std::vector<std::string> Read_Screen_Lines(std::istream& In) {
  Screen_Lines Kept;
  for (std::string Line; std::getline(In, Line);) Kept.Add(std::move(Line));
  return Kept.Lines();
}

Comparison Compare_Screen_And_Log(const std::vector<std::string>& Lines, std::string_view Log) {
  Comparison Result;
  const auto Failed = [&](std::size_t I) { return Lines[I] == Monitor::Append_Failed; };
  std::vector<bool> Taken(Lines.size(), false);  // failure messages that belong to a press
  std::vector<Nightlog::Record> Reported;
  // Where in Reported a failure of no record shown came: a purge's.
  std::vector<std::size_t> Failed_Purges;
  // A failure message that the next line claims: a level record's status line, an event's copy.
  const auto Told_By_Next = [&](std::size_t I) {
    if (I + 1 >= Lines.size()) return false;
    if (Level_Of_Status(Lines[I + 1])) return true;
    const auto Echo = As_Record(Lines[I + 1]);
    return Echo && Echo->Kind == Nightlog::Record_Kind::Event;
  };
  std::size_t Reported_All = 0;
  const auto Report = [&](Nightlog::Record R) {
    Reported.push_back(R);
    ++Reported_All;
  };
  for (std::size_t I = 0; I < Lines.size(); ++I) {
    const std::string& Line = Lines[I];
    const bool After_Failure = I > 0 && Failed(I - 1) && !Taken[I - 1];
    Nightlog::Record Placeholder;
    if (Line == "Output File Purged") {
      Reported.clear();
      Failed_Purges.clear();
      Placeholder.Kind = Nightlog::Record_Kind::Purge;
      Report(Placeholder);
    } else if (Line.ends_with(Limits_Updated)) {
      Placeholder.Kind = Nightlog::Record_Kind::Limits;
      Report(Placeholder);
    } else if (Line == "File Closed") {
      Placeholder.Kind = Nightlog::Record_Kind::Close;
      Report(Placeholder);
    } else if (const auto Level = Level_Of_Status(Line)) {
      if (!After_Failure) Report(*Level);
    } else if (Failed(I) && !Taken[I] && !Told_By_Next(I)) {
      // A failure of no record shown: a purge's (or the close record's, at the end).
      Failed_Purges.push_back(Reported.size());
    } else if (const auto Echo = As_Record(Line)) {
      if (Echo->Kind == Nightlog::Record_Kind::Button) {
        const bool Press_Failed = I + 1 < Lines.size() && Failed(I + 1);
        if (Press_Failed) Taken[I + 1] = true;
        else Report(*Echo);
      } else if (Echo->Kind == Nightlog::Record_Kind::Event && !After_Failure) {
        Report(*Echo);
      }
    }
  }

  const Nightlog::Log_Contents Contents = Nightlog::Read_Log(Log);
  const std::vector<Nightlog::Record>& Logged = Contents.Records;
  std::size_t Shown = 0;
  const auto Show = [&](const std::string& What) {
    if (Shown++ < 10) Result.Notes.push_back(What);
  };
  // The reported records from From on against the log: what is lost and what is extra.
  struct Difference {
    std::size_t Lost = 0;
    std::size_t Extra = 0;
  };
  const auto Compare_From = [&](std::size_t From, bool Note) {
    Difference Got;
    std::size_t R = From, L = 0;
    while (R < Reported.size() || L < Logged.size()) {
      if (R < Reported.size() && L < Logged.size() && Same(Reported[R], Logged[L])) {
        ++R;
        ++L;
        continue;
      }
      // A log record the screen did not report, when the reported one comes later in the log.
      std::size_t Later = L;
      while (Later < Logged.size() && (R >= Reported.size() || !Same(Reported[R], Logged[Later]))) ++Later;
      if (R < Reported.size() && Later == Logged.size()) {
        if (Note) Show("lost: the " + Describe(Reported[R]) + ", reported written");
        ++Got.Lost;
        ++R;
      } else {
        if (Note)
          Show("extra: the " + Describe(Logged[L]) + " at line " + std::to_string(Logged[L].Line) +
               ", not reported written");
        ++Got.Extra;
        ++L;
      }
    }
    return Got;
  };
  // A purge that failed may have emptied the log before its record failed: the log then holds
  // what was reported after it.
  Difference Got = Compare_From(0, false);
  for (const std::size_t From : Failed_Purges) {
    if (Got.Lost + Got.Extra == 0) break;
    Got = Compare_From(From, false);
  }
  if (Got.Lost + Got.Extra != 0) Got = Compare_From(0, true);
  const std::size_t Lost = Got.Lost, Extra = Got.Extra;
  for (const auto& Bad : Contents.Bad) Show("bad line " + std::to_string(Bad.Line) + ": " + Bad.Reason());
  Result.Reported = Reported_All;
  Result.Since_Purge = Reported.size();
  Result.Logged = Logged.size();
  Result.Lost = Lost;
  Result.Extra = Extra;
  Result.Bad = Contents.Bad.size();
  return Result;
}

}  // namespace Reliability
