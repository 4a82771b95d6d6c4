// The log's text as the nightlog tests build it: lines ended CR LF, a clock field as the
// monitor writes it, a night read back from its lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "nightlog/log/log_records.hpp"
#include "nightlog/log/nights.hpp"

namespace Log_Text {

// The lines, each ended CR LF as the monitor ends them.
inline std::string Crlf(const std::vector<std::string>& Lines) {
  std::string Bytes;
  for (const std::string& Line : Lines) Bytes += Line + "\r\n";
  return Bytes;
}

// "HH:MM:SS" of a time of day in seconds, each field two wide with a leading space.
inline std::string Clock(long Seconds) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%2ld:%2ld:%2ld", Seconds / 3600 % 24, Seconds / 60 % 60,
                Seconds % 60);
  return Text;
}

// The one night those lines hold.
inline Nightlog::Night Night_Of(const std::vector<std::string>& Lines) {
  std::vector<Nightlog::Night> Nights = Nightlog::Split_Nights(Nightlog::Read_Log(Crlf(Lines)));
  EXPECT_EQ(Nights.size(), 1U);
  return Nights.front();
}

}  // namespace Log_Text
