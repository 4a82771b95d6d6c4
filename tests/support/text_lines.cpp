#include "tests/support/text_lines.hpp"

namespace Test_Support {

namespace {
constexpr std::string_view Line_End = "\r\n";
}  // namespace

std::string Crlf(std::initializer_list<std::string_view> Lines) {
  std::string Text;
  for (const auto Line : Lines) {
    Text += Line;
    Text += Line_End;
  }
  return Text;
}

std::string Crlf(const std::vector<std::string>& Lines) {
  std::string Text;
  for (const auto& Line : Lines) {
    Text += Line;
    Text += Line_End;
  }
  return Text;
}

std::vector<std::string> Crlf_Lines(std::string_view Text) {
  std::vector<std::string> Lines;
  while (!Text.empty()) {
    const std::size_t End = Text.find(Line_End);
    if (End == std::string_view::npos) {
      Lines.emplace_back(Text);
      break;
    }
    Lines.emplace_back(Text.substr(0, End));
    Text.remove_prefix(End + Line_End.size());
  }
  return Lines;
}

}  // namespace Test_Support
