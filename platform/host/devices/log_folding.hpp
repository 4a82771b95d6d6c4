// The devices log's guard against a library that says the same lines over and over (a sound
// library's device scan every few seconds, a hundred lines each time): a block of lines that
// comes again just as it came before is written once, and then only counted.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Host {

// The longest block of lines that is recognised when it comes again.
inline constexpr std::size_t Log_Fold_Longest_Block = 512;
// A block folded this many times says so, and goes on counting, so that a program that is
// killed loses no more than this many repeats of the count.
inline constexpr unsigned Log_Fold_Report_Every = 100;
// Fewer lines than this said again are written again: a line of count would save nothing.
inline constexpr std::size_t Log_Fold_Shortest_Block = 4;

// Lines in, lines to write out. Each line has a key (what it says: its source and text) and its
// written form (with its time stamp); keys decide what repeats. A line whose key came among the
// last Log_Fold_Longest_Block lines may start a repeat of the lines from there on: it and the
// lines after it are held while they say again what the lines some distance P before them said.
// When that ends, the lines held are counted as whole blocks of the shortest such P ("the same
// 109 lines again, 3 times"; one more such count with nothing between is added to it) and what
// is left over as a block of its own when it is at least Log_Fold_Shortest_Block lines; shorter
// stretches are written as they came. Not thread-safe: the log holds a lock around it.
class Log_Folding {
 public:
  // Format makes the written form of a repeat line from its text (the log's stamp and source).
  explicit Log_Folding(std::function<std::string(const std::string&)> Format)
      : Format_(std::move(Format)) {}

  // The lines to write now for this one. A line that is not Foldable (the program's own note)
  // ends a repeat and is written as it comes.
  std::vector<std::string> Take(const std::string& Key, std::string Written, bool Foldable = true);
  // At the end: what is still held or counted.
  std::vector<std::string> Flush();

  // The line that stands for Times repeats of a block of Lines lines.
  static std::string Repeat_Line(std::size_t Lines, unsigned Times);

 private:
  void Remember(const std::string& Key);
  void Give_Back(std::vector<std::string>& Out);
  void Count(std::vector<std::string>& Out, std::size_t Lines, unsigned Times);
  void Say_Count(std::vector<std::string>& Out);

  std::function<std::string(const std::string&)> Format_;
  std::deque<std::string> Recent_;       // keys of the lines taken before, the latest last
  std::vector<std::size_t> Candidates_;  // while lines are held: the distances they still fit
  std::size_t Period_ = 0;               // the shortest of them
  std::vector<std::string> Held_;        // written forms of the lines held
  std::size_t Pending_Lines_ = 0;        // a count not yet written: blocks of this many lines,
  unsigned Pending_Times_ = 0;           // this many times
};

}  // namespace Host
