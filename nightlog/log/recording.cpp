#include "nightlog/log/recording.hpp"

#include <cctype>

#include "nightlog/log/whole_file.hpp"
#include "nightlog/log/words.hpp"
#include "platform/sim/sensor_source.hpp"

namespace Nightlog {

namespace {

// The first "H:MM:SS" in a comment.
std::optional<Clock> Clock_In(std::string_view Text) {
  for (std::size_t I = 0; I < Text.size(); ++I) {
    if (std::isdigit(static_cast<unsigned char>(Text[I])) == 0) continue;
    if (I > 0 && std::isdigit(static_cast<unsigned char>(Text[I - 1])) != 0) continue;
    std::size_t J = I;
    while (J < Text.size() && (std::isdigit(static_cast<unsigned char>(Text[J])) != 0 ||
                               Text[J] == ':' || Text[J] == '.'))
      ++J;
    const std::string_view Word = Text.substr(I, J - I);
    if (Word.find(':') != std::string_view::npos && Word.find(':') != Word.rfind(':')) {
      if (auto Got = Parse_Clock(Word)) return Got;
    }
    I = J;
  }
  return std::nullopt;
}

// "YYYY-MM-DD" of a comment "# date YYYY-MM-DD".
std::string Date_In(std::string_view Text) {
  constexpr std::string_view Mark = "# date ";
  if (!Text.starts_with(Mark)) return {};
  const std::string_view Date = Trim(Text.substr(Mark.size()));
  if (Date.size() != 10 || Date[4] != '-' || Date[7] != '-') return {};
  for (const unsigned I : {0U, 1U, 2U, 3U, 5U, 6U, 8U, 9U})
    if (std::isdigit(static_cast<unsigned char>(Date[I])) == 0) return {};
  return std::string(Date);
}

}  // namespace

Base::Result<Recording> Parse_Recording(std::string_view Text, const std::string& Path) {
  Recording Got;
  Got.Path = Path;
  Got.Values.reserve(Text.size() / 4);
  std::size_t Number = 0;
  std::size_t First_Blank = 0;
  std::size_t Start = 0;
  while (Start < Text.size()) {
    ++Number;
    std::size_t End = Text.find('\n', Start);
    if (End == std::string_view::npos) End = Text.size();
    const std::string_view Line = Trim_Blanks(Text.substr(Start, End - Start));
    Start = End + 1;
    if (Line.empty()) {
      if (First_Blank == 0) First_Blank = Number;
      continue;
    }
    if (Line.front() == '#') {
      if (Got.Values.empty() && Got.Date.empty()) Got.Date = Date_In(Line);
      if (!Got.Start && Got.Values.empty()) Got.Start = Clock_In(Line);
      continue;
    }
    if (First_Blank != 0)
      return Base::Failure{Path + ":" + std::to_string(First_Blank) +
                           ": an empty line among the sensor values (one value per line)"};
    const std::optional<Pc::Integer> Value = Sim::Sensor_Value(Line);
    if (!Value)
      return Base::Failure{Path + ":" + std::to_string(Number) +
                           ": not a sensor value (a whole number from -32768 to 32767)"};
    Got.Values.push_back(*Value);
  }
  if (Got.Values.empty()) return Base::Failure{Path + ": no sensor values in the recording"};
  return Got;
}

Base::Result<Recording> Load_Recording(const std::string& Path) {
  const Base::Result<std::string> File = Read_Whole_File(Path);
  if (!File.Ok()) return Base::Failure{File.Error()};
  return Parse_Recording(File.Value(), Path);
}

}  // namespace Nightlog
