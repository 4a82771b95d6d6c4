/*
 * Reads where REM lay and scores a night's cues against it. Load_Rem_Periods chooses between a
 * hypnogram, a stages table and clock stretches, and each path gives sorted periods that do not
 * overlap, or a failure. On the other side Cue_Walk feeds a night's records to Cue_Maker, which
 * pairs each LEDs ON with the detection pending before it, and Cue_Scorer looks for one period
 * holding both. Cue_Maker and Cue_Scorer carry state from one call to the next, so records and
 * cues must come in time order.
 */
#include "nightlog/tune/rem_periods.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "nightlog/log/clock.hpp"
#include "nightlog/log/edf_recording.hpp"
#include "nightlog/log/whole_file.hpp"
#include "nightlog/log/words.hpp"
#include "nightlog/tune/hypnogram.hpp"

namespace Nightlog {

namespace {

constexpr long Day = 24L * 3600;
constexpr long Half_Day = Day / 2;
constexpr double Epoch_Seconds = 30;

// Only Text is put in lower case, so Word must be given in lower case already.
bool Is_Word(std::string_view Text, std::string_view Word) {
  return Text.size() == Word.size() &&
         std::equal(Text.begin(), Text.end(), Word.begin(), [](char A, char B) {
           return std::tolower(static_cast<unsigned char>(A)) == B;
         });
}

// The first instant at or after Origin that has the given time of day.
long Place(long Seconds_Of_Day, long Origin) {
  // The % of a negative number is negative or zero in C++, hence the added Day and the second %.
  // With Origin at 23:00 (82800), 1:10 (4200) gives -78600, then 7800, and so lands on 90600,
  // which is 25:10.
  const long Into = ((Seconds_Of_Day - Origin) % Day + Day) % Day;
  return Origin + Into;
}

std::string Stretch_Text(std::string_view Item) { return "--rem: '" + std::string(Item) + "'"; }

}  // namespace

Base::Result<std::vector<Rem_Period>> Rem_Periods_Of_Clocks(std::string_view Text,
                                                            long Origin) {
  std::vector<Rem_Period> Periods;
  std::vector<std::string_view> Items;
  for (const std::string_view Raw : Split(Text, ",")) {
    const std::string_view Item = Trim(Raw);
    const std::size_t Dash = Item.find('-');
    const auto From = Dash == std::string_view::npos ? std::nullopt : Parse_Clock(Item.substr(0, Dash));
    const auto Until = Dash == std::string_view::npos ? std::nullopt : Parse_Clock(Item.substr(Dash + 1));
    if (!From || !Until)
      return Base::Failure{Stretch_Text(Item) +
                           " is not a stretch of clock times H:MM[:SS]-H:MM[:SS]"};
    long Length = Until->Seconds_Of_Day() - From->Seconds_Of_Day();
    if (Length == 0) return Base::Failure{Stretch_Text(Item) + " is empty: it ends where it starts"};
    // 23:50-0:20 has length 1200 - 85800 = -84600, which becomes 1800 s across midnight. 1:32-1:10
    // has -1320, which would become 85080 s, and is refused.
    if (Length < 0) {
      // Read as crossing midnight, the stretch is a day less this much shorter.
      if (Length + Day >= Half_Day)
        return Base::Failure{Stretch_Text(Item) +
                             " ends before it starts (a stretch across midnight, such as "
                             "23:50-0:20, is shorter than 12 hours)"};
      Length += Day;
    }
    // Only the beginning is placed; the end follows from Length. Placed by itself, an end could
    // fall a day before its beginning when Origin lies between the two clock times.
    const long Start = Place(From->Seconds_Of_Day(), Origin);
    Periods.push_back({static_cast<double>(Start), static_cast<double>(Start + Length)});
    Items.push_back(Item);
  }
  // Stretches may be given in any order. Indices are sorted, not the periods, so that Items still
  // gives the text of each one for the overlap message.
  std::vector<std::size_t> Order(Periods.size());
  for (std::size_t I = 0; I < Order.size(); ++I) Order[I] = I;
  std::stable_sort(Order.begin(), Order.end(), [&](std::size_t A, std::size_t B) {
    return Periods[A].From < Periods[B].From;
  });
  std::vector<Rem_Period> Sorted;
  for (std::size_t K = 0; K < Order.size(); ++K) {
    // With the beginnings in order, checking neighbours is enough to rule out every overlap.
    // Stretches that merely touch pass, and stay two periods.
    if (K > 0 && Periods[Order[K]].From < Periods[Order[K - 1]].Until)
      return Base::Failure{Stretch_Text(Items[Order[K - 1]]) + " and '" +
                           std::string(Items[Order[K]]) + "' overlap"};
    Sorted.push_back(Periods[Order[K]]);
  }
  return Sorted;
}

namespace {

// A stages table read a line at a time: the header, then one epoch a line.
class Stages_Reader {
 public:
  Stages_Reader(const std::string& Path, double Origin) : Path_(Path), Origin_(Origin) {}

