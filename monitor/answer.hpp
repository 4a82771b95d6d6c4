// Reading one answer of parameter entry from a typed line.
#pragma once

#include <cstdint>
#include <string_view>

namespace Monitor {

struct [[nodiscard]] Answer {
  enum class Kind {
    Nothing,  // a line of blanks or an empty line: keep waiting for the number
    Number,   // a whole number within the range
    Invalid,  // not a whole number, or outside the range
  };
  Kind Form = Kind::Nothing;
  std::int32_t Value = 0;
};

// Blanks (space, tab) before the number are passed over; the number, in decimal with an
// optional sign, ends at the first blank or the end of the line; the rest is ignored.
Answer Parse_Answer(std::string_view Line, std::int32_t Lowest, std::int32_t Highest);

}  // namespace Monitor
