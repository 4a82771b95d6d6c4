/*
 * Gathers a whole recording in memory, either from text already loaded or from a file through
 * Recording_Reader. Both ways add the values in order, stop at the first bad one with its message,
 * and end in Finished, which copies the start, date and choice from the header.
 */
#include "nightlog/log/recording.hpp"

namespace Nightlog {

namespace {

// The check for a recording without a value stands here only, so both callers must return through
// it.
Base::Result<Recording> Finished(Recording Got, const Recording_Header& Header) {
  if (Got.Values.empty()) return Base::Failure{Got.Path + ": no sensor values in the recording"};
  Got.Start = Header.Start;
  Got.Date = Header.Date;
  Got.Choice = Header.Choice;
  return Got;
}

}  // namespace

Base::Result<Recording> Parse_Recording(std::string_view Text, const std::string& Path) {
  Recording Got;
  Got.Path = Path;
  Text_Lines Lines(Path);
  std::uint64_t Number = 0;
  std::size_t Start = 0;
  while (Start < Text.size()) {
    ++Number;
    std::size_t End = Text.find('\n', Start);
    if (End == std::string_view::npos) End = Text.size();
    const std::string_view Line = Text.substr(Start, End - Start);
    // A last line without a line end takes Start past the size and ends the loop: for "1\n2", End
    // is 3 and Start 4.
    Start = End + 1;
    Pc::Integer Value = 0;
    switch (Lines.Take(Line, Number, Value)) {
      case Text_Lines::Kind::Value: Got.Values.push_back(Value); break;
      case Text_Lines::Kind::Skip: break;
      case Text_Lines::Kind::Bad: return Base::Failure{Lines.Error()};
    }
  }
  return Finished(std::move(Got), Lines.Header());
}

Base::Result<Recording> Load_Recording(const std::string& Path, const Recording_Rules& Rules) {
  Recording_Reader Reader;
  if (!Reader.Open(Path, Rules)) return Base::Failure{Reader.Error()};
  Recording Got;
  Got.Path = Path;
  Pc::Integer Value = 0;
  for (;;) {
    switch (Reader.Next(Value)) {
      case Recording_Reader::Step::Value: Got.Values.push_back(Value); continue;
      case Recording_Reader::Step::End: return Finished(std::move(Got), Reader.Header());
      case Recording_Reader::Step::Bad: return Base::Failure{Reader.Error()};
    }
  }
}

}  // namespace Nightlog
