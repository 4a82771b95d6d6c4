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
#include <cstring>
#include <string_view>

#include "platform/pc.hpp"

namespace Monitor {

inline constexpr std::string_view Line_End = "\r\n";

// The storage is not cleared when made, and a copy takes only the bytes in use, so that a line
// costs what its characters cost.
template <std::size_t Capacity>
class Fixed_Text {
 public:
  Fixed_Text() = default;
  Fixed_Text(const Fixed_Text& Other) : Size_(Other.Size_) {
    std::memcpy(Data_.data(), Other.Data_.data(), Size_);
  }
  Fixed_Text& operator=(const Fixed_Text& Other) {
    Size_ = Other.Size_;
    std::memmove(Data_.data(), Other.Data_.data(), Size_);
    return *this;
  }

  Fixed_Text& Text(std::string_view Part) {
    const std::size_t Room = Capacity - Size_;
    assert(Part.size() <= Room && "a fixed text too small for what it was given");
    // Two copies so that the common one has the size of its part, known where it is inlined.
    if (Part.size() <= Room) {
      std::memcpy(Data_.data() + Size_, Part.data(), Part.size());
      Size_ += Part.size();
    } else {
      std::memcpy(Data_.data() + Size_, Part.data(), Room);
      Size_ = Capacity;
    }
    return *this;
  }
  Fixed_Text& Signed(Pc::Integer Value, int Width) { return Number(Value, Width); }
  Fixed_Text& Unsigned(Pc::Word Value, int Width) { return Number(Value, Width); }
  Fixed_Text& End_Line() { return Text(Line_End); }

  std::string_view View() const { return {Data_.data(), Size_}; }
  // Line Index of the text (from 0), without its line end: the console copy of a record. A
  // last piece with no line end is a line too; past the last line, empty.
  std::string_view Line(std::size_t Index = 0) const {
    std::string_view Rest = View();
    for (; Index > 0 && !Rest.empty(); --Index) {
      const std::size_t End = Rest.find(Line_End);
      Rest = End == std::string_view::npos ? std::string_view{} : Rest.substr(End + Line_End.size());
    }
    return Rest.substr(0, Rest.find(Line_End));
  }

 private:
  static constexpr std::size_t Blank_Store = 8;

  // True when Value's digits and sign take at most Width characters (1 to Blank_Store).
  static constexpr bool Fits(std::int32_t Value, int Width) {
    constexpr std::int32_t Powers[] = {1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000,
                                       100'000'000};
    return Value < Powers[Width] && Value > -Powers[Width - 1];
  }

  // The digits of Value two at a time leftwards from End, then its sign.
  static void Digits_Before(char* End, std::int32_t Value) {
    char* Out = End;
    static constexpr char Pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    std::uint32_t Rest = Value < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(Value))
                                   : static_cast<std::uint32_t>(Value);
    while (Rest >= 100) {
      const std::uint32_t Pair = Rest % 100 * 2;
      Rest /= 100;
      *--Out = Pairs[Pair + 1];
      *--Out = Pairs[Pair];
    }
    if (Rest >= 10) {
      *--Out = Pairs[Rest * 2 + 1];
      *--Out = Pairs[Rest * 2];
    } else {
      *--Out = static_cast<char>('0' + Rest);
    }
    if (Value < 0) *--Out = '-';
  }

  // The field is first filled with blanks (one 8-byte store where there is room), then the
  // digits are written from its right end, then the sign. A number that fits its field (the
  // status line's every number, on every pass) needs no count of its digits.
  Fixed_Text& Number(std::int32_t Value, int Width) {
    if (Width >= 1 && Width <= static_cast<int>(Blank_Store) && Capacity - Size_ >= Blank_Store &&
        Fits(Value, Width)) {
      char* const Start = Data_.data() + Size_;
      std::memset(Start, ' ', Blank_Store);
      Digits_Before(Start + Width, Value);
      Size_ += static_cast<std::size_t>(Width);
      return *this;
    }
    const std::uint32_t Rest = Value < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(Value))
                                         : static_cast<std::uint32_t>(Value);
    const std::size_t Length = (Value < 0 ? 1U : 0U) + (Rest < 10 ? 1U : Rest < 100 ? 2U
                                                         : Rest < 1000 ? 3U : Rest < 10000 ? 4U : 5U);
    const std::size_t Wanted = Width > 0 ? static_cast<std::size_t>(Width) : 0;
    const std::size_t Field = Wanted > Length ? Wanted : Length;
    const std::size_t Room = Capacity - Size_;
    assert(Field <= Room && "a fixed text too small for what it was given");
    if (Field > Room) return *this;
    char* const Start = Data_.data() + Size_;
    if (Field <= Blank_Store && Room >= Blank_Store)
      std::memset(Start, ' ', Blank_Store);
    else
      for (std::size_t I = 0; I < Field - Length; ++I) Start[I] = ' ';
    Digits_Before(Start + Field, Value);
    Size_ += Field;
    return *this;
  }

  std::array<char, Capacity> Data_;
  std::size_t Size_ = 0;
};

// A line of the console: the status line, the out-of-window line, a setting's line.
inline constexpr std::size_t Console_Line_Capacity = 96;
using Console_Line = Fixed_Text<Console_Line_Capacity>;

}  // namespace Monitor
