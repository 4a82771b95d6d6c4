// Text as the console and the log show it, built in place in fixed storage: no allocation and
// no temporaries, since the status line is made on every pass and a record on every event.
//
// Numbers are decimal, right-aligned in a width, padded with spaces (never zeros); a negative
// value's "-" counts toward the width; a value wider than its field is written whole; width 0
// is the bare number.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pc.hpp"

namespace Monitor {

inline constexpr std::string_view Line_End = "\r\n";

template <std::size_t Capacity>
class Fixed_Text {
 public:
  Fixed_Text& Text(std::string_view Part) {
    const std::size_t Room = Capacity - Size_;
    assert(Part.size() <= Room && "a fixed text too small for what it was given");
    const std::size_t Taken = Part.size() <= Room ? Part.size() : Room;
    for (std::size_t I = 0; I < Taken; ++I) Data_[Size_ + I] = Part[I];
    Size_ += Taken;
    return *this;
  }
  Fixed_Text& Signed(Pc::Integer Value, int Width) { return Number(Value, Width); }
  Fixed_Text& Unsigned(Pc::Word Value, int Width) { return Number(Value, Width); }
  Fixed_Text& End_Line() { return Text(Line_End); }

  std::string_view View() const { return {Data_.data(), Size_}; }
  // The text without the line end that closes it, if one does: the console copy of a record.
  std::string_view Line() const {
    const std::string_view All = View();
    return All.ends_with(Line_End) ? All.substr(0, All.size() - Line_End.size()) : All;
  }

 private:
  // Digits are made from the right into a scratch field wide enough for any 16-bit value with
  // its sign, then copied behind the padding.
  Fixed_Text& Number(std::int32_t Value, int Width) {
    constexpr std::size_t Widest = 6;  // "-32768"
    std::array<char, Widest> Digits{};
    std::size_t First = Widest;
    std::uint32_t Magnitude = Value < 0 ? static_cast<std::uint32_t>(-Value)
                                        : static_cast<std::uint32_t>(Value);
    do {
      Digits[--First] = static_cast<char>('0' + Magnitude % 10);
      Magnitude /= 10;
    } while (Magnitude != 0);
    if (Value < 0) Digits[--First] = '-';
    const std::size_t Length = Widest - First;
    const std::size_t Field = Width > 0 ? static_cast<std::size_t>(Width) : 0;
    if (Field > Length) Spaces(Field - Length);
    return Text({Digits.data() + First, Length});
  }

  void Spaces(std::size_t Count) {
    const std::size_t Room = Capacity - Size_;
    assert(Count <= Room && "a fixed text too small for what it was given");
    const std::size_t Taken = Count <= Room ? Count : Room;
    for (std::size_t I = 0; I < Taken; ++I) Data_[Size_ + I] = ' ';
    Size_ += Taken;
  }

  std::array<char, Capacity> Data_{};
  std::size_t Size_ = 0;
};

// A line of the console: the status line, the out-of-window line, a setting's line.
inline constexpr std::size_t Console_Line_Capacity = 96;
using Console_Line = Fixed_Text<Console_Line_Capacity>;

}  // namespace Monitor
