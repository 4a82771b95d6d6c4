#include "nightlog/picture/level_trace.hpp"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <limits>
#include <optional>


namespace Nightlog {

namespace {

// A button record's time is the last clock read before the press; the pass that handles it
// computes one more level from the counters before they are cleared. From the press on, for
// this long, the level is not claimed.
constexpr long After_Press = 3;

// A detection needs more than Min_Rem_Interval seconds of counter 2 (a little shorter than
// clock seconds) after its reset, and 31 passes; the records' times are whole seconds. This
// long after a reset plus the interval, a level held at the threshold would have been detected.
constexpr long Detection_Margin = 3;
// Counter 2 counts at most 3640 of its seconds (65520 ticks, 3599 s) before it starts again: a
// detection is surely due only for an interval well short of that.
constexpr long Longest_Interval = 3500;

// The stretches where the monitor did not watch, one at a time in time order, each made from
// the periods as they are walked (those that touch joined).
class Not_Watching_Walk {
 public:
  explicit Not_Watching_Walk(const Night& Of) : Periods_(Of), End_(Of.End()) {}

  std::optional<Level_Stretch> Next() {
    while (!Done_) {
      std::optional<Period> P = Periods_.Next();
      if (!P) {
        Done_ = true;
        break;
      }
      // One still open at the end holds the close record's second too.
      if (P->Until >= End_) P->Until = End_ + 1;
      if (Held_ && Held_->Until >= P->From) {
        Held_->Until = std::max(Held_->Until, P->Until);
        continue;
      }
      std::optional<Level_Stretch> Out = Held_;
      Held_ = Level_Stretch{P->From, P->Until, Level_Knowledge::Not_Watching, -1};
      if (Out) return Out;
    }
    std::optional<Level_Stretch> Out = Held_;
    Held_.reset();
    return Out;
  }

 private:
  Period_Walk Periods_;
  long End_;
  std::optional<Level_Stretch> Held_;
  bool Done_ = false;
};

// Hands on stretches as they are made, joining each to the one before it when they say the
// same, and keeps out what the monitor did not watch (the not-watching stretches read ahead
// only as far as the stretches made need them).
class Trace_Writer {
 public:
  Trace_Writer(const Night& Of, const std::function<void(const Level_Stretch&)>& Take)
      : Not_Watching_(Of), Take_(Take) {}

  void Put(long From, long Until, Level_Knowledge What, int Level) {
    while (From < Until) {
      while (Ahead(0) != nullptr && Ahead(0)->Until <= From) Window_.pop_front();
      const Level_Stretch* Next = Ahead(0);
      if (Next != nullptr && Next->From <= From) {
        const long End = std::min(Until, Next->Until);
        Push({From, End, Level_Knowledge::Not_Watching, -1});
        From = End;
        continue;
      }
      const long End = Next != nullptr ? std::min(Until, Next->From) : Until;
      Push({From, End, What, What == Level_Knowledge::Floor ? Level_Floor : Level});
      From = End;
    }
  }

  // True when the monitor watched throughout From to Until.
  bool Watched(long From, long Until) {
    for (std::size_t I = 0; const Level_Stretch* S = Ahead(I); ++I) {
      if (S->From >= Until) return true;
      if (S->Until > From) return false;
    }
    return true;
  }

  void Finish() {
    if (Held_) Take_(*Held_);
    Held_.reset();
  }

 private:
  // The I-th not-watching stretch from the first that may still matter, read when first asked
  // for; nullptr past the last.
  const Level_Stretch* Ahead(std::size_t I) {
    while (Window_.size() <= I && !Walked_) {
      if (std::optional<Level_Stretch> S = Not_Watching_.Next())
        Window_.push_back(*S);
      else
        Walked_ = true;
    }
    return I < Window_.size() ? &Window_[I] : nullptr;
  }

  void Push(const Level_Stretch& S) {
    if (S.Until <= S.From) return;
    if (Held_ && Held_->Until == S.From && Held_->What == S.What && Held_->Level == S.Level) {
      Held_->Until = S.Until;
      return;
    }
    if (Held_) Take_(*Held_);
    Held_ = S;
  }

