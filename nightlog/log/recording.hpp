// A sensor recording held whole, as tune's replays and the report's picture use it: its values
// at 100 samples a second, read through the recording reader (recording_reader.hpp), so that a
// file is checked line by line as it is read and refused where it goes wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "nightlog/log/clock.hpp"
#include "nightlog/log/recording_reader.hpp"
#include "platform/pc.hpp"

namespace Nightlog {

inline constexpr std::uint32_t Recording_Rate = Pc::Sample_Rate_Hz;

struct Recording {
  std::string Path;
  std::vector<Pc::Integer> Values;
  std::optional<Clock> Start;
  std::string Date;  // "YYYY-MM-DD" from the file (a "# date" comment, an EDF header); else ""
  std::string Choice;  // EDF and BDF: the signal taken and its scale, to be said on stderr
  double Seconds() const { return static_cast<double>(Values.size()) / Recording_Rate; }
};

// The recording, or "FILE:LINE: what is wrong" or "FILE: what is wrong". Parse_Recording reads
// the text format from memory, Load_Recording any recording from its file.
Base::Result<Recording> Parse_Recording(std::string_view Text, const std::string& Path);
Base::Result<Recording> Load_Recording(const std::string& Path, const Recording_Rules& Rules = {});

}  // namespace Nightlog
