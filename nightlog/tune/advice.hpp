// How sure the advice of a tuning run is: the recommendation over one night or several, what
// decided it against the next row and by how much, the choice of the other nights for each
// night held out, and the cautions that the nights themselves call for.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "nightlog/tune/tune.hpp"

namespace Nightlog {

// For one night left out: the best row of the other nights, and how it does on this one.
struct Held_Out_Night {
  std::size_t Night = 0;             // 0-based, in the nights' order
  const Tune_Row* Chosen = nullptr;  // none when no row is ranked
  Rem_Score Here;                    // the chosen row's score on the night left out
  int Best_Cued = 0;                 // the best any row does on that night: periods cued,
  int Best_Outside = 0;              // then, among those, the fewest cues outside REM
  // The chosen row cues as many of the night's periods, with as few cues outside REM, as the
  // best row of that night.
  bool Holds = false;
};
// With three nights or more, one a night; else none. Rows ranked by Rank_Nights.
std::vector<Held_Out_Night> Hold_Out(const std::vector<Tune_Row>& Rows);

struct Advice {
  std::string First_Line;             // the recommendation, or why there is none
  std::vector<std::string> Cautions;  // "Caution: ..." lines
  std::vector<std::string> Notes;     // "Note: ..." lines: a night whose periods it never reaches
  std::vector<Held_Out_Night> Held_Out;
};
// Rows ranked by Rank_Nights (With_Rem) on these nights, in that order.
Advice Advise(const std::vector<Tune_Row>& Rows, const Grid& Of,
              const std::vector<Tune_Night>& Nights, bool With_Rem);

// The advice and the table: one night as Print_Rows gives it, several with a column a night
// of its periods cued in place of the times; the held-out choices after the table.
void Print_Tune(std::ostream& Out, const std::vector<Tune_Row>& Rows, const Grid& Of,
                const std::vector<Tune_Night>& Nights, bool With_Rem);
// One night as Print_Csv; several: a row per night and combination, the night's number and
// recording first, the rank that of the combination over all nights.
void Print_Tune_Csv(std::ostream& Out, const std::vector<Tune_Row>& Rows,
                    const std::vector<Tune_Night>& Nights, bool With_Rem);

}  // namespace Nightlog