  Not_Watching_Walk Not_Watching_;
  std::deque<Level_Stretch> Window_;
  bool Walked_ = false;
  const std::function<void(const Level_Stretch&)>& Take_;
  std::optional<Level_Stretch> Held_;
};

// The stretch from one record that fixes the level (a level record, a press, a purge) to the
// next, and what is known of it.
struct Gap {
  long From = 0;
  int Level = 0;               // -1: nothing known
  bool Floor = true;           // the level lay at the floor throughout
  bool Doubtful = false;       // the record that began it may have come before a press
  std::optional<long> Held_To;  // the last detection within it
  // The second of the record that began it also holds the passes before the record, and any
  // other records of that second: there the level was at most this (-1: not bounded).
  std::optional<int> First_Second_High;
  long Known_From = 0;  // after a press: where the floor begins
  // From here on a level held at the threshold would have been detected (none: not so).
  std::optional<long> Fell_By;
};

// The highest the level may be at the end of a gap.
int High_At_End(const Gap& G) {
  if (G.Level < 0 || G.Doubtful) return -1;
  return G.Floor ? std::max(G.Level, Level_Floor) : G.Level;
}

void Close(Gap G, long Until, Trace_Writer& Out) {
  if (G.First_Second_High) {
    const long End = std::min(Until, G.From + 1);
    Out.Put(G.From, End, Level_Knowledge::Unknown, *G.First_Second_High);
    G.From = End;
  }
  if (G.Known_From > G.From) {
    const long End = std::min(Until, G.Known_From);
    Out.Put(G.From, End, Level_Knowledge::Unknown, -1);
    G.From = End;
  }
  if (G.Level < 0 || G.Doubtful) {
    Out.Put(G.From, Until, Level_Knowledge::Unknown, G.Doubtful ? -1 : G.Level);
  } else if (G.Floor) {
    Out.Put(G.From, Until, Level_Knowledge::Floor, Level_Floor);
  } else {
    const long Held = std::clamp(G.Held_To.value_or(G.From), G.From, Until);
    Out.Put(G.From, Held, Level_Knowledge::Known, G.Level);
    // No detection where one was due: the level had fallen to 1 or 0 by then.
    long Fell = Until;
    if (G.Fell_By && *G.Fell_By >= Held && *G.Fell_By < Until && Out.Watched(*G.Fell_By - 1, *G.Fell_By))
      Fell = *G.Fell_By;
    Out.Put(Held, Fell, Level_Knowledge::Unknown, G.Level);
    Out.Put(Fell, Until, Level_Knowledge::Floor, Level_Floor);
  }
}

// One record of the night in time order, the level records kept apart merged in before the
// other records of the same second (their order within the second is not known: a press in the
// same second as such a record leaves the level after it unknown).
struct Step {
  long At = 0;
  const Record* Other = nullptr;  // else a level of Level_Points
  int Level = 0;
  bool Apart = false;
};

}  // namespace

std::vector<Level_Stretch> Not_Watching_Of(const Night& Of) {
  std::vector<Level_Stretch> Out;
  Not_Watching_Walk Walk(Of);
  while (const std::optional<Level_Stretch> S = Walk.Next()) Out.push_back(*S);
  return Out;
}

namespace {

// The walk through a night's records in time order, closing a gap at each record that fixes
// the level, and keeping what tells when a detection was due.
class Level_Walk {
 public:
  Level_Walk(const Night& Of, const std::vector<Settings_Change>& Changes, Trace_Writer& Out)
      : Out_(Out), Changes_(Changes), Reset_At_(Of.Start()) {
    // A run starts with its counters cleared: the floor, until a record says otherwise.
    const bool Begins_With_Purge = Of.Begins_With_Purge();
    Open_ = {Of.Start(), Begins_With_Purge ? -1 : 0, !Begins_With_Purge, false, std::nullopt,
             std::nullopt, Of.Start(), std::nullopt};
  }

  void Take(const Step& S) {
    if (S.Other == nullptr || S.Other->Kind == Record_Kind::Level)
      Take_Level(S.At, S.Other == nullptr ? S.Level : S.Other->Level, S.Apart);
    else
      Take_Other(S.At, *S.Other);
  }

  // The last second of the night is its own: the close record's.
  void Finish(long End) { Close(Open_, std::max(End, Open_.From) + 1, Out_); }

 private:
  // The threshold in force, from the settings changes (a purge record carries it too).
  const Monitor::Settings& Settings_At(long At) {
    while (Change_ + 1 < Changes_.size() && Changes_[Change_ + 1].At <= At) ++Change_;
    return Changes_[Change_].Values;
  }

