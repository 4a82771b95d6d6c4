// A stream buffer over a file descriptor with a large buffer of its own: the sim's transcript
// is millions of short writes, which this turns into one write(2) a megabyte.
#pragma once

#include <memory>
#include <streambuf>
#include <string>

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

}  // namespace Sim
