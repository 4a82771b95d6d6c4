#include "monitor/text_format.hpp"

namespace Monitor {

std::string Right_Aligned(std::int32_t Value, int Width) {
  std::string Digits = std::to_string(Value);
  if (static_cast<int>(Digits.size()) < Width)
    Digits.insert(0, static_cast<std::size_t>(Width) - Digits.size(), ' ');
  return Digits;
}

}  // namespace Monitor
