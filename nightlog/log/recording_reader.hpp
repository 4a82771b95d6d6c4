// Sensor recordings read forward, a fixed buffer at a time, so that memory stays flat whatever
// the file holds: the one reader of recordings for the sim (a script's sensor files and
// --sensor-file) and for the morning's tools (tune, the report).
//
// A file whose first bytes are an EDF's or a BDF's (EDF+, BDF+ too) is read with EDFlib: one
// of its signals becomes the counts (see edf_recording.hpp); otherwise the file is text.
//
// The text format holds one integer per line, one line per sample at 100 a second. Lines whose
// first character (after blanks) is '#' are comments (a recorder writes the start time of day
// there); blank lines at the end are nothing. Neither counts as a sample. A blank line with
// values after it is an error: it would stand for a sample that is missing and move every later
// one. A line longer than the reader's buffer (64 KiB) can be no value and is refused where it
// stands, so a file of noise is refused at its first line without being read whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"
#include "nightlog/log/clock.hpp"
#include "platform/pc.hpp"

namespace Nightlog {

// One line of a recording, blanks around it already trimmed: a signed 16-bit whole number (one
// sign at most, then digits), or nullopt. The one rule for what a sample's line may hold.
std::optional<Pc::Integer> Sensor_Value(std::string_view Text);

// Opens Path for reading if it is a regular file; a FIFO is never waited on. The open file
// descriptor, which the caller closes, or "PATH: what is wrong" (no such file, permission, a
// directory, a device, a FIFO, ...), not yet escaped.
Base::Result<int> Open_Regular_File(const std::string& Path);

// How a recording's values become sensor counts where the file holds physical values (EDF and
// BDF): which signal, and the scale.
struct Recording_Rules {
  std::string Channel;  // the signal's label; empty: the first whose label begins with "EOG"
  double Uv_Per_Count = 5;
  double Count_At_Zero = 110;
  friend bool operator==(const Recording_Rules&, const Recording_Rules&) = default;
};

// What a recording says of itself before its first value.
struct Recording_Header {
  // Text: what follows "# start " on the first such comment before the first value (as the
  // recorder writes the time of day of its first sample); empty when there is none.
  std::string Start_Text;
  // The time of day of the first sample: the first comment before the first value that holds a
  // time of day H:MM:SS (hundredths allowed).
  std::optional<Clock> Start;
  std::string Date;  // "YYYY-MM-DD" from a "# date" comment before the first value; else ""
  // EDF and BDF: which signal was taken and how it became counts, to be said on stderr.
  std::string Choice;
};

class Recording_Reader {
 public:
  Recording_Reader();
  ~Recording_Reader();
  Recording_Reader(Recording_Reader&&) noexcept;
  Recording_Reader& operator=(Recording_Reader&&) noexcept;
  Recording_Reader(const Recording_Reader&) = delete;
  Recording_Reader& operator=(const Recording_Reader&) = delete;

  // Opens the file from its start and reads its header (for text, the comments before the first
  // value); false (and Error()) when it cannot be read or its header is refused.
  [[nodiscard]] bool Open(const std::string& Path, const Recording_Rules& Rules = {});
  enum class Step { Value, End, Bad };
  // The next value; End after the last one; Bad on a line that is no value or a read error.
  [[nodiscard]] Step Next(Pc::Integer& Value);
  // "PATH: what is wrong" or "PATH:LINE: what is wrong", not yet escaped.
  const std::string& Error() const { return Error_; }
  // Known once Open has succeeded.
  const Recording_Header& Header() const { return Header_; }

  // Where the values come from (the text file, or a signal of an EDF or BDF file).
  class Source;

 private:
  Step Fail(std::string What);

  std::unique_ptr<Source> Source_;
  Recording_Header Header_;
  std::optional<Pc::Integer> Held_;  // the first value, read by Open to finish the header
  bool Held_End_ = false;            // Open found no value at all
  std::string Error_;
};

// The text format's rule for each line, shared by the file reader and by Parse_Recording (a
// recording already in memory). Take gets a line without its end; the header gathers from the
// comments before the first value.
class Text_Lines {
 public:
  explicit Text_Lines(std::string Path) : Path_(std::move(Path)) {}
  enum class Kind { Value, Skip, Bad };
  Kind Take(std::string_view Line, std::uint64_t Number, Pc::Integer& Value);
  const std::string& Error() const { return Error_; }
  const Recording_Header& Header() const { return Header_; }
  bool Any_Value() const { return Any_Value_; }

 private:
  std::string Path_;
  Recording_Header Header_;
  std::uint64_t First_Blank_ = 0;  // the first blank line since the last value
  bool Any_Value_ = false;
  std::string Error_;
};

// A recording read through once.
struct Recording_Facts {
  std::uint64_t Count = 0;  // its values
  Recording_Header Header;
};
// The facts, or what is wrong ("PATH:LINE: what is wrong", not yet escaped).
Base::Result<Recording_Facts> Check_Recording(const std::string& Path,
                                              const Recording_Rules& Rules = {});

}  // namespace Nightlog
