// Compares what the screen of a simulated night said was written with the log the night left.
// The transcript tells each record's fate: an event's line comes after the failure message when
// its append failed, a button press's line before it; a level record shows as a status line
// marked R after the message or not; a limits record, a purge and the close record are written
// when "Limits Updated", "Output File Purged" and "File Closed" follow. A purge (F4) empties the
// log, so the records reported since the last purge that succeeded must be the log's records,
// in order: none missing (lost), none that the screen did not report (a record that failed but
// left itself or a part behind), and every line valid by the log reader.
//
// usage: reliability_night_check TRANSCRIPT LOG [NAME]
// Prints "RESULT night_check NAME reported=N logged=N lost=N extra=N bad=N" and the first few
// differences. Exit status 0 when nothing is lost, extra or bad; 1 otherwise; 2 on bad input.
#include <cstddef>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/event_log.hpp"
#include "nightlog/log/log_records.hpp"

namespace {

constexpr std::string_view Logged_Marker = "R ";
constexpr std::size_t Status_Tail = 3;  // ".hh": the status line shows hundredths, the log not
constexpr std::size_t Reading_And_Level = 6;
// After the last prompt of F3, on its line: the typed answer is not in the transcript.
constexpr std::string_view Limits_Updated = "Limits Updated";

std::optional<std::string> Read_Whole(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

// The transcript's lines that can tell of a record, without their CR LF and the form feeds of a
// clear. A run of other lines (the status lines of passes that logged nothing, the screens) is
// kept as one empty line, so that what was next to what stays so: a night's transcript is
// long, its records few.
std::vector<std::string> Screen_Lines(std::istream& In) {
  std::vector<std::string> Lines;
  for (std::string Line; std::getline(In, Line);) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    while (!Line.empty() && Line.front() == '\f') Line.erase(0, 1);
    const bool Telling = Line.starts_with("#") || Line.starts_with(Logged_Marker) ||
                         Line == Monitor::Append_Failed || Line == "Output File Purged" ||
                         Line.ends_with(Limits_Updated) || Line == "File Closed";
    if (Telling) Lines.push_back(Line);
    else if (Lines.empty() || !Lines.back().empty()) Lines.emplace_back();
  }
  return Lines;
}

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

int main(int Argc, char** Argv) {
  if (Argc < 3 || Argc > 4) {
    std::cerr << "usage: reliability_night_check TRANSCRIPT LOG [NAME]\n";
    return 2;
  }
  std::ifstream Transcript(Argv[1], std::ios::binary);
  if (!Transcript) {
    std::cerr << Argv[1] << ": cannot be read\n";
    return 2;
  }
  const std::string Name = Argc > 3 ? Argv[3] : "night";
  // The transcript first: it may be a pipe from the night still running. A log that is not
  // there holds nothing.
  const std::vector<std::string> Lines = Screen_Lines(Transcript);
  const std::string Log = Read_Whole(Argv[2]).value_or("");
  const auto Failed = [&](std::size_t I) { return Lines[I] == Monitor::Append_Failed; };
  std::vector<bool> Taken(Lines.size(), false);  // failure messages that belong to a press
  std::vector<Nightlog::Record> Reported;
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
  std::size_t Lost = 0, Extra = 0, R = 0, L = 0, Shown = 0;
  const auto Show = [&](const std::string& What) {
    if (Shown++ < 10) std::cout << Name << ": " << What << '\n';
  };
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
      Show("lost: the " + Describe(Reported[R]) + ", reported written");
      ++Lost;
      ++R;
    } else {
      Show("extra: the " + Describe(Logged[L]) + " at line " + std::to_string(Logged[L].Line) +
           ", not reported written");
      ++Extra;
      ++L;
    }
  }
  for (const auto& Bad : Contents.Bad) Show("bad line " + std::to_string(Bad.Line) + ": " + Bad.Reason());
  std::cout << "RESULT night_check " << Name << " reported=" << Reported_All
            << " since_purge=" << Reported.size() << " logged=" << Logged.size()
            << " lost=" << Lost << " extra=" << Extra << " bad=" << Contents.Bad.size() << '\n';
  return Lost + Extra + Contents.Bad.size() == 0 ? 0 : 1;
}
