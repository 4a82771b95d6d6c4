#include "nightlog/tune/tune_terminal.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string_view>
#include <utility>
#include <vector>

#include "monitor/setting_table.hpp"
#include "nightlog/tune/tune.hpp"

namespace Nightlog {

Progress_Line::Progress_Line() : Shown_(isatty(STDERR_FILENO) == 1) {}

void Progress_Line::Report(std::size_t Done, std::size_t Total) {
  if (!Shown_) return;
  const double Elapsed = Seconds();
  if (Elapsed < 1) return;
  const double Left =
      Done == 0 ? 0 : Elapsed / static_cast<double>(Done) * static_cast<double>(Total - Done);
  char Text[160];
  std::snprintf(Text, sizeof Text, "\r%zu/%zu replays, %.0f s, about %.0f s left\x1b[K", Done,
                Total, Elapsed, Left);
  std::cerr << Text << std::flush;
  Written_ = true;
}

void Progress_Line::Clear() {
  if (Written_) std::cerr << "\r\x1b[K" << std::flush;
  Written_ = false;
}

double Progress_Line::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start_).count();
}

namespace {

// A setting's values in the grid's syntax: a run of whole numbers as A-B, else A/B/C.
std::string Values_Text(const std::vector<long>& Values) {
  bool Run = Values.size() >= 3;
  for (std::size_t I = 1; I < Values.size(); ++I) Run = Run && Values[I] == Values[I - 1] + 1;
  if (Run) return std::to_string(Values.front()) + "-" + std::to_string(Values.back());
  std::string Text;
  for (const long V : Values) Text += (Text.empty() ? "" : "/") + std::to_string(V);
  return Text;
}

}  // namespace

std::string Grid_Option_Help() {
  using Monitor::Setting_Row;
  using Monitor::Setting_Table;
  std::string Names;
  std::string Defaults;
  for (std::size_t I = 0; I < Setting_Table.size(); ++I) {
    const Setting_Row& Row = Setting_Table[I];
    Names += (I == 0 ? "" : I + 1 == Setting_Table.size() ? " or " : ", ") + std::string(Row.Name);
    Defaults += (I == 0 ? "" : " ") + std::to_string(Row.Default);
  }
  // The ranges: each but the commonest with the settings that have it, then "the others".
  std::vector<std::pair<std::pair<long, long>, std::vector<std::string_view>>> Ranges;
  for (const Setting_Row& Row : Setting_Table) {
    const std::pair<long, long> Range{Row.Lowest(), Row.Highest()};
    auto Found = std::find_if(Ranges.begin(), Ranges.end(),
                              [&](const auto& Known) { return Known.first == Range; });
    if (Found == Ranges.end()) Found = Ranges.insert(Ranges.end(), {Range, {}});
    Found->second.push_back(Row.Name);
  }
  std::stable_sort(Ranges.begin(), Ranges.end(), [](const auto& A, const auto& B) {
    return A.second.size() < B.second.size();
  });
  auto Range_Of = [](const std::pair<long, long>& Range) {
    return std::to_string(Range.first) + " to " + std::to_string(Range.second);
  };
  std::string Range_Text;
  for (std::size_t I = 0; I + 1 < Ranges.size(); ++I) {
    std::string Who;
    for (std::size_t K = 0; K < Ranges[I].second.size(); ++K)
      Who += (K == 0 ? "" : K + 1 == Ranges[I].second.size() ? " and " : ", ") +
             std::string(Ranges[I].second[K]);
    Range_Text += Who + " " + Range_Of(Ranges[I].first) + ", ";
  }
  Range_Text += (Ranges.size() > 1 ? "the others " : "") + Range_Of(Ranges.back().first);
  const Grid Default = Default_Grid();
  std::string Grid_Text;
  for (std::size_t I = 0; I < Setting_Table.size(); ++I)
    if (Default.Values[I].size() > 1)
      Grid_Text += (Grid_Text.empty() ? "" : ", ") + std::string(Setting_Table[I].Name) + "=" +
                   Values_Text(Default.Values[I]);
  auto Name_Of = [](auto Member) { return std::string(Monitor::Setting_Of(Member).Name); };

  // Three paragraphs: the syntax, the defaults and limits, the combinations refused.
  return "the settings to try: NAME=VALUES, split by ; or , or blanks, where NAME is " + Names +
         " (any case) and VALUES numbers and ranges A-B or A-B:STEP split by / (a word without "
         "= after it adds more values to it).\nA setting not named keeps its default (" +
         Defaults + "). Every value must lie in its setting's range (" + Range_Text +
         "); at most " + std::to_string(Most_Combinations) +
         " combinations. Default grid: " + Grid_Text + " (" +
         std::to_string(Combinations(Default).size()) +
         " combinations, the first setting varying slowest).\nA combination whose " +
         Name_Of(&Monitor::Settings::Flash_Duration) + " + " +
         Name_Of(&Monitor::Settings::Led_Delay) + " is not less than its " +
         Name_Of(&Monitor::Settings::Min_Rem_Interval) +
         " would be refused by parameter entry: it is listed as not allowed and not run.";
}

}  // namespace Nightlog
