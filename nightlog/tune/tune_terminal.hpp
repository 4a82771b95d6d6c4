// What tune says on the terminal besides its table: the progress line while a grid runs, and
// the --grid option's help, made from the settings table.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace Nightlog {

// The progress line on stderr when it is a terminal: done/total, elapsed, time left; from a
// second on, the line rewritten in place and cleared at the end.
class Progress_Line {
 public:
  Progress_Line();
  void Report(std::size_t Done, std::size_t Total);
  void Clear();
  bool Shown() const { return Shown_; }

 private:
  double Seconds() const;
  bool Shown_;
  bool Written_ = false;
  std::chrono::steady_clock::time_point Start_ = std::chrono::steady_clock::now();
};

// The --grid option's help, from the settings table: the names, defaults and ranges, the cap
// and the default grid, and the fit rule; three paragraphs split by '\n'.
std::string Grid_Option_Help();

}  // namespace Nightlog