  Base::Status Take(std::string_view Raw, std::size_t Number) {
    auto Fail = [&](const std::string& Why) {
      return Base::Failure{Path_ + ":" + std::to_string(Number) + ": " + Why};
    };
    const std::string_view Line = Trim(Raw);
    if (Line.empty()) return Base::Done{};
    const std::vector<std::string_view> Fields = Split(Line, ",");
    // Stage_Column_ doubles as the mark that the header has been read. It is cleared below when
    // onset_s is missing, as a later call would otherwise use an empty Onset_Column_.
    if (!Stage_Column_) {
      for (std::size_t I = 0; I < Fields.size(); ++I) {
        if (Is_Word(Trim(Fields[I]), "onset_s")) Onset_Column_ = I;
        if (Is_Word(Trim(Fields[I]), "stage")) Stage_Column_ = I;
      }
      if (!Onset_Column_ || !Stage_Column_) {
        Stage_Column_.reset();
        return Fail("a stages table begins with a header naming onset_s and stage");
      }
      return Base::Done{};
    }
    if (Fields.size() <= std::max(*Onset_Column_, *Stage_Column_)) return Fail("too few fields");
    // strtod needs a terminated string, which a view into the line is not.
    const std::string Onset_Text(Trim(Fields[*Onset_Column_]));
    char* End = nullptr;
    const double Onset = std::strtod(Onset_Text.c_str(), &End);
    // The whole field must be a number. The negated comparisons also refuse NaN, which strtod
    // accepts as text, and the upper bound refuses infinity.
    if (Onset_Text.empty() || *End != '\0' || !(Onset >= 0) || !(Onset < 1e9))
      return Fail("onset '" + Onset_Text + "' is not a number of seconds");
    // Checked for epochs of every stage, before those other than R are passed over. Onsets must
    // rise, but need not be 30 s apart.
    if (Last_Onset_ && Onset <= *Last_Onset_)
      return Fail("onset " + Onset_Text + " does not come after the epoch before it");
    Last_Onset_ = Onset;
    if (!Is_Word(Trim(Fields[*Stage_Column_]), "r")) return Base::Done{};
    // R at 600 and 630 gives one period 600-660. If the next R is at 690, the period's end at 660
    // lies before it and a new one begins.
    const double From = Origin_ + Onset;
    // An R epoch that begins where the last one ended continues its run.
    if (!Periods_.empty() && Periods_.back().Until >= From)
      Periods_.back().Until = From + Epoch_Seconds;
    else
      Periods_.push_back({From, From + Epoch_Seconds});
    return Base::Done{};
  }

  // Moves the periods out, so it can be called only on a reader that is given up. A table with a
  // header but no R epoch gives an empty list, not a failure.
  Base::Result<std::vector<Rem_Period>> Finish() && {
    if (!Stage_Column_) return Base::Failure{Path_ + ": an empty stages table"};
    return std::move(Periods_);
  }

