// Where the sleeper's REM lay, and which of a night's cues caught it.
//
// A REM period is one stretch given as clock times ("1:10-1:32"), or one run of consecutive R
// epochs of a stages table. A cue is one flash period started by a detection (" Queued REM
// Detection Processed, LEDs ON"); it *hits* when the detection that queued it and its LEDs ON
// both lie inside the same REM period. A cue whose LEDs come on just after a period begins, from
// a detection made on waking eye movements before it, is no hit; nor is one whose detection lay
// in a period that has ended by the time its LEDs come on.
//
// Times are seconds on the night's line of time (see nights.hpp): counted from midnight before
// the night began, going on past 24:00 across midnight. A period holds From <= t < Until.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "nightlog/log/nights.hpp"

namespace Nightlog {

struct Rem_Period {
  double From = 0;
  double Until = 0;
  bool Holds(double At) const { return At >= From && At < Until; }
  friend bool operator==(const Rem_Period&, const Rem_Period&) = default;
};

// Each of these gives the periods in time order, none overlapping, or what is wrong.

// Clock stretches "H:MM[:SS]-H:MM[:SS]" split by commas. Each clock time is placed at its first
// instant at or after Origin (a time on the line of time: the night's or the recording's start),
// and a stretch's end follows its beginning. A stretch whose end clock time is earlier than its
// beginning crosses midnight when that makes it shorter than 12 hours ("23:50-0:20"); otherwise
// it ends before it starts and is refused. Empty and overlapping stretches are refused.
Base::Result<std::vector<Rem_Period>> Rem_Periods_Of_Clocks(std::string_view Text,
                                                            long Origin);

// A stages table of 30-s epochs: a header naming the columns onset_s and stage, then one line
// per epoch with its onset in seconds from Origin; REM is stage "R". Onsets go forward.
Base::Result<std::vector<Rem_Period>> Rem_Periods_Of_Stages(std::string_view Text,
                                                            const std::string& Path,
                                                            double Origin);

// The longest line of a stages table: a line of a few fields is some tens of bytes, so that a
// file that is no table (a recording, random bytes) is refused at its first line without
// being read whole.
inline constexpr std::size_t Longest_Stages_Line = 4096;

// The argument of a --rem option: a file when one of that name exists or the text holds no ":"
// (an EDF+ hypnogram, told by its first bytes, see hypnogram.hpp; else a stages table), else
// clock stretches. A stages table is read a line at a time, each line checked as it comes.
Base::Result<std::vector<Rem_Period>> Load_Rem_Periods(std::string_view Argument,
                                                       long Origin);

// Whether any period lies, for at least an instant, within From <= t < Until (a recording's
// span): a period that ends where the span starts, or starts where it ends, does not.
bool Any_Period_Within(const std::vector<Rem_Period>& Periods, double From, double Until);
// The periods that lie within From <= t < Until as Any_Period_Within tells it, in their order:
// the others hold no instant of the recording, so no cue of its replay can hit them.
std::vector<Rem_Period> Periods_Within(const std::vector<Rem_Period>& Periods, double From,
                                       double Until);

// One cue of a night: its LEDs ON and the detection that queued it (the last " REM Detected,
// Event Queued" before it in the night; none when the log has lost it, as after a purge).
struct Cue {
  std::optional<long> Detected_At;
  long Leds_On_At = 0;
};
std::vector<Cue> Cues_Of(const Night& Of);

// The cues made from a night's records handed in one at a time, in order: Take gives the cue
// that a record began, if any.
class Cue_Maker {
 public:
  std::optional<Cue> Take(const Timed_Record& T);

 private:
  std::optional<long> Detected_;
};

// The same one at a time as Next is called (nothing after the last), the night's records
// walked as they are needed.
class Cue_Walk {
 public:
  explicit Cue_Walk(const Night& Of) : Records_(Of) {}
  std::optional<Cue> Next();

 private:
  Record_Walk Records_;
  Cue_Maker Maker_;
};

struct Rem_Score {
  int Rem_Periods = 0;
  int Rem_Periods_Cued = 0;  // periods with at least one hit
  int Cues_In_Rem = 0;       // hits
  int Cues_Outside_Rem = 0;  // every other cue
  // Seconds from a cued period's start to its first hit's LEDs ON, the median over the cued
  // periods (the mean of the middle two when their number is even); none when none is cued.
  std::optional<double> Median_Latency;
  std::vector<std::optional<std::size_t>> Period_Of_Cue;  // the period each cue hit, if any
};
Rem_Score Score_Cues(const std::vector<Cue>& Cues, const std::vector<Rem_Period>& Periods);

// The same scoring a cue at a time, so that a night of any number of cues is scored in the
// memory of its REM periods: Take gives the period the cue hit, if any; Score the counts so
// far (Period_Of_Cue left empty).
class Cue_Scorer {
 public:
  explicit Cue_Scorer(const std::vector<Rem_Period>& Periods)
      : Periods_(Periods), First_Hit_(Periods.size()) {}
  std::optional<std::size_t> Take(const Cue& C);
  Rem_Score Score() const;

 private:
  const std::vector<Rem_Period>& Periods_;
  std::vector<std::optional<double>> First_Hit_;
  int Hits_ = 0;
  int Misses_ = 0;
};

// A night's cues scored as they are walked: Score_Cues(Cues_Of(Of), Periods) but for
// Period_Of_Cue, which is left empty.
Rem_Score Score_Night_Cues(const Night& Of, const std::vector<Rem_Period>& Periods);

}  // namespace Nightlog
