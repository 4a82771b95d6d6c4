#include "platform/posix/sensor_recorder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/exit_codes.hpp"
#include "platform/posix/output_file.hpp"

namespace Posix {

namespace {

// The recording reaches the file once a second of samples has gathered.
constexpr unsigned Samples_Per_Write = Pc::Sample_Rate_Hz;

// Whole text to a descriptor, as far as it takes it.
bool Write_All(int Fd, std::string_view Text) {
  while (!Text.empty()) {
    const ssize_t Done = write(Fd, Text.data(), Text.size());
    if (Done < 0 && errno == EINTR) continue;
    if (Done <= 0) return false;
    Text.remove_prefix(static_cast<std::size_t>(Done));
  }
  return true;
}

}  // namespace

Base::Result<std::unique_ptr<Sensor_Recorder>> Sensor_Recorder::Create(const std::string& Path,
                                                                       const std::string& Own_Log) {
  // The log is made once the night starts: a recording made first under its name would take
  // the night's records.
  if (!Own_Log.empty() && Same_Place(Path, Own_Log))
    return Base::Failure{"cannot create '" + Path + "': it is the log " + Own_Log +
                             " that this night writes (give the recording a name of its own)",
                         Base::Exit_Bad_Input};
  const int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (Fd < 0) {
    const int Error = errno;
    const bool Exists = Error == EEXIST;
    return Base::Failure{"cannot create '" + Path + "': " +
                             std::strerror(Error) +
                             (Exists ? " (give a new name; the file was not changed)" : ""),
                         Exists ? Base::Exit_Bad_Input : Base::Exit_Failed};
  }
  return std::unique_ptr<Sensor_Recorder>(new Sensor_Recorder(Path, Fd));
}

Sensor_Recorder::~Sensor_Recorder() {
  if (Fd_ >= 0) (void)Finish();
}

void Sensor_Recorder::Start(const Pc::Clock_Time& First_Sample, const std::string& Date) {
  char Line[48];
  std::snprintf(Line, sizeof Line, "# start %02u:%02u:%02u.%02u\n", unsigned{First_Sample.Hour},
                unsigned{First_Sample.Minute}, unsigned{First_Sample.Second},
                unsigned{First_Sample.Hundredths});
  Held_ += Line;
  if (!Date.empty()) Held_ += "# date " + Date + "\n";
  Write_Out();
}

void Sensor_Recorder::Add(Pc::Integer Count) {
  ++Samples_;
  Held_ += std::to_string(Count);
  Held_ += '\n';
  if (++Held_Samples_ >= Samples_Per_Write) Write_Out();
}

void Sensor_Recorder::Write_Out() {
  Held_Samples_ = 0;
  if (Fd_ < 0 || Held_.empty()) return;
  if (!Error_.empty()) {
    Held_.clear();
    return;
  }
  if (Write_All(Fd_, Held_)) {
    Written_ += Held_.size();
  } else {
    const int Error = errno;
    // What reached the file of these lines is cut off again: the recording ends with its last
    // whole line, and no later line follows a gap (each line is one sample's time).
    const bool Cut_Back = ftruncate(Fd_, static_cast<off_t>(Written_)) == 0;
    Error_ = "writing '" + Path_ + "' failed (" + std::strerror(Error) +
             (Cut_Back ? "): the recording stops at its last whole line"
                       : "): the recording stops, its last line cut");
  }
  Held_.clear();
}

bool Sensor_Recorder::Finish() {
  if (Fd_ < 0) return Error_.empty();
  Write_Out();
  if ((fdatasync(Fd_) != 0 && errno != EINVAL) || close(Fd_) != 0) {
    if (Error_.empty())
      Error_ = "closing '" + Path_ + "' failed (" + std::strerror(errno) +
               "): the recording may be incomplete";
  }
  Fd_ = -1;
  return Error_.empty();
}

}  // namespace Posix
