/*
 * Builds three command-line rows whose handlers check their text and store it in the caller's
 * Rules. A refused text gives a usage error and leaves Rules as it was. The handlers hold Rules by
 * reference, so it must outlive the returned rows.
 */
#include "nightlog/log/recording_options.hpp"

#include <cmath>
#include <string>

namespace Nightlog {

namespace {

// A finite number within From..To (From excluded when Above), or nothing.
std::optional<double> Number_In(std::string_view Text, double From, double To, bool Above) {
  const std::optional<double> Got = Base::Decimal_Of(Text);
  if (!Got || !std::isfinite(*Got)) return std::nullopt;
  // Above opens the lower end: 0 is refused for --uv-per-count, while -32768 itself passes for
  // --count-at-zero.
  if (Above ? !(*Got > From) : !(*Got >= From)) return std::nullopt;
  if (!(*Got <= To)) return std::nullopt;
  return Got;
}

}  // namespace

std::vector<Base::Option> Recording_Rule_Options(Recording_Rules& Rules) {
  return {
      {"channel", 0, "LABEL",
       "the signal of an EDF or BDF recording, by its label (default: the first whose label "
       "begins with EOG); the signal taken is said on stderr",
       [&Rules](std::string_view Text) -> Base::Status {
         if (Text.empty()) return Base::Usage_Error("--channel needs a signal's label");
         Rules.Channel = std::string(Text);
         return Base::Done{};
       }},
      {"uv-per-count", 0, "UV",
       "an EDF or BDF signal's microvolts a count (default 5): count = COUNT + uV / UV, "
       "rounded and clipped to 0..255",
       [&Rules](std::string_view Text) -> Base::Status {
         // Zero is excluded because the count is found by dividing by this number.
         const std::optional<double> Got = Number_In(Text, 0, 1e9, true);
         if (!Got)
           return Base::Usage_Error("--uv-per-count needs a number of microvolts above 0, not '" +
                                    std::string(Text) + "'");
         Rules.Uv_Per_Count = *Got;
         return Base::Done{};
       }},
      {"count-at-zero", 0, "COUNT",
       "the count of 0 uV in an EDF or BDF signal (default 110)",
       [&Rules](std::string_view Text) -> Base::Status {
         // The zero point may lie outside 0..255, since only the finished count is clipped: with
         // 300 and 5 uV a count, -500 uV gives 200.
         const std::optional<double> Got = Number_In(Text, -32768, 32767, false);
         if (!Got)
           return Base::Usage_Error("--count-at-zero needs a number from -32768 to 32767, not '" +
                                    std::string(Text) + "'");
         Rules.Count_At_Zero = *Got;
         return Base::Done{};
       }},
  };
}

}  // namespace Nightlog
