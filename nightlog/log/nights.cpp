#include "nightlog/log/nights.hpp"

#include <algorithm>
#include <cstdio>

#include "monitor/setting_table.hpp"

namespace Nightlog {

namespace {

constexpr long Day = 24L * 3600;
constexpr long Half_Day = Day / 2;

}  // namespace

long Night::Start() const {
  long At = Records.empty() ? 0 : Records.front().At;
  if (!Levels.empty() && (Records.empty() || Levels.front().At < At)) At = Levels.front().At;
  return At;
}

long Night::End() const {
  long At = Records.empty() ? 0 : Records.back().At;
  if (!Levels.empty() && (Records.empty() || Levels.back().At > At)) At = Levels.back().At;
  return At;
}

Night& Night_Splitter::Open(std::size_t Line) {
  if (!Current_) {
    Current_.emplace();
    Current_->Number = ++Nights_Read_;
    Current_->First_Line = Line;
    Day_Offset_ = 0;
    Last_At_ = -1;
  }
  return *Current_;
}

void Night_Splitter::Take(const Bad_Line& Bad) {
  Night& N = Open(Bad.Line);
  if (++N.Bad_Count <= Bad_Lines_Listed) N.Bad.push_back(Bad);
  N.Last_Line = std::max(N.Last_Line, Bad.Line);
}

void Night_Splitter::Take(const Record& R) {
  Night& N = Open(R.Line);
  Timed_Record T{R, Last_At_ < 0 ? 0 : Last_At_};
  if (R.Has_Time()) {
    long At = R.Time.Seconds_Of_Day() + Day_Offset_;
    if (Last_At_ >= 0 && At < Last_At_ - Half_Day) {
      Day_Offset_ += Day;
      At += Day;
    }
    T.At = At;
    Last_At_ = std::max(Last_At_, At);
    if (!First_Timed_At_) First_Timed_At_ = At;
  }
  N.Last_Line = std::max(N.Last_Line, R.Kind == Record_Kind::Limits ? R.Line + 7 : R.Line);
  if (Levels_Apart_ && R.Kind == Record_Kind::Level) {
    N.Levels.push_back({static_cast<std::int32_t>(T.At), static_cast<std::int16_t>(R.Level)});
    return;
  }
  N.Records.push_back(T);
  if (R.Kind == Record_Kind::Close) {
    N.Closed = true;
    Hand_On();
  }
}

void Night_Splitter::Finish() {
  if (Current_) Hand_On();
}

void Night_Splitter::Hand_On() {
  Night& N = *Current_;
  // A purge before the first timed record takes the time of the first one that has a time.
  if (First_Timed_At_) {
    for (Timed_Record& T : N.Records) {
      if (T.Value.Has_Time()) break;
      T.At = *First_Timed_At_;
    }
  }
  On_Night_(N);
  Current_.reset();
  First_Timed_At_.reset();
}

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

std::vector<Period> Periods_Of(const Night& Of) {
  std::vector<Period> Periods;
  // Every run starts with the LEDs on by hand (Mode_Manual) until the first press.
  // A night that begins with a purge lost its start: what the LEDs did before is unknown.
  std::optional<Period> Open;
  if (Of.Records.empty() || Of.Records.front().Value.Kind != Record_Kind::Purge)
    Open = Period{Period_Kind::Manual, Of.Start(), Of.Start(), false};
  auto Close_Open = [&](long At, bool By_Press) {
    if (!Open) return;
    Open->Until = At;
    Open->Ended_By_Press = By_Press;
    Periods.push_back(*Open);
    Open.reset();
  };
  for (const Timed_Record& T : Of.Records) {
    const Record& R = T.Value;
    if (R.Kind == Record_Kind::Button) {
      if (R.Mode == Monitor::Mode_Watch) {
        Close_Open(T.At, true);
        Open = Period{Period_Kind::Manual, T.At, T.At, false};
      } else {
        Close_Open(T.At, true);
      }
    } else if (R.Kind == Record_Kind::Event) {
      if (R.Event == Event_Kind::Leds_On) {
        Close_Open(T.At, false);
        Open = Period{Period_Kind::Flash, T.At, T.At, false};
      } else if (R.Event == Event_Kind::Alarm_On) {
        Close_Open(T.At, false);
        Open = Period{Period_Kind::Alarm, T.At, T.At, false};
      } else if (R.Event == Event_Kind::Leds_Off) {
        Close_Open(T.At, false);
      }
    }
  }
  Close_Open(Of.End(), false);
  // A first press that is the night's first record leaves an empty manual period: drop it.
  std::erase_if(Periods,
                [](const Period& P) { return P.Kind == Period_Kind::Manual && P.Until <= P.From; });
  return Periods;
}

std::vector<Settings_Change> Settings_Of(const Night& Of) {
  std::vector<Settings_Change> Changes;
  Settings_Change Start;
  Start.At = Of.Start();
  Monitor::Set_Defaults(Start.Values);
  Changes.push_back(Start);
  for (const Timed_Record& T : Of.Records) {
    const Record& R = T.Value;
    if (R.Kind != Record_Kind::Limits && R.Kind != Record_Kind::Purge) continue;
    Settings_Change Change{T.At, R.Line, R.Values};
    // A purge record carries the first settings only: the rest stay as they were.
    if (R.Kind == Record_Kind::Purge)
      for (std::size_t I = Monitor::Purge_Record_Settings; I < Monitor::Setting_Count; ++I)
        Monitor::Setting_Table[I].Store(Change.Values,
                                        Monitor::Setting_Table[I].Value(Changes.back().Values));
    Changes.push_back(Change);
  }
  return Changes;
}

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
  return {};
}

