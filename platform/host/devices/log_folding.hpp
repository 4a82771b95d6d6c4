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

// Lines in, lines to write out. Each line has a key (what it says: its source and text) and its
// written form (with its time stamp); keys decide what repeats. A line whose key came among the
// last Log_Fold_Longest_Block lines starts a possible repeat of the lines from its first sight
// there: it and the lines after it are held while they follow those lines in order; a whole block that came again is counted and its lines dropped; a line that
// breaks the repeat gives back the lines held and "the same N lines again, K times" for the
// whole blocks. Not thread-safe: the log holds a lock around it.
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

  std::function<std::string(const std::string&)> Format_;
  std::deque<std::string> Recent_;  // keys of the lines taken before, the latest last
  std::vector<std::string> Block_;  // the repeating block's keys, while one repeats
  std::size_t Position_ = 0;        // how far into the block the lines have followed it
  std::vector<std::string> Held_;   // written forms of the lines since the last whole block
  unsigned Repeats_ = 0;            // whole blocks since the last repeat line
};

}  // namespace Host
