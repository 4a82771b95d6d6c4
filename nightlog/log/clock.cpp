#include "nightlog/log/clock.hpp"

#include <charconv>

#include "nightlog/log/words.hpp"

namespace Nightlog {

namespace {

std::optional<int> Whole(std::string_view Text) {
  int Value = 0;
  const auto [End, Code] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Code != std::errc{} || End != Text.data() + Text.size() || Text.empty()) return std::nullopt;
  return Value;
}

}  // namespace

std::optional<Clock> Parse_Clock(std::string_view Text) {
  Text = Trim_Blanks(Text);
  int Hundredths = 0;
  if (const std::size_t Dot = Text.find('.'); Dot != std::string_view::npos) {
    const std::string_view Digits = Text.substr(Dot + 1);
    const std::optional<int> Got = Whole(Digits);
    if (Digits.empty() || Digits.size() > 2 || !Got || Digits.front() == '-' || Digits.front() == '+')
      return std::nullopt;
    Hundredths = Digits.size() == 1 ? *Got * 10 : *Got;
    Text = Text.substr(0, Dot);
  }
  const std::size_t C1 = Text.find(':');
  if (C1 == std::string_view::npos) return std::nullopt;
  const std::size_t C2 = Text.find(':', C1 + 1);
  const auto H = Whole(Text.substr(0, C1));
  const auto M = Whole(Text.substr(C1 + 1, C2 == std::string_view::npos ? std::string_view::npos
                                                                         : C2 - C1 - 1));
  const auto S = C2 == std::string_view::npos ? std::optional<int>(0) : Whole(Text.substr(C2 + 1));
  if (!H || !M || !S || *H < 0 || *H > 23 || *M < 0 || *M > 59 || *S < 0 || *S > 59)
    return std::nullopt;
  if (Text.substr(C1 + 1, 2).size() != 2) return std::nullopt;
  return Clock{*H, *M, *S, Hundredths};
}

}  // namespace Nightlog
