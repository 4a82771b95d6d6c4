/*
 * Turns the REM annotations of a sleep hypnogram into periods on the night's line of time.
 * Rem_Periods_Of_Hypnogram loads the file and settles where its start lies relative to Origin;
 * Rem_Periods_Of_Annotations then picks out the R annotations, sorts them and joins those that
 * touch. The first fault met is returned in place of the periods.
 */
#include "nightlog/tune/hypnogram.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "nightlog/log/recording_reader.hpp"

namespace Nightlog {

namespace {

constexpr double Epoch_Seconds = 30;
constexpr double Day = 24.0 * 3600;
// A hypnogram of a whole night is a few kilobytes; this bounds what its annotations may take.
constexpr std::uint64_t Max_Hypnogram_Bytes = 64ULL << 20;
// Onsets are kept to 100 ns; an R annotation that begins within a millisecond of the last one's
// end continues its run.
constexpr double Same_Instant = 1e-3;

bool Same_Words(std::string_view Text, std::string_view Word) {
  return Text.size() == Word.size() &&
         std::equal(Text.begin(), Text.end(), Word.begin(), [](char A, char B) {
           return std::tolower(static_cast<unsigned char>(A)) ==
                  std::tolower(static_cast<unsigned char>(B));
         });
}

bool Is_Rem(std::string_view Text) {
  for (const std::string_view Name : {"Sleep stage R", "Sleep stage REM", "REM", "R"})
    if (Same_Words(Text, Name)) return true;
  return false;
}

}  // namespace

Base::Result<std::vector<Rem_Period>> Rem_Periods_Of_Annotations(
    const std::vector<Edf_Annotation>& Annotations, const std::string& Path, double Start) {
  std::vector<Rem_Period> Periods;
  std::vector<Edf_Annotation> Rem;
  // The other stages are dropped here; one scored between two R annotations still parts them, by
  // the gap in time it leaves.
  for (const Edf_Annotation& A : Annotations)
    if (Is_Rem(A.Text)) Rem.push_back(A);
  if (Rem.empty())
    return Base::Failure{Path + ": no REM in the hypnogram (no annotation \"Sleep stage R\" or "
                                "\"REM\" among its " +
                         std::to_string(Annotations.size()) + ")"};
  // Sorted by onset, each annotation need only be compared with the last period made.
  std::stable_sort(Rem.begin(), Rem.end(),
                   [](const Edf_Annotation& X, const Edf_Annotation& Y) { return X.Onset < Y.Onset; });
  for (const Edf_Annotation& A : Rem) {
    const double Length = A.Duration.value_or(Epoch_Seconds);
    // A duration that is given but zero is refused, not replaced by an epoch; the negated test
    // refuses NaN too.
    if (!(Length > 0))
      return Base::Failure{Path + ": a REM annotation at " + std::to_string(A.Onset) +
                           " s lasts no time"};
    const double From = Start + A.Onset;
    const double Until = From + Length;
    if (!Periods.empty() && From < Periods.back().Until - Same_Instant)
      return Base::Failure{Path + ": REM annotations overlap at " + std::to_string(A.Onset) + " s"};
    // R at 300 s and at 330 s, 30 s each, become one period 300-360; R at 390 s then starts
    // another.
    if (!Periods.empty() && From <= Periods.back().Until + Same_Instant)
      Periods.back().Until = Until;
    else
      Periods.push_back({From, Until});
  }
  return Periods;
}

Base::Result<std::vector<Rem_Period>> Rem_Periods_Of_Hypnogram(const std::string& Path,
                                                               double Origin) {
  const Base::Result<Edf_Annotations> Read = Load_Edf_Annotations(Path, Max_Hypnogram_Bytes);
  if (!Read.Ok()) return Base::Failure{Read.Error()};
  // The file's start of day nearest to Origin's time of day.
  const double Origin_Of_Day = std::fmod(std::fmod(Origin, Day) + Day, Day);
  // Origin at 23:50 and a file start of 0:10 give 600 - 85800 + 86400 = 1200 s, so 20 minutes
  // later. The other way round gives 85200, more than half a day, which becomes -1200.
  double Shift = std::fmod(Read.Value().Start_Of_Day - Origin_Of_Day + Day, Day);
  if (Shift > Day / 2) Shift -= Day;
  return Rem_Periods_Of_Annotations(Read.Value().List, Path, Origin + Shift);
}

}  // namespace Nightlog
