// The few ways tune writes and combines its figures, shared by the table and the advice.
#pragma once

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Nightlog {

// "1 cue", "3 cues".
inline std::string Plural(long N, std::string_view One, std::string_view Many) {
  return std::to_string(N) + " " + std::string(N == 1 ? One : Many);
}

inline std::string Fixed(double Value, int Decimals) {
  char Text[64];
  std::snprintf(Text, sizeof Text, "%.*f", Decimals, Value);
  return Text;
}

// The middle value, or the mean of the middle two; none of none.
inline std::optional<double> Median(std::vector<double> Values) {
  if (Values.empty()) return std::nullopt;
  std::sort(Values.begin(), Values.end());
  const std::size_t Half = Values.size() / 2;
  return Values.size() % 2 == 1 ? Values[Half] : (Values[Half - 1] + Values[Half]) / 2;
}

}  // namespace Nightlog
