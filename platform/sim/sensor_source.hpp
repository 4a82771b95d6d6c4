// The sim's input files: scripts and sensor recordings, read only from regular files, and the
// recordings streamed a buffer at a time so that memory stays flat whatever their length.
//
// A recording holds one integer per line, one line per sample. Lines whose first character
// (after blanks) is '#' are comments (a recorder writes the start time of day there); blank
// lines at the end are nothing. Neither counts as a sample. A blank line with values after it
// is an error: it would stand for a sample that is missing and move every later one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/pc.hpp"
#include "base/escaped_text.hpp"

namespace Sim {

// One line of a recording, blanks around it already trimmed: a signed 16-bit whole number (one
// sign at most, then digits), or nullopt. The one rule for what a sample's line may hold, for
// every reader of recordings.
std::optional<Pc::Integer> Sensor_Value(std::string_view Text);

// A message made safe for a terminal (the host's rule, shared).
using Base::Escaped;

// Opens Path for reading if it is a regular file; a FIFO is never waited on. The open file
// descriptor, which the caller closes, or "PATH: what is wrong" (no such file, permission, a
// directory, a device, a FIFO, ...), not yet escaped.
Base::Result<int> Open_Regular_File(const std::string& Path);

// The whole of a regular file of at most Max_Bytes (a script), or "PATH: what is wrong".
Base::Result<std::string> Read_Text_File(const std::string& Path, std::size_t Max_Bytes);

// A recording read forward, one value at a time, through a fixed buffer.
class Sensor_Reader {
 public:
  Sensor_Reader();
  ~Sensor_Reader();
  Sensor_Reader(Sensor_Reader&&) noexcept;
  Sensor_Reader& operator=(Sensor_Reader&&) noexcept;
  Sensor_Reader(const Sensor_Reader&) = delete;
  Sensor_Reader& operator=(const Sensor_Reader&) = delete;

  // Opens the file from its start; false (and Error()) when it cannot be read.
  [[nodiscard]] bool Open(const std::string& Path);
  enum class Step { Value, End, Bad };
  // The next value; End after the last one; Bad on a line that is no value or a read error.
  [[nodiscard]] Step Next(Pc::Integer& Value);
  // "PATH: what is wrong" or "PATH:LINE: what is wrong", not yet escaped.
  const std::string& Error() const { return Error_; }
  // What follows "# start " on the first such comment before the first value (as the recorder
  // writes the time of day of its first sample); empty when there is none.
  const std::string& Start_Text() const { return Start_Text_; }

 private:
  // The next line's text without its end, nullopt at the end of the file (or on an error).
  std::optional<std::string_view> Next_Line();
  bool Fill();
  void Close();
  Step Fail(std::string What);

  int Fd_ = -1;
  std::string Path_;
  std::unique_ptr<char[]> Buffer_;
  std::size_t Begin_ = 0;
  std::size_t End_ = 0;
  bool At_Eof_ = false;
  bool Skipping_Long_Comment_ = false;
  std::uint64_t Line_ = 0;
  std::uint64_t First_Blank_ = 0;  // the first blank line since the last value
  bool Any_Value_ = false;
  std::string Start_Text_;
  std::string Error_;
};

// Reads a recording through once: how many values it holds, or what is wrong with it
// ("PATH:LINE: what is wrong", not yet escaped).
Base::Result<std::uint64_t> Check_Recording(const std::string& Path);

// What follows "# start " on a recording's first such comment before its first value (see
// Sensor_Reader::Start_Text); empty when there is none or the file cannot be read.
std::string Recording_Start_Text(const std::string& Path);

// Value J of a recording of Count values (checked beforehand), read forward: a later J skips
// ahead, an earlier one reads again from the start. After the last value (or if the file has
// changed into something unreadable since its check) the sensor reads 0; the first such fault
// is kept in Fault() for the caller to report.
class Recording_Replay {
 public:
  Recording_Replay() = default;
  Recording_Replay(std::string Path, std::uint64_t Count);
  Pc::Integer Value_At(std::uint64_t J);
  // A fault found while replaying, once ("PATH:LINE: ...", not yet escaped); empty if none.
  std::string Take_Fault();

 private:
  std::string Path_;
  std::uint64_t Count_ = 0;
  Sensor_Reader Reader_;
  bool Open_ = false;
  bool Broken_ = false;
  std::uint64_t Next_J_ = 0;  // the index of the value the reader gives next
  Pc::Integer Last_ = 0;      // value Next_J_ - 1
  std::string Fault_;
};

}  // namespace Sim