  // Sets Fell_By on the open gap from what is known now.
  void Due(long At) {
    const Monitor::Settings& V = Settings_At(At);
    Open_.Fell_By.reset();
    // Counter 2 starts again from 0 an hour after its reset: an interval near that long may
    // never be passed.
    if (Queued_ || V.Rem_Threshold < 2 || Open_.Level < V.Rem_Threshold ||
        V.Min_Rem_Interval > Longest_Interval)
      return;
    Open_.Fell_By = std::max({Open_.From + 1, Reset_At_ + std::max<long>(V.Min_Rem_Interval, 0) + 1,
                              Watching_Since_ + 1}) +
                    Detection_Margin;
  }

  void Take_Level(long At, int Level, bool Apart) {
    // Before the press's own pass is surely over, its level (from before the press) is not bounded.
    int High = At < Open_.Known_From ? -1 : High_At_End(Open_);
    if (Open_.From == At && Open_.First_Second_High) {
      // Another record of the same second.
      High = *Open_.First_Second_High;
    } else {
      Close(Open_, At, Out_);
    }
    Open_ = {At, Level, Level <= Level_Floor, false, std::nullopt,
             High < 0 ? -1 : std::max(High, Level), At, std::nullopt};
    if (Apart) Last_Apart_Level_ = At;
    Due(At);
  }

  void Take_Other(long At, const Record& R) {
    switch (R.Kind) {
      case Record_Kind::Button:
        Close(Open_, At, Out_);
        Open_ = {At, 0, true, Last_Apart_Level_ == At, std::nullopt, std::nullopt, At + After_Press,
                 std::nullopt};
        Reset_At_ = At + After_Press;
        Queued_ = false;
        break;
      case Record_Kind::Purge:
        Close(Open_, At, Out_);
        Open_ = {At, -1, false, false, std::nullopt, std::nullopt, At, std::nullopt};
        break;
      case Record_Kind::Limits:
        // Parameter entry ends with counter 2 restarted.
        Reset_At_ = At;
        Due(At);
        break;
      case Record_Kind::Event:
        if (R.Event == Event_Kind::Rem_Detected) {
          const int Threshold = Settings_At(At).Rem_Threshold;
          // A detection needs the level at the threshold: one that the gap's level does not
          // reach shows that records were lost (a full disk): then nothing of the gap is known.
          if (Threshold > 1 && At >= Open_.From && Open_.Level >= Threshold && !Open_.Floor)
            Open_.Held_To = At;
          else if (Threshold > Open_.Level || (Open_.Floor && Threshold > Level_Floor))
            Open_.Doubtful = true;
          Reset_At_ = At;
          Queued_ = true;
          Due(At);
        } else if (R.Event == Event_Kind::Leds_On) {
          Queued_ = false;
          Due(At);
        } else if (R.Event == Event_Kind::Leds_Off) {
          // Back to watching after the beeps: from here a held level would be detected again.
          Watching_Since_ = At;
          Due(At);
        }
        break;
      default: break;
    }
  }

  Trace_Writer& Out_;
  Gap Open_;
  const std::vector<Settings_Change>& Changes_;
  std::size_t Change_ = 0;
  long Last_Apart_Level_ = -1;
  // Where a detection could next be made: counter 2's last reset, nothing queued.
  long Reset_At_;
  long Watching_Since_ = 0;
  bool Queued_ = false;
};

}  // namespace

void Trace_Levels(const Night& Of, const std::function<void(const Level_Stretch&)>& Take) {
  if (Of.Empty()) return;
  Trace_Levels(Of, Settings_Of(Of), Take);
}

void Trace_Levels(const Night& Of, const std::vector<Settings_Change>& Changes,
                  const std::function<void(const Level_Stretch&)>& Take) {
  if (Of.Empty()) return;
  Trace_Writer Out(Of, Take);
  Level_Walk Walk(Of, Changes, Out);
  Level_Point_Walk Levels(Of);
  const Level_Point* Level = Levels.Next();
  auto Levels_To = [&](long Until) {
    for (; Level != nullptr && Level->At <= Until; Level = Levels.Next())
      Walk.Take({Level->At, nullptr, Level->Level, true});
  };
  Record_Walk Records(Of);
  while (const Timed_Record* T = Records.Next()) {
    Levels_To(T->At);
    Walk.Take({T->At, &T->Value, 0, false});
  }
  Levels_To(std::numeric_limits<long>::max());
  Walk.Finish(Of.End());
  Out.Finish();
}

std::vector<Level_Stretch> Level_Trace_Of(const Night& Of) {
  std::vector<Level_Stretch> Out;
  Trace_Levels(Of, [&](const Level_Stretch& S) { Out.push_back(S); });
  return Out;
}

}  // namespace Nightlog
