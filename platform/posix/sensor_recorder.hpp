// The sensor recording as the recorder writes it: "# start HH:MM:SS.hh" (the time of day of the
// first sample), on the host "# date YYYY-MM-DD" (the day it starts), then one count a line,
// 100 lines a second. Whole lines reach the file at least every second of samples; a write
// that fails is cut back, so that the file ends on its last whole line and no later line
// follows a gap (each line is one sample's time). The same writer serves the recorder program,
// the monitor and the sim.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "platform/pc.hpp"

namespace Posix {

class Sensor_Recorder {
 public:
  // Creates Path, which must not exist yet: an existing file (a log, a recording, the target
  // of a link) is never replaced, and a name that is the log of this run (Own_Log), not made
  // yet, is refused too. The recorder, or the message with the exit code to end with
  // (Base::Exit_Bad_Input for a file that exists or the log's name).
  static Base::Result<std::unique_ptr<Sensor_Recorder>> Create(const std::string& Path,
                                                               const std::string& Own_Log = {});
  ~Sensor_Recorder();
  Sensor_Recorder(const Sensor_Recorder&) = delete;
  Sensor_Recorder& operator=(const Sensor_Recorder&) = delete;

  // The start line; with a Date ("YYYY-MM-DD"), a "# date" line after it.
  void Start(const Pc::Clock_Time& First_Sample, const std::string& Date = {});
  void Add(Pc::Integer Count);
  // Writes the rest, has it reach the disk and closes the file; false (Error says why) when
  // some of the recording could not be written.
  [[nodiscard]] bool Finish();
  const std::string& Error() const { return Error_; }
  // True once a write has failed: the file then ends with the last whole line written before.
  bool Failed() const { return !Error_.empty(); }
  const std::string& Path() const { return Path_; }
  std::uint64_t Samples() const { return Samples_; }

 private:
  Sensor_Recorder(std::string Path, int Fd) : Path_(std::move(Path)), Fd_(Fd) {}
  void Write_Out();

  std::string Path_;
  int Fd_ = -1;
  std::string Held_;
  std::uint64_t Written_ = 0;  // bytes in the file, whole lines only
  unsigned Held_Samples_ = 0;
  std::uint64_t Samples_ = 0;
  std::string Error_;
};

}  // namespace Posix
