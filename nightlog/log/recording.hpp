// A sensor recording: one count per line at 100 samples a second, as the sim's sensor files
// and the recorder write it. Lines beginning with "#" are comments; the first comment that
// holds a time of day (H:MM:SS, hundredths allowed) gives the time at which the recording
// started; a comment "# date YYYY-MM-DD" before the first value gives its date.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "nightlog/log/clock.hpp"
#include "platform/pc.hpp"

namespace Nightlog {

inline constexpr std::uint32_t Recording_Rate = Pc::Sample_Rate_Hz;

struct Recording {
  std::string Path;
  std::vector<Pc::Integer> Values;
  std::optional<Clock> Start;
  std::string Date;  // "YYYY-MM-DD" from a "# date" comment, as the recorder writes it; else ""
  double Seconds() const { return static_cast<double>(Values.size()) / Recording_Rate; }
};

// The recording, or "FILE:LINE: what is wrong" or "FILE: what is wrong".
Base::Result<Recording> Parse_Recording(std::string_view Text, const std::string& Path);
Base::Result<Recording> Load_Recording(const std::string& Path);

}  // namespace Nightlog
