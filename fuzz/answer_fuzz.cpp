// Fuzzes the reader of typed answers. The first byte picks the range: the signed settings'
// range, the unsigned settings' range, or (any other value) a range taken from the next eight
// bytes, which may also be empty or inverted. The rest is the typed line.
//
// Checked on every input, against a plain reading of the rules written here:
// - a Number always lies within the range;
// - a line of blanks only is Nothing, and nothing else is;
// - the number is the first blank-delimited word, read in decimal with an optional sign, and is
//   a Number exactly when that word is such a number within the range.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "monitor/answer.hpp"

namespace {

bool Is_Blank(char C) { return C == ' ' || C == '\t' || C == '\r'; }

// The expected outcome, from the rules.
Monitor::Answer Reference(std::string_view Line, std::int32_t Lowest, std::int32_t Highest) {
  std::size_t First = 0;
  while (First < Line.size() && Is_Blank(Line[First])) ++First;
  if (First == Line.size()) return {Monitor::Answer::Kind::Nothing, 0};
  std::size_t End = First;
  while (End < Line.size() && !Is_Blank(Line[End])) ++End;
  std::string_view Word = Line.substr(First, End - First);
  bool Negative = false;
  if (Word.front() == '+' || Word.front() == '-') {
    Negative = Word.front() == '-';
    Word.remove_prefix(1);
  }
  if (Word.empty()) return {Monitor::Answer::Kind::Invalid, 0};
  for (const char C : Word)
    if (C < '0' || C > '9') return {Monitor::Answer::Kind::Invalid, 0};
  // Leading zeros do not change the value; a word of more digits than 64 bits hold is out of
  // any range.
  while (Word.size() > 1 && Word.front() == '0') Word.remove_prefix(1);
  std::int64_t Magnitude = 0;
  const auto [Stop, Error] = std::from_chars(Word.data(), Word.data() + Word.size(), Magnitude);
  if (Error != std::errc{} || Stop != Word.data() + Word.size())
    return {Monitor::Answer::Kind::Invalid, 0};
  const std::int64_t Value = Negative ? -Magnitude : Magnitude;
  if (Value < Lowest || Value > Highest) return {Monitor::Answer::Kind::Invalid, 0};
  return {Monitor::Answer::Kind::Number, static_cast<std::int32_t>(Value)};
}

std::int32_t Take_Int32(const std::uint8_t* Data) {
  std::uint32_t Bits = 0;
  std::memcpy(&Bits, Data, sizeof Bits);
  return static_cast<std::int32_t>(Bits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  std::int32_t Lowest = -32768;
  std::int32_t Highest = 32767;
  std::size_t Used = 1;
  switch (Data[0]) {
    case 0: break;
    case 1:
      Lowest = 0;
      Highest = 65535;
      break;
    default:
      if (Size < 9) return 0;
      Lowest = Take_Int32(Data + 1);
      Highest = Take_Int32(Data + 5);
      Used = 9;
      break;
  }
  const std::string_view Line(reinterpret_cast<const char*>(Data + Used), Size - Used);

  const Monitor::Answer Got = Monitor::Parse_Answer(Line, Lowest, Highest);
  if (Got.Form == Monitor::Answer::Kind::Number && (Got.Value < Lowest || Got.Value > Highest))
    __builtin_trap();
  const Monitor::Answer Expected = Reference(Line, Lowest, Highest);
  if (Got.Form != Expected.Form) std::abort();
  if (Got.Form == Monitor::Answer::Kind::Number && Got.Value != Expected.Value) std::abort();
  return 0;
}
