// Small text helpers for the tools' arguments and tables.
#pragma once

#include <cctype>
#include <string_view>
#include <vector>

namespace Nightlog {

// Text without white space at either end.
inline std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.front())) != 0)
    Text.remove_prefix(1);
  while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.back())) != 0)
    Text.remove_suffix(1);
  return Text;
}

// Text without blanks (spaces, tabs) at either end, nor the CR of a CR LF line end.
inline std::string_view Trim_Blanks(std::string_view Text) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t' || Text.back() == '\r'))
    Text.remove_suffix(1);
  return Text;
}

// The pieces between any of the separators, empty ones included.
inline std::vector<std::string_view> Split(std::string_view Text, std::string_view Separators) {
  std::vector<std::string_view> Parts;
  std::size_t Start = 0;
  while (true) {
    const std::size_t End = Text.find_first_of(Separators, Start);
    Parts.push_back(Text.substr(Start, End == std::string_view::npos ? End : End - Start));
    if (End == std::string_view::npos) break;
    Start = End + 1;
  }
  return Parts;
}

}  // namespace Nightlog
