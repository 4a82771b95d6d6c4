#include "platform/host/devices/log_folding.hpp"

#include <algorithm>

namespace Host {

std::string Log_Folding::Repeat_Line(std::size_t Lines, unsigned Times) {
  const std::string Count = Times == 1 ? "once" : std::to_string(Times) + " times";
  if (Lines == 1) return "the same line again, " + Count;
  return "the same " + std::to_string(Lines) + " lines again, " + Count;
}

void Log_Folding::Remember(const std::string& Key) {
  Recent_.push_back(Key);
  if (Recent_.size() > Log_Fold_Longest_Block) Recent_.pop_front();
}

// Ends a repeat: the count of whole blocks, then the lines that followed the block part way.
void Log_Folding::Give_Back(std::vector<std::string>& Out) {
  if (Repeats_ > 0) Out.push_back(Format_(Repeat_Line(Block_.size(), Repeats_)));
  for (std::string& Line : Held_) Out.push_back(std::move(Line));
  Held_.clear();
  Block_.clear();
  Position_ = 0;
  Repeats_ = 0;
}

std::vector<std::string> Log_Folding::Take(const std::string& Key, std::string Written,
                                          bool Foldable) {
  std::vector<std::string> Out;
  if (!Block_.empty()) {
    if (Foldable && Key == Block_[Position_]) {
      Remember(Key);
      Held_.push_back(std::move(Written));
      if (++Position_ == Block_.size()) {
        // One more whole block: its lines are not written, only counted.
        Position_ = 0;
        Held_.clear();
        if (++Repeats_ == Log_Fold_Report_Every) {
          Out.push_back(Format_(Repeat_Line(Block_.size(), Repeats_)));
          Repeats_ = 0;
        }
      }
      return Out;
    }
    Give_Back(Out);
  }
  // A key seen before may start the block from its first sight in the recent lines to now
  // again: the longest such block, so that a block with lines repeated inside it (a scan that
  // says the same error for several devices) is taken whole.
  const auto Earlier = std::find(Recent_.begin(), Recent_.end(), Key);
  if (Foldable && Earlier != Recent_.end()) {
    Block_.assign(Earlier, Recent_.end());
    Position_ = 0;
    return Take(Key, std::move(Written), true);
  }
  Remember(Key);
  Out.push_back(std::move(Written));
  return Out;
}

std::vector<std::string> Log_Folding::Flush() {
  std::vector<std::string> Out;
  Give_Back(Out);
  return Out;
}

}  // namespace Host
