// What the log lets be known of the activity level over a night, stretch by stretch.
//
// The monitor writes a level record only while it watches, and only when the level changes to a
// value of 2 or more against the last level it saw change while watching; a fall to 0 or 1 is
// remembered without a record. So between two records, and across the stretches where it does
// not watch (a flash period and its beeps, the alarm, the LEDs on by hand), the level is the last
// record's for a while and may then have fallen to 0 or 1 without a word; any other change
// would have been written. From that:
// - after a record the level is held where something later shows it still there: a REM
//   detection needs the level at the threshold or above, which (with a threshold of 2 or more)
//   can only be the last record's level, so the level was held from the record up to the
//   detection;
// - after a record of level 2, and after a button press (which clears the level's counters),
//   the level is at the floor (2 or less) until the next record;
// - elsewhere after a record the level is the record's or fell to 0 or 1 at an unknown time:
//   unknown, at most the record's level;
// - where the monitor does not watch the level is not drawn at all.
#pragma once

#include <functional>
#include <vector>

#include "nightlog/log/nights.hpp"

namespace Nightlog {

enum class Level_Knowledge {
  Known,         // the level was Level throughout
  Floor,         // the level was 2 or less
  Unknown,       // Level or less (Level is -1 where nothing bounds it but the scale)
  Not_Watching,  // the monitor did not watch: the level was neither used nor written
};

struct Level_Stretch {
  long From = 0;  // on the night's line of time, From <= t < Until
  long Until = 0;
  Level_Knowledge What = Level_Knowledge::Unknown;
  int Level = -1;
  friend bool operator==(const Level_Stretch&, const Level_Stretch&) = default;
};

// The highest level the floor reaches.
inline constexpr int Level_Floor = 2;

// The stretches where the monitor did not watch: the LEDs on by hand (from the start to the
// first press, and between presses), each flash period with its beeps, each alarm.
std::vector<Level_Stretch> Not_Watching_Of(const Night& Of);

// The night from its start to its end as stretches in time order, none overlapping, each at
// least a second long, handed to Take one at a time (the night's level records are never
// copied: a night of millions of them takes no more memory to trace).
void Trace_Levels(const Night& Of, const std::function<void(const Level_Stretch&)>& Take);
// The same with the night's settings changes (Settings_Of) already made.
void Trace_Levels(const Night& Of, const std::vector<Settings_Change>& Changes,
                  const std::function<void(const Level_Stretch&)>& Take);

// The same, gathered.
std::vector<Level_Stretch> Level_Trace_Of(const Night& Of);

}  // namespace Nightlog
