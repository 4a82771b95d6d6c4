// Numbers as the console and the log show them: decimal, right-aligned in a width, padded
// with spaces (never zeros); a negative value's "-" counts toward the width; a value wider
// than its field is written whole; width 0 is the bare number.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pc.hpp"

namespace Monitor {

std::string Right_Aligned(std::int32_t Value, int Width);
inline std::string Signed(Pc::Integer Value, int Width) { return Right_Aligned(Value, Width); }
inline std::string Unsigned(Pc::Word Value, int Width) { return Right_Aligned(Value, Width); }

}  // namespace Monitor
