#include "monitor/answer.hpp"

namespace Monitor {

namespace {
bool Is_Blank(char C) { return C == ' ' || C == '\t' || C == '\r'; }
}  // namespace

Answer Parse_Answer(std::string_view Line, std::int32_t Lowest, std::int32_t Highest) {
  std::size_t I = 0;
  while (I < Line.size() && Is_Blank(Line[I])) ++I;
  if (I == Line.size()) return {};
  std::size_t End = I;
  while (End < Line.size() && !Is_Blank(Line[End])) ++End;
  std::string_view Token = Line.substr(I, End - I);

  bool Negative = false;
  if (Token.front() == '+' || Token.front() == '-') {
    Negative = Token.front() == '-';
    Token.remove_prefix(1);
  }
  if (Token.empty()) return {Answer::Kind::Invalid, 0};
  std::int64_t Magnitude = 0;
  for (const char C : Token) {
    if (C < '0' || C > '9') return {Answer::Kind::Invalid, 0};
    Magnitude = Magnitude * 10 + (C - '0');
    // Far outside any range: stop before the number could overflow.
    if (Magnitude > (std::int64_t{1} << 40)) return {Answer::Kind::Invalid, 0};
  }
  const std::int64_t Value = Negative ? -Magnitude : Magnitude;
  if (Value < Lowest || Value > Highest) return {Answer::Kind::Invalid, 0};
  return {Answer::Kind::Number, static_cast<std::int32_t>(Value)};
}

}  // namespace Monitor