Night_Summary Summarise(const Night& Of) {
  Night_Summary S;
  S.Start = Of.Start();
  S.End = Of.End();
  S.Closed = Of.Closed;
  S.Bad = Of.Bad;
  S.Bad_Count = Of.Bad_Count;
  S.Settings = Settings_Of(Of);
  for (const Timed_Record& T : Of.Records) {
    const Record& R = T.Value;
    if (R.Kind == Record_Kind::Button) {
      ++S.Presses;
      ++S.Presses_By_Kind[static_cast<std::size_t>(Press_Kind_Of(R.Mode))];
    }
    if (R.Kind == Record_Kind::Purge) ++S.Purges;
    if (R.Kind != Record_Kind::Event) continue;
    if (R.Event == Event_Kind::Rem_Detected) ++S.Detections;
    if (R.Event == Event_Kind::Leds_On) ++S.Cues;
    if (R.Event == Event_Kind::Alarm_On) ++S.Alarms;
  }
  S.Watched = S.End - S.Start;
  for (const Period& P : Periods_Of(Of)) {
    if (P.Kind == Period_Kind::Manual) S.Watched -= P.Until - P.From;
    if (P.Kind != Period_Kind::Alarm) continue;
    if (P.Ended_By_Press)
      S.Alarm_To_Press.push_back(P.Until - P.From);
    else
      ++S.Alarms_Unstopped;
  }
  if (!S.Alarm_To_Press.empty()) {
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

long Clock_On_Night(const Clock& Time, long Night_Start) {
  long At = Night_Start / Day * Day + Time.Seconds_Of_Day();
  if (At < Night_Start - Half_Day) At += Day;
  return At;
}

std::string Clock_Text(long At) {
  const long Of_Day = ((At % Day) + Day) % Day;
  char Text[16];
  std::snprintf(Text, sizeof Text, "%02ld:%02ld:%02ld", Of_Day / 3600, Of_Day / 60 % 60,
                Of_Day % 60);
  return Text;
}

std::string Length_Text(long Seconds) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%ld:%02ld:%02ld", Seconds / 3600, Seconds / 60 % 60,
                Seconds % 60);
  return Text;
}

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
