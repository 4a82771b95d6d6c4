#include "platform/sim/output_buffer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace Sim {

Fd_Output_Buffer::Fd_Output_Buffer(int Fd, std::size_t Bytes)
    : Fd_(Fd), Buffer_(std::make_unique<char[]>(Bytes)), Bytes_(Bytes) {
  setp(Buffer_.get(), Buffer_.get() + Bytes_);
}

Fd_Output_Buffer::~Fd_Output_Buffer() { (void)Drain(); }

// Writes out what the buffer holds; after a failure the rest is dropped (and the error kept).
bool Fd_Output_Buffer::Drain() {
  const char* From = pbase();
  const char* const Until = pptr();
  while (From < Until && Error_.empty()) {
    const ssize_t Wrote = ::write(Fd_, From, static_cast<std::size_t>(Until - From));
    if (Wrote < 0 && errno == EINTR) continue;
    if (Wrote <= 0) {
      Error_ = Wrote < 0 ? std::strerror(errno) : "nothing written";
      break;
    }
    From += Wrote;
  }
  setp(Buffer_.get(), Buffer_.get() + Bytes_);
  return Error_.empty();
}

Fd_Output_Buffer::int_type Fd_Output_Buffer::overflow(int_type C) {
  if (!Drain()) return traits_type::eof();
  if (traits_type::eq_int_type(C, traits_type::eof())) return traits_type::not_eof(C);
  *pptr() = traits_type::to_char_type(C);
  pbump(1);
  return C;
}

std::streamsize Fd_Output_Buffer::xsputn(const char* Data, std::streamsize Count) {
  if (Count <= epptr() - pptr() && Count <= std::numeric_limits<int>::max()) {
    std::memcpy(pptr(), Data, static_cast<std::size_t>(Count));
    pbump(static_cast<int>(Count));
    return Count;
  }
  return std::streambuf::xsputn(Data, Count);
}

int Fd_Output_Buffer::sync() { return Drain() ? 0 : -1; }

Output_File::Output_File(std::string Path)
    : Path_(std::move(Path)), Stream_(std::make_unique<std::ostream>(nullptr)) {}

Base::Status Output_File::Open() {
  if (Fd_ >= 0) return Base::Done{};
  Fd_ = ::open(Path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (Fd_ < 0) return Base::Failure{"cannot write the devices file " + Path_ + ": " + std::strerror(errno)};
  Buffer_ = std::make_unique<Fd_Output_Buffer>(Fd_, std::size_t{1} << 16);
  Stream_->rdbuf(Buffer_.get());  // clears the state the stream had without a buffer
  return Base::Done{};
}

Output_File::~Output_File() { (void)Finish(); }

Base::Status Output_File::Finish() {
  if (Fd_ < 0) return Base::Done{};
  Stream_->flush();
  std::string Failure = Buffer_->Error();
  // Nothing is left to write: the stream is kept (for a writer that has not seen the end) but
  // writes nowhere once the file is closed.
  Stream_->setstate(std::ios::badbit);
  if (::close(Fd_) != 0 && Failure.empty()) Failure = std::strerror(errno);
  Fd_ = -1;
  if (Failure.empty()) return Base::Done{};
  return Base::Failure{"cannot write the devices file " + Path_ + ": " + Failure};
}

}  // namespace Sim
