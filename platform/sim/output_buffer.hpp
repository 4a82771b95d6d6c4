// A stream buffer over a file descriptor with a large buffer of its own: the sim's transcript
// is millions of short writes, which this turns into one write(2) a megabyte.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

#include "platform/posix/output_file.hpp"

namespace Sim {

class Fd_Output_Buffer final : public std::streambuf {
 public:
  explicit Fd_Output_Buffer(int Fd, std::size_t Bytes = std::size_t{1} << 20);
  ~Fd_Output_Buffer() override;
  Fd_Output_Buffer(const Fd_Output_Buffer&) = delete;
  Fd_Output_Buffer& operator=(const Fd_Output_Buffer&) = delete;

  // The first write error (strerror text), empty while every write has succeeded.
  const std::string& Error() const { return Error_; }

 protected:
  // A piece that fits the room left is copied straight in: the stream buffer's own version
  // goes a character run at a time through overflow's checks.
  std::streamsize xsputn(const char* Data, std::streamsize Count) override;
  int_type overflow(int_type C) override;
  int sync() override;

 private:
  bool Drain();

  int Fd_;
  std::unique_ptr<char[]> Buffer_;
  std::size_t Bytes_;
  std::string Error_;
};

// A file the sim writes as it runs (the devices file) through an Fd_Output_Buffer, so that a
// failed write is known and said at the end instead of lost. It is a whole file: written
// beside its name and renamed over it at Finish when every byte was written (a device such as
// /dev/null is written in place); never the sim's own log, a log another program holds or one
// of the run's inputs (Guard).
class Output_File {
 public:
  // Names the file only: nothing is made or emptied before Open, so that a program that is
  // refused its log (another program writes it) leaves that program's outputs alone. The
  // stream may be handed out at once; it writes nowhere until the file is open.
  explicit Output_File(std::string Path, Posix::Output_Guard Guard = {});
  ~Output_File();
  Output_File(const Output_File&) = delete;
  Output_File& operator=(const Output_File&) = delete;

  // Checks the name and makes the file's temporary; a failure says why it cannot.
  Base::Status Open();
  bool Opened() const { return File_.Opened(); }
  std::ostream& Stream() { return *Stream_; }
  // Writes out the rest, closes the file and gives it its name: a failure, "cannot write the
  // devices file PATH: reason" (the first one), the name left as it was, unless every byte
  // reached it. Said once: later calls succeed.
  Base::Status Finish();

 private:
  std::string Failure_Text(const std::string& Reason) const;

  std::string Path_;
  Posix::Output_File File_;
  bool Done_ = false;
  std::unique_ptr<Fd_Output_Buffer> Buffer_;
  std::unique_ptr<std::ostream> Stream_;
};

// The guard of a sim's outputs: its log (Log_Name in Log_Dir; none when Log_Name is empty) and
// the files it reads.
Posix::Output_Guard Guard_Of_Run(const std::string& Log_Dir, const std::string& Log_Name,
                                 std::initializer_list<std::optional<std::string>> Inputs);

}  // namespace Sim
