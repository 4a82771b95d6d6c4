// A time of day, as the log's records (to the second) and a recording's start (to the
// hundredth) give it.
#pragma once

#include <optional>
#include <string_view>

namespace Nightlog {

struct Clock {
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Hundredths = 0;
  // Whole seconds: the hundredths are cut, as the monitor's clock does.
  int Seconds_Of_Day() const { return (Hour * 60 + Minute) * 60 + Second; }
  friend bool operator==(const Clock&, const Clock&) = default;
};

// A time of day "H:MM" or "H:MM:SS", with hundredths after a "." ("05.5" is 5.50 s).
std::optional<Clock> Parse_Clock(std::string_view Text);

}  // namespace Nightlog
