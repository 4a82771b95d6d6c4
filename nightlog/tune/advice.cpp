#include "nightlog/tune/advice.hpp"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <tuple>

#include "monitor/setting_table.hpp"
#include "nightlog/log/nights.hpp"
#include "nightlog/tune/figures.hpp"

namespace Nightlog {

namespace {

using Monitor::Setting_Count;
using Monitor::Setting_Table;

// Under this many hours in all the nights say little of how often a row cues outside REM.
constexpr double Fewest_Hours = 3;
// A stretch outside REM at least this long is where a false cue shows itself.
constexpr double Long_Stretch_Seconds = 3600;
// Held-out choices are made from three nights or more.
constexpr std::size_t Fewest_Nights_To_Hold_Out = 3;

// A row's ranking criteria over its nights, one of them left out or none.
struct Criteria {
  int Cued = 0;
  int Outside = 0;
  std::optional<double> Latency;
  auto Key() const {
    return std::make_tuple(-Cued, Outside, Latency.value_or(std::numeric_limits<double>::max()));
  }
};
Criteria Criteria_Of(const Tune_Row& Row, std::optional<std::size_t> Left_Out = std::nullopt) {
  Criteria C;
  std::vector<double> Latencies;
  for (std::size_t N = 0; N < Row.Per_Night.size(); ++N) {
    if (Left_Out && N == *Left_Out) continue;
    const Replay_Outcome& One = Row.Per_Night[N];
    C.Cued += One.Score.Rem_Periods_Cued;
    C.Outside += One.Score.Cues_Outside_Rem;
    Latencies.insert(Latencies.end(), One.Latencies.begin(), One.Latencies.end());
  }
  C.Latency = Median(Latencies);
  return C;
}

// The recording's span on the night's line of time.
double From_Of(const Tune_Night& N) { return N.Replay.Start.Seconds_Of_Day(); }
double Until_Of(const Tune_Night& N) { return From_Of(N) + N.Replay.Hours() * 3600; }

bool Rem_Within(const Tune_Night& N) { return Any_Period_Within(N.Rem, From_Of(N), Until_Of(N)); }

// The longest stretch of the recording that no REM period covers, in seconds.
double Longest_Outside_Rem(const Tune_Night& N) {
  const double From = From_Of(N);
  const double Until = Until_Of(N);
  double Cursor = From;
  double Longest = 0;
  for (const Rem_Period& P : N.Rem) {  // in time order
    if (P.From > Cursor) Longest = std::max(Longest, std::min(P.From, Until) - Cursor);
    Cursor = std::max(Cursor, P.Until);
    if (Cursor >= Until) break;
  }
  return std::max(Longest, Until - Cursor);
}

std::string Night_Name(std::size_t Night, std::size_t Nights) {
  return Nights > 1 ? " on night " + std::to_string(Night + 1) : "";
}

// The one cue that the margin of one period cued, or of one cue outside REM, comes down to.
std::optional<std::string> Deciding_Cue(const Tune_Row& Best, const Tune_Row& Next,
                                        const std::vector<Tune_Night>& Nights, bool By_Periods) {
  const std::size_t Count = std::min({Best.Per_Night.size(), Next.Per_Night.size(), Nights.size()});
  for (std::size_t N = 0; N < Count; ++N) {
    const Replay_Outcome& B = Best.Per_Night[N];
    const Replay_Outcome& X = Next.Per_Night[N];
    if (By_Periods) {
      if (B.Score.Rem_Periods_Cued <= X.Score.Rem_Periods_Cued) continue;
      std::set<std::size_t> Cued_By_Next;
      for (const auto& P : X.Score.Period_Of_Cue)
        if (P) Cued_By_Next.insert(*P);
      for (std::size_t C = 0; C < B.Cue_Pairs.size() && C < B.Score.Period_Of_Cue.size(); ++C) {
        const auto P = B.Score.Period_Of_Cue[C];
        if (!P || Cued_By_Next.count(*P) != 0 || *P >= Nights[N].Rem.size()) continue;
        const Cue& Hit = B.Cue_Pairs[C];
        return "the next row misses the REM period from " +
               Clock_Text(static_cast<long>(Nights[N].Rem[*P].From)) + Night_Name(N, Nights.size()) +
               ", which this one cues at " + Clock_Text(Hit.Leds_On_At) +
               (Hit.Detected_At ? " (detected " + Clock_Text(*Hit.Detected_At) + ")" : "");
      }
    } else {
      if (X.Score.Cues_Outside_Rem <= B.Score.Cues_Outside_Rem) continue;
      std::multiset<long> Best_Outside;
      for (std::size_t C = 0; C < B.Cue_Pairs.size() && C < B.Score.Period_Of_Cue.size(); ++C)
        if (!B.Score.Period_Of_Cue[C]) Best_Outside.insert(B.Cue_Pairs[C].Leds_On_At);
      for (std::size_t C = 0; C < X.Cue_Pairs.size() && C < X.Score.Period_Of_Cue.size(); ++C) {
        if (X.Score.Period_Of_Cue[C]) continue;
        const Cue& Extra = X.Cue_Pairs[C];
        if (const auto Same = Best_Outside.find(Extra.Leds_On_At); Same != Best_Outside.end()) {
          Best_Outside.erase(Same);
          continue;
        }
        return "the next row's cue outside REM at " + Clock_Text(Extra.Leds_On_At) +
               (Extra.Detected_At ? " (detected " + Clock_Text(*Extra.Detected_At) + ")" : "") +
               Night_Name(N, Nights.size()) + ": without it the two rows would tie on it";
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<Held_Out_Night> Hold_Out(const std::vector<Tune_Row>& Rows) {
  std::vector<Held_Out_Night> Held;
  const std::size_t Nights = Rows.empty() ? 0 : Rows.front().Per_Night.size();
  if (Nights < Fewest_Nights_To_Hold_Out) return Held;
  for (std::size_t K = 0; K < Nights; ++K) {
    Held_Out_Night H;
    H.Night = K;
    std::optional<std::tuple<int, int>> Best_Here;
    for (const Tune_Row& Row : Rows) {
      if (!Is_Ranked(Row)) continue;
      // Rows come in their rank over all nights: of those the others rank alike, the first.
      if (H.Chosen == nullptr || Criteria_Of(Row, K).Key() < Criteria_Of(*H.Chosen, K).Key())
        H.Chosen = &Row;
      const Rem_Score& S = Row.Per_Night[K].Score;
      const std::tuple<int, int> Here{-S.Rem_Periods_Cued, S.Cues_Outside_Rem};
      if (!Best_Here || Here < *Best_Here) Best_Here = Here;
    }
    if (H.Chosen != nullptr) {
      H.Here = H.Chosen->Per_Night[K].Score;
      H.Best_Cued = -std::get<0>(*Best_Here);
      H.Best_Outside = std::get<1>(*Best_Here);
      H.Holds = H.Here.Rem_Periods_Cued == H.Best_Cued && H.Here.Cues_Outside_Rem == H.Best_Outside;
    }
    Held.push_back(H);
  }
  return Held;
}

Advice Advise(const std::vector<Tune_Row>& Rows, const Grid& Of,
              const std::vector<Tune_Night>& Nights, bool With_Rem) {
  Advice A;
  const std::size_t Count = Nights.size();
  if (!With_Rem) {
    A.First_Line = Recommendation(Rows, Of, false);
    return A;
  }
  std::size_t Reached = 0;
  for (std::size_t N = 0; N < Count; ++N) {
    if (Rem_Within(Nights[N])) {
      ++Reached;
      continue;
    }
    const std::string Span = Clock_Text(static_cast<long>(From_Of(Nights[N]))) + " to " +
                             Clock_Text(static_cast<long>(Until_Of(Nights[N])));
    A.Notes.push_back(Count == 1 ? "Note: no REM period lies within the recording (" + Span +
                                       "): no combination can cue one; are the periods those of "
                                       "this night?"
                                 : "Note: night " + std::to_string(N + 1) + " (" + Nights[N].Name +
                                       "): no REM period lies within its recording (" + Span +
                                       "); are the periods those of this night?");
  }
  const bool Any_Ranked = std::any_of(Rows.begin(), Rows.end(), Is_Ranked);
  if (!Any_Ranked) {
    A.First_Line = Recommendation(Rows, Of, true, Count);
  } else if (Reached == 0) {
    A.First_Line = Count == 1 ? "No recommendation: no REM period lies within the recording, so "
                                "no combination can cue one."
                              : "No recommendation: no REM period lies within any of the " +
                                    std::to_string(Count) +
                                    " recordings, so no combination can cue one.";
  } else if (Rows.front().Outcome.Score.Rem_Periods_Cued == 0) {
    A.First_Line = "No recommendation: no combination cues a REM period (none of their cues "
                   "is in REM), so none can be told from another by what matters.";
  } else {
    A.First_Line = Recommendation(Rows, Of, true, Count);
    const Tune_Row& Best = Rows.front();
    const auto Next = std::find_if(Rows.begin(), Rows.end(), [&](const Tune_Row& Row) {
      return Is_Ranked(Row) && Row.Rank != Best.Rank;
    });
    if (Next != Rows.end()) {
      const Criteria B = Criteria_Of(Best);
      const Criteria X = Criteria_Of(*Next);
      std::string Margin;
      std::size_t Differing = 0;  // nights on which the deciding criterion differs
      auto Count_Nights = [&](auto Value_Of) {
        for (std::size_t N = 0; N < Best.Per_Night.size() && N < Next->Per_Night.size(); ++N)
          if (Value_Of(Best.Per_Night[N]) != Value_Of(Next->Per_Night[N])) ++Differing;
      };
      std::optional<std::string> Caution;
      if (B.Cued != X.Cued) {
        Margin = Plural(B.Cued - X.Cued, "REM period cued", "REM periods cued");
        Count_Nights([](const Replay_Outcome& O) { return O.Score.Rem_Periods_Cued; });
        if (B.Cued - X.Cued == 1)
          if (const auto Cue = Deciding_Cue(Best, *Next, Nights, true))
            Caution = "Caution: one cue decides the ranking: " + *Cue + ".";
      } else if (B.Outside != X.Outside) {
        Margin = Plural(X.Outside - B.Outside, "cue outside REM", "cues outside REM");
        Count_Nights([](const Replay_Outcome& O) { return O.Score.Cues_Outside_Rem; });
        if (X.Outside - B.Outside == 1)
          if (const auto Cue = Deciding_Cue(Best, *Next, Nights, false))
            Caution = "Caution: one cue decides the ranking: " + *Cue + ".";
      } else {
        const double Sooner = X.Latency.value_or(0) - B.Latency.value_or(0);
        // Under a minute in seconds: a tenth of a minute would show some margins as none.
        Margin = (Sooner < 60 ? Fixed(Sooner, 0) + " s" : Fixed(Sooner / 60, 1) + " min") +
                 " to the first cue (median)";
        Count_Nights([](const Replay_Outcome& O) { return O.Score.Median_Latency; });
        Caution = "Caution: only the time to the first cue decides the ranking: the next row cues "
                  "as many REM periods, with as many cues outside REM.";
      }
      A.First_Line += "; ahead by " + Margin + " on " + Plural(static_cast<long>(Differing), "night", "nights") +
                      " (next: " + Combination_Text(Next->Values, Of, " ") + ")";
      if (Caution) A.Cautions.push_back(*Caution);
    }
    A.Held_Out = Hold_Out(Rows);
    if (!A.Held_Out.empty()) {
      const auto Holding = std::count_if(A.Held_Out.begin(), A.Held_Out.end(),
                                         [](const Held_Out_Night& H) { return H.Holds; });
      A.First_Line += "; held out, the choice of the other nights holds on " +
                      std::to_string(Holding) + " of " + std::to_string(A.Held_Out.size()) +
                      " nights";
    }
  }
  // What the nights themselves can show, whatever the ranking.
  double Hours = 0;
  double Longest = 0;
  for (const Tune_Night& N : Nights) {
    Hours += N.Replay.Hours();
    Longest = std::max(Longest, Longest_Outside_Rem(N));
  }
  if (Hours < Fewest_Hours)
    A.Cautions.push_back(std::string(Count == 1 ? "Caution: the recording holds " : "Caution: the recordings hold ") +
                         Fixed(Hours, 2) + " hours" + (Count == 1 ? "" : " in all") +
                         ", under 3: too little of a night to show how often a combination cues "
                         "outside REM.");
  if (Longest <= Long_Stretch_Seconds)
    A.Cautions.push_back("Caution: no stretch outside REM is longer than an hour (the longest is " +
                         Fixed(Longest / 60, 1) + " min): nothing in the " +
                         (Count == 1 ? "recording" : "recordings") +
                         " can show a false cue in the long sleep between REM periods.");
  if (Count == 1)
    A.Cautions.push_back("Caution: one night only: its advice is a start, not an answer, since the "
                         "eyes move otherwise every night; tune on several nights (--night REC "
                         "--rem PERIODS for each) to see whether it holds.");
  return A;
}

namespace {

void Print_Nights_Rows(std::ostream& Out, const std::vector<Tune_Row>& Rows, const Grid& Of,
                       const std::vector<Tune_Night>& Nights, bool With_Rem) {
  std::vector<std::size_t> Varied;
  std::string Same;
  for (std::size_t I = 0; I < Setting_Count; ++I) {
    if (Of.Values[I].size() > 1) {
      Varied.push_back(I);
    } else {
      Same += (Same.empty() ? "" : ", ") + std::string(Setting_Table[I].Name) + " " +
              std::to_string(Of.Values[I].front());
    }
  }
  double Hours = 0;
  int Periods = 0;
  for (const Tune_Night& N : Nights) {
    Hours += N.Replay.Hours();
    Periods += static_cast<int>(N.Rem.size());
  }
  const Replay_Night& First = Nights.front().Replay;
  Out << "Each replay: the button pressed at the start, "
      << (First.Answer_Ns ? "every alarm answered after " + Decimal_Seconds(*First.Answer_Ns) + " s"
                          : std::string("the alarm never answered"))
      << "; " << Nights.size() << " nights, " << Fixed(Hours, 2) << " hours in all.\n";
  for (std::size_t N = 0; N < Nights.size(); ++N)
    Out << "Night " << N + 1 << ": " << Nights[N].Name << ", from "
        << Clock_Text(Nights[N].Replay.Start.Seconds_Of_Day()) << ", "
        << Fixed(Nights[N].Replay.Hours(), 2) << " hours, "
        << Plural(static_cast<long>(Nights[N].Rem.size()), "REM period", "REM periods") << "\n";
  if (!Same.empty()) Out << "Same in every row: " << Same << "\n";
  if (With_Rem) {
    Out << "REM periods: " << Periods << " on " << Nights.size()
        << " nights; a cue is in REM when its detection and its LEDs ON lie in the same period.\n";
    Out << "rank";
  }
  for (const std::size_t I : Varied)
    Out << std::setw(static_cast<int>(Setting_Table[I].Name.size()) + 1) << Setting_Table[I].Name;
  Out << " detections cues alarms cues/h";
  if (With_Rem) {
    Out << " cued in_REM out_REM median_min ";
    for (std::size_t N = 0; N < Nights.size(); ++N) Out << std::setw(7) << "n" + std::to_string(N + 1);
  }
  Out << "\n";
  for (const Tune_Row& Row : Rows) {
    if (!Print_Row_Start(Out, Row, Varied, Hours, With_Rem)) continue;
    if (With_Rem) {
      Out << " ";
      for (const Replay_Outcome& One : Row.Per_Night)
        Out << std::setw(7)
            << std::to_string(One.Score.Rem_Periods_Cued) + "/" + std::to_string(One.Score.Rem_Periods);
    }
    Out << "\n";
  }
}

// A field of a CSV line: quoted when it holds a comma, a quote or a line end.
std::string Csv_Field(const std::string& Text) {
  if (Text.find_first_of(",\"\r\n") == std::string::npos) return Text;
  std::string Quoted = "\"";
  for (const char C : Text) Quoted += C == '"' ? std::string("\"\"") : std::string(1, C);
  return Quoted + "\"";
}

}  // namespace

void Print_Tune(std::ostream& Out, const std::vector<Tune_Row>& Rows, const Grid& Of,
                const std::vector<Tune_Night>& Nights, bool With_Rem) {
  const Advice A = Advise(Rows, Of, Nights, With_Rem);
  Out << A.First_Line << "\n";
  for (const std::string& Line : A.Cautions) Out << Line << "\n";
  if (Nights.size() == 1)
    Print_Rows(Out, Rows, Of, Nights.front().Replay, With_Rem);
  else
    Print_Nights_Rows(Out, Rows, Of, Nights, With_Rem);
  for (const std::string& Line : A.Notes) Out << Line << "\n";
  if (!A.Held_Out.empty()) {
    Out << "Held out: for each night, the combination that the other nights recommend, and how "
           "it does on the night left out:\n";
    for (const Held_Out_Night& H : A.Held_Out) {
      if (H.Chosen == nullptr) continue;
      const Rem_Score& S = H.Here;
      Out << "  night " << H.Night + 1 << ": chosen on the other " << Nights.size() - 1
          << " nights: " << Combination_Text(H.Chosen->Values, Of, " ") << ": cues "
          << S.Rem_Periods_Cued << " of "
          << Plural(S.Rem_Periods, "REM period", "REM periods") << " here, "
          << S.Cues_Outside_Rem << " outside"
          << (H.Holds ? "; as well as the best here"
                      : "; the best here cues " + std::to_string(H.Best_Cued) + ", " +
                            std::to_string(H.Best_Outside) + " outside")
          << "\n";
    }
  }
}

void Print_Tune_Csv(std::ostream& Out, const std::vector<Tune_Row>& Rows,
                    const std::vector<Tune_Night>& Nights, bool With_Rem) {
  if (Nights.size() == 1) {
    Print_Csv(Out, Rows, Nights.front().Replay, With_Rem);
    return;
  }
  Print_Csv_Header(Out, "night,recording,");
  for (const Tune_Row& Row : Rows)
    for (std::size_t N = 0; N < Nights.size() && N < Row.Per_Night.size(); ++N)
      Print_Csv_Row(Out, Row, Row.Per_Night[N], Nights[N].Replay, With_Rem,
                    std::to_string(N + 1) + "," + Csv_Field(Nights[N].Name) + ",");
}

}  // namespace Nightlog
