/*
 * Makes text printable by copying what a terminal can show and spelling out other bytes in hex.
 * Escaped walks the text from the front and asks Utf8_Length how many bytes of a multi-byte
 * character to keep; a refused sequence costs one byte, and the walk resumes at the next.
 */
#include "base/escaped_text.hpp"

#include <cstdint>

namespace Base {

namespace {

constexpr unsigned char First_Printable = 0x20;
constexpr unsigned char Delete_Byte = 0x7F;

// The length of the UTF-8 character of printable text at the front of Text, 0 if there is none
// (a bad sequence, an overlong form, a surrogate, a C1 control).
std::size_t Utf8_Length(std::string_view Text) {
  // Text must not be empty, since its first byte is read at once.
  const auto Byte = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
  const unsigned char Lead = Byte(0);
  std::size_t Length = 0;
  std::uint32_t Code = 0;
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    Length = 2;
    Code = Lead & 0x1FU;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Length = 3;
    Code = Lead & 0x0FU;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Length = 4;
    Code = Lead & 0x07U;
  } else {
    return 0;
  }
  if (Text.size() < Length) return 0;
  for (std::size_t I = 1; I < Length; ++I) {
    if ((Byte(I) & 0xC0U) != 0x80U) return 0;
    // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    Code = (Code << 6) | (Byte(I) & 0x3FU);
  }
  const bool Overlong = (Length == 3 && Code < 0x800) || (Length == 4 && Code < 0x10000);
  const bool Surrogate = Code >= 0xD800 && Code <= 0xDFFF;
  const bool C1_Control = Code >= 0x80 && Code <= 0x9F;
  if (Overlong || Surrogate || C1_Control || Code > 0x10FFFF) return 0;
  return Length;
}

}  // namespace

std::string Escaped(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  while (!Text.empty()) {
    const auto C = static_cast<unsigned char>(Text.front());
    std::size_t Taken = 1;
    if (C >= First_Printable && C < Delete_Byte) {
      Out.push_back(static_cast<char>(C));
    } else if (C >= 0x80 && (Taken = Utf8_Length(Text)) != 0) {
      Out.append(Text.substr(0, Taken));
    } else {
      static constexpr char Hex[] = "0123456789ABCDEF";
      // The failed length test left Taken at 0, which would loop forever; one byte is consumed
      // instead, 0x1B becoming \x1B.
      Taken = 1;
      Out += "\\x";
      Out.push_back(Hex[C >> 4]);
      Out.push_back(Hex[C & 0xFU]);
    }
    Text.remove_prefix(Taken);
  }
  return Out;
}

}  // namespace Base
