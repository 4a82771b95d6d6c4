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

// A repeat line for Times blocks of Lines lines: added to the one before when that one was for
// blocks of the same length and nothing came between.
void Log_Folding::Count(std::vector<std::string>& Out, std::size_t Lines, unsigned Times) {
  if (Pending_Lines_ != Lines) Say_Count(Out);
  Pending_Lines_ = Lines;
  Pending_Times_ += Times;
  while (Pending_Times_ >= Log_Fold_Report_Every) {
    Out.push_back(Format_(Repeat_Line(Lines, Log_Fold_Report_Every)));
    Pending_Times_ -= Log_Fold_Report_Every;
  }
}

void Log_Folding::Say_Count(std::vector<std::string>& Out) {
  if (Pending_Times_ > 0) Out.push_back(Format_(Repeat_Line(Pending_Lines_, Pending_Times_)));
  Pending_Lines_ = 0;
  Pending_Times_ = 0;
}

// The held lines, which said again what the lines Period before them said: whole periods are
// counted, what is left is counted too when it is long enough to be worth a line, else written.
void Log_Folding::Give_Back(std::vector<std::string>& Out) {
  const std::size_t Held = Held_.size();
  std::size_t Written_From = Held;
  if (Period_ > 0 && Held >= Log_Fold_Shortest_Block) {
    const std::size_t Whole = Held / Period_;
    const std::size_t Rest = Held % Period_;
    if (Whole > 0) Count(Out, Period_, static_cast<unsigned>(Whole));
    if (Whole == 0 || Rest >= Log_Fold_Shortest_Block) {
      if (Rest > 0) Count(Out, Rest, 1);
    } else {
      Written_From = Whole * Period_;
    }
  } else {
    Written_From = 0;
  }
  if (Written_From < Held) Say_Count(Out);
  for (std::size_t I = Written_From; I < Held; ++I) Out.push_back(std::move(Held_[I]));
  Held_.clear();
  Candidates_.clear();
  Period_ = 0;
}

std::vector<std::string> Log_Folding::Take(const std::string& Key, std::string Written,
                                          bool Foldable) {
  std::vector<std::string> Out;
  const std::size_t Seen = Recent_.size();
  auto Same_Back = [&](std::size_t P) { return P <= Seen && Recent_[Seen - P] == Key; };
  if (!Held_.empty()) {
    std::vector<std::size_t> Still;
    if (Foldable)
      for (const std::size_t P : Candidates_)
        if (Same_Back(P)) Still.push_back(P);
    if (Still.empty()) {
      // The repeat ended: what was held is counted, and this line may start another.
      Give_Back(Out);
      for (std::string& Line : Take(Key, std::move(Written), Foldable)) Out.push_back(std::move(Line));
      return Out;
    }
    Candidates_ = std::move(Still);
    Period_ = Candidates_.front();  // the shortest that still fits
    Remember(Key);
    Held_.push_back(std::move(Written));
    // A repeat that goes on all night is counted as it goes, a few periods at a time.
    if (Held_.size() >= Log_Fold_Longest_Block + Period_) {
      const std::size_t Whole = Held_.size() / Period_;
      Count(Out, Period_, static_cast<unsigned>(Whole));
      Held_.erase(Held_.begin(), Held_.begin() + static_cast<std::ptrdiff_t>(Whole * Period_));
    }
    return Out;
  }
  // Every distance P back at which the same line came: the lines from here on may say again
  // what the lines P before them said.
  if (Foldable)
    for (std::size_t P = 1; P <= Seen; ++P)
      if (Same_Back(P)) Candidates_.push_back(P);
  Remember(Key);
  if (Candidates_.empty()) {
    Say_Count(Out);
    Out.push_back(std::move(Written));
    return Out;
  }
  Period_ = Candidates_.front();
  Held_.push_back(std::move(Written));
  return Out;
}

std::vector<std::string> Log_Folding::Flush() {
  std::vector<std::string> Out;
  Give_Back(Out);
  Say_Count(Out);
  return Out;
}

}  // namespace Host
