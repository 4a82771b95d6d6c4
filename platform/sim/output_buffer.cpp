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

namespace {

Posix::Output_Rules Devices_Rules() {
  Posix::Output_Rules Rules;
  Rules.Form = Posix::Output_Form::Whole;
  Rules.Special = Posix::Special_Names::Written;
  Rules.What = "the devices file";
  return Rules;
}

}  // namespace

Output_File::Output_File(std::string Path, Posix::Output_Guard Guard)
    : Path_(Path),
      File_(std::move(Path), Devices_Rules(), std::move(Guard)),
      Stream_(std::make_unique<std::ostream>(nullptr)) {}

std::string Output_File::Failure_Text(const std::string& Reason) const {
  return "cannot write the devices file " + Path_ + ": " + Reason;
}

Base::Status Output_File::Open() {
  if (File_.Opened()) return Base::Done{};
  if (!File_.Open().Ok())
    // A refused name says why in its own words; a failed call as every write failure does.
    return Base::Failure{File_.Error_Number() != 0
                             ? Failure_Text(std::strerror(File_.Error_Number()))
                             : "cannot write the devices file " + File_.Error()};
  Buffer_ = std::make_unique<Fd_Output_Buffer>(File_.Descriptor(), std::size_t{1} << 16);
  Stream_->rdbuf(Buffer_.get());  // clears the state the stream had without a buffer
  return Base::Done{};
}

Output_File::~Output_File() { (void)Finish(); }

Base::Status Output_File::Finish() {
  if (!File_.Opened() || Done_) return Base::Done{};
  Done_ = true;
  Stream_->flush();
  // Nothing is left to write: the stream is kept (for a writer that has not seen the end) but
  // writes nowhere once the file is closed.
  Stream_->setstate(std::ios::badbit);
  if (!Buffer_->Error().empty()) {
    File_.Discard();
    return Base::Failure{Failure_Text(Buffer_->Error())};
  }
  if (Base::Status Finished = File_.Finish(); Finished.Ok()) {
    if (Base::Status Named = File_.Commit(); Named.Ok()) return Base::Done{};
  }
  std::string Failed = File_.Error_Number() != 0 ? Failure_Text(std::strerror(File_.Error_Number()))
                                                 : "cannot write the devices file " + File_.Error();
  File_.Discard();
  return Base::Failure{std::move(Failed)};
}

Posix::Output_Guard Guard_Of_Run(const std::string& Log_Dir, const std::string& Log_Name,
                                 std::initializer_list<std::optional<std::string>> Inputs) {
  Posix::Output_Guard Guard;
  if (!Log_Name.empty()) Guard.Own_Logs.push_back(Log_Dir.empty() ? Log_Name : Log_Dir + "/" + Log_Name);
  for (const std::optional<std::string>& Input : Inputs)
    if (Input) Guard.Inputs.push_back(*Input);
  return Guard;
}

}  // namespace Sim
