// The sim's input files: scripts, read only from regular files, and sensor recordings replayed
// through the recording reader a buffer at a time, so that memory stays flat whatever their
// length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "nightlog/log/recording_reader.hpp"
#include "platform/pc.hpp"
#include "base/escaped_text.hpp"

namespace Sim {

// The recording reader is the tools' and the sim's alike (nightlog/log/recording_reader.hpp).
using Nightlog::Open_Regular_File;
using Nightlog::Recording_Reader;
using Nightlog::Recording_Rules;
using Nightlog::Sensor_Value;

// A message made safe for a terminal (the host's rule, shared).
using Base::Escaped;

// The whole of a regular file of at most Max_Bytes (a script), or "PATH: what is wrong".
Base::Result<std::string> Read_Text_File(const std::string& Path, std::size_t Max_Bytes);

// Value J of a recording of Count values (checked beforehand), read forward: a later J skips
// ahead, an earlier one reads again from the start. After the last value (or if the file has
// changed into something unreadable since its check) the sensor reads 0; the first such fault
// is kept in Fault() for the caller to report.
class Recording_Replay {
 public:
  Recording_Replay() = default;
  Recording_Replay(std::string Path, std::uint64_t Count, Recording_Rules Rules = {});
  Pc::Integer Value_At(std::uint64_t J);
  // A fault found while replaying, once ("PATH:LINE: ...", not yet escaped); empty if none.
  std::string Take_Fault();

 private:
  std::string Path_;
  std::uint64_t Count_ = 0;
  Recording_Rules Rules_;
  Recording_Reader Reader_;
  bool Open_ = false;
  bool Broken_ = false;
  std::uint64_t Next_J_ = 0;  // the index of the value the reader gives next
  Pc::Integer Last_ = 0;      // value Next_J_ - 1
  std::string Fault_;
};

}  // namespace Sim