 private:
  // Held by reference: the path must outlive the reader.
  const std::string& Path_;
  double Origin_;
  std::vector<Rem_Period> Periods_;
  std::optional<std::size_t> Onset_Column_;
  std::optional<std::size_t> Stage_Column_;
  std::optional<double> Last_Onset_;
};

}  // namespace

Base::Result<std::vector<Rem_Period>> Rem_Periods_Of_Stages(std::string_view Text,
                                                            const std::string& Path,
                                                            double Origin) {
  Stages_Reader Reader(Path, Origin);
  std::size_t Number = 0;
  for (const std::string_view Raw : Split(Text, "\n"))
    if (Base::Status Taken = Reader.Take(Raw, ++Number); !Taken.Ok())
      return Base::Failure{Taken.Error()};
  return std::move(Reader).Finish();
}

Base::Result<std::vector<Rem_Period>> Load_Rem_Periods(std::string_view Argument,
                                                       long Origin) {
  std::error_code Code;
  const std::string Path(Argument);
  // An existing file wins even when its name holds a ":". The error_code form keeps a failing
  // lookup from throwing; it then counts as no such file.
  if (std::filesystem::exists(Path, Code) || Argument.find(':') == std::string_view::npos) {
    if (Is_Edf_File(Path)) {
      Base::Result<std::vector<Rem_Period>> Periods =
          Rem_Periods_Of_Hypnogram(Path, static_cast<double>(Origin));
      if (!Periods.Ok()) return Base::Failure{"--rem: " + Periods.Error()};
      return Periods;
    }
    Stages_Reader Reader(Path, static_cast<double>(Origin));
    const Base::Result<std::size_t> Read =
        Read_Lines(Path, Longest_Stages_Line, [&Reader](std::string_view Line, std::size_t Number) {
          return Reader.Take(Line, Number);
        });
    if (!Read.Ok()) return Base::Failure{"--rem: " + Read.Error()};
    return std::move(Reader).Finish();
  }
  // Failures from here already begin with "--rem:", put there by Stretch_Text.
  return Rem_Periods_Of_Clocks(Argument, Origin);
}

namespace {
// Shared by the two functions below, so they agree on which periods count. Overlap is enough.
bool Lies_Within(const Rem_Period& P, double From, double Until) {
  return P.From < Until && P.Until > From;
}
}  // namespace

bool Any_Period_Within(const std::vector<Rem_Period>& Periods, double From, double Until) {
  return std::any_of(Periods.begin(), Periods.end(),
                     [&](const Rem_Period& P) { return Lies_Within(P, From, Until); });
}

// Periods are copied whole, not cut to the span, so latencies still count from a period's own
// start.
std::vector<Rem_Period> Periods_Within(const std::vector<Rem_Period>& Periods, double From,
                                       double Until) {
  std::vector<Rem_Period> Within;
  std::copy_if(Periods.begin(), Periods.end(), std::back_inserter(Within),
               [&](const Rem_Period& P) { return Lies_Within(P, From, Until); });
  return Within;
}

// Detected_ holds the latest detection not yet used. Detections at 100 and 130 followed by LEDs ON
// at 131 give the cue {130, 131}; a purge in between would leave it without a detection.
std::optional<Cue> Cue_Maker::Take(const Timed_Record& T) {
  if (T.Value.Kind == Record_Kind::Purge) Detected_.reset();
  if (T.Value.Kind != Record_Kind::Event) return std::nullopt;
  if (T.Value.Event == Event_Kind::Rem_Detected) Detected_ = T.At;
  if (T.Value.Event != Event_Kind::Leds_On) return std::nullopt;
  const Cue Found{Detected_, T.At};
  // Each detection serves one cue: a second LEDs ON with no new detection before it gets none, and
  // scores as a miss.
  Detected_.reset();
  return Found;
}

std::optional<Cue> Cue_Walk::Next() {
  while (const Timed_Record* T = Records_.Next())
    if (std::optional<Cue> C = Maker_.Take(*T)) return C;
  return std::nullopt;
}

std::vector<Cue> Cues_Of(const Night& Of) {
  std::vector<Cue> Cues;
  Cue_Walk Walk(Of);
  while (const std::optional<Cue> C = Walk.Next()) Cues.push_back(*C);
  return Cues;
}

// A cue without a detection is a miss at once. With a period 4200-5520, a detection at 5510 and
// LEDs ON at 5520 miss, since Until is outside, even if another period begins right there.
std::optional<std::size_t> Cue_Scorer::Take(const Cue& C) {
  std::optional<std::size_t> Hit;
  if (C.Detected_At) {
    for (std::size_t P = 0; P < Periods_.size() && !Hit; ++P)
      if (Periods_[P].Holds(static_cast<double>(*C.Detected_At)) &&
          Periods_[P].Holds(static_cast<double>(C.Leds_On_At)))
        Hit = P;
  }
  if (!Hit) {
    ++Misses_;
    return Hit;
  }
  ++Hits_;
  // Only the first hit sets a period's latency, which is why cues must come in time order: LEDs ON
  // at 4500 in a period from 4200 gives 300 s, and a later hit leaves that alone.
  if (!First_Hit_[*Hit]) First_Hit_[*Hit] = static_cast<double>(C.Leds_On_At) - Periods_[*Hit].From;
  return Hit;
}

// Changes nothing in the scorer, so it may be called between cues. First_Hit_ has one slot a
// period, so the filled slots are the periods cued, however many hits each had.
Rem_Score Cue_Scorer::Score() const {
  Rem_Score Score;
  Score.Rem_Periods = static_cast<int>(Periods_.size());
  Score.Cues_In_Rem = Hits_;
  Score.Cues_Outside_Rem = Misses_;
  std::vector<double> Latencies;
  for (const auto& L : First_Hit_)
    if (L) Latencies.push_back(*L);
  Score.Rem_Periods_Cued = static_cast<int>(Latencies.size());
  if (!Latencies.empty()) {
    std::sort(Latencies.begin(), Latencies.end());
    const std::size_t Mid = Latencies.size() / 2;
    // Latencies of 120, 240, 300 and 600 s give (240 + 300) / 2 = 270.
    Score.Median_Latency = Latencies.size() % 2 == 1 ? Latencies[Mid]
                                                     : (Latencies[Mid - 1] + Latencies[Mid]) / 2;
  }
  return Score;
}

Rem_Score Score_Cues(const std::vector<Cue>& Cues, const std::vector<Rem_Period>& Periods) {
  Cue_Scorer Scorer(Periods);
  std::vector<std::optional<std::size_t>> Period_Of_Cue;
  // One entry a cue, misses included, so that Period_Of_Cue keeps the same indices as Cues.
  for (const Cue& C : Cues) Period_Of_Cue.push_back(Scorer.Take(C));
  Rem_Score Score = Scorer.Score();
  Score.Period_Of_Cue = std::move(Period_Of_Cue);
  return Score;
}

Rem_Score Score_Night_Cues(const Night& Of, const std::vector<Rem_Period>& Periods) {
  Cue_Scorer Scorer(Periods);
  Cue_Walk Walk(Of);
  while (const std::optional<Cue> C = Walk.Next()) Scorer.Take(*C);
  return Scorer.Score();
}

}  // namespace Nightlog
