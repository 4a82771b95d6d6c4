#include "platform/sim/sensor_source.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace Sim {

namespace {

constexpr std::size_t Chunk_Bytes = 64 * 1024;

std::string Errno_Text(int Error) { return std::strerror(Error); }

}  // namespace

Base::Result<std::string> Read_Text_File(const std::string& Path, std::size_t Max_Bytes) {
  const Base::Result<int> File = Open_Regular_File(Path);
  if (!File.Ok()) return Base::Failure{File.Error()};
  const int Fd = File.Value();
  std::string Text;
  char Chunk[Chunk_Bytes];
  for (;;) {
    const ssize_t Got = ::read(Fd, Chunk, sizeof Chunk);
    if (Got < 0 && errno == EINTR) continue;
    if (Got < 0) {
      Base::Failure Failed{Path + ": read error: " + Errno_Text(errno)};
      ::close(Fd);
      return Failed;
    }
    if (Got == 0) break;
    if (Text.size() + static_cast<std::size_t>(Got) > Max_Bytes) {
      ::close(Fd);
      return Base::Failure{Path + ": too large (more than " + std::to_string(Max_Bytes) +
                           " bytes)"};
    }
    Text.append(Chunk, static_cast<std::size_t>(Got));
  }
  ::close(Fd);
  return Text;
}

Recording_Replay::Recording_Replay(std::string Path, std::uint64_t Count, Recording_Rules Rules)
    : Path_(std::move(Path)), Count_(Count), Rules_(std::move(Rules)) {}

Pc::Integer Recording_Replay::Value_At(std::uint64_t J) {
  if (J >= Count_ || Broken_) return 0;
  if (Open_ && J + 1 == Next_J_) return Last_;
  if (!Open_ || J < Next_J_) {
    Open_ = true;
    Next_J_ = 0;
    if (!Reader_.Open(Path_, Rules_)) {
      Broken_ = true;
      Fault_ = Reader_.Error();
      return 0;
    }
  }
  while (Next_J_ <= J) {
    switch (Reader_.Next(Last_)) {
      case Recording_Reader::Step::Value: ++Next_J_; break;
      case Recording_Reader::Step::End:
        Broken_ = true;
        Fault_ = Path_ + ": ends after " + std::to_string(Next_J_) + " values, not " +
                 std::to_string(Count_) + " as when the run began";
        return 0;
      case Recording_Reader::Step::Bad:
        Broken_ = true;
        Fault_ = Reader_.Error();
        return 0;
    }
  }
  return Last_;
}

std::string Recording_Replay::Take_Fault() { return std::exchange(Fault_, {}); }

}  // namespace Sim
