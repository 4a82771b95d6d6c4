#include "nightlog/log/whole_file.hpp"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

namespace Nightlog {

namespace {

constexpr const char* Not_Contents = "not a regular file (a file of /proc or /sys)";

// The files of /proc and /sys call themselves regular but have no size: what they give is made
// as it is read, and may not end (/proc/self/pagemap gives gigabytes).
bool Has_Contents(int Fd) {
  struct statfs Where {};
  return ::fstatfs(Fd, &Where) != 0 ||
         (Where.f_type != PROC_SUPER_MAGIC && Where.f_type != SYSFS_MAGIC);
}

}  // namespace

Base::Result<Input_File> Open_Input_File(const std::string& Path) {
  std::error_code Code;
  const auto Status = std::filesystem::status(Path, Code);
  if (Code || !std::filesystem::exists(Status)) return Base::Failure{Path + ": no such file"};
  if (std::filesystem::is_directory(Status)) return Base::Failure{Path + ": is a directory"};
  if (!std::filesystem::is_regular_file(Status))
    return Base::Failure{Path + ": not a regular file"};
  Input_File In(std::fopen(Path.c_str(), "rb"), &std::fclose);
  if (!In) return Base::Failure{Path + ": cannot be read: " + std::strerror(errno)};
  if (!Has_Contents(::fileno(In.get()))) return Base::Failure{Path + ": " + Not_Contents};
  return In;
}

Base::Result<std::string> Read_Whole_File(const std::string& Path) {
  Base::Result<Input_File> In = Open_Input_File(Path);
  if (!In.Ok()) return Base::Failure{In.Error()};
  std::string Text;
  char Buffer[1 << 16];
  for (;;) {
    const std::size_t Got = std::fread(Buffer, 1, sizeof Buffer, In.Value().get());
    Text.append(Buffer, Got);
    if (Got < sizeof Buffer) break;
  }
  if (std::ferror(In.Value().get()) != 0) return Base::Failure{Path + ": read error"};
  return Text;
}

Base::Result<std::size_t> Read_Lines(
    const std::string& Path, std::size_t Max_Line,
    const std::function<Base::Status(std::string_view Line, std::size_t Number)>& Take) {
  Base::Result<Input_File> In = Open_Input_File(Path);
  if (!In.Ok()) return Base::Failure{In.Error(), In.Code()};
  return Read_Lines(::fileno(In.Value().get()), Path, Max_Line, Take);
}

Base::Result<std::size_t> Read_Lines(
    int Fd, const std::string& Path, std::size_t Max_Line,
    const std::function<Base::Status(std::string_view Line, std::size_t Number)>& Take) {
  if (!Has_Contents(Fd)) return Base::Failure{Path + ": " + Not_Contents};
  struct stat Opened {};
  if (::fstat(Fd, &Opened) != 0) return Base::Failure{Path + ": read error"};
  std::uint64_t Left = static_cast<std::uint64_t>(Opened.st_size);
  std::string Line;
  std::size_t Number = 0;
  std::vector<char> Buffer(std::size_t{1} << 16);
  auto Passed_On = [](const Base::Status& Taken) { return Base::Failure{Taken.Error(), Taken.Code()}; };
  while (Left > 0) {
    const std::size_t Want = static_cast<std::size_t>(std::min<std::uint64_t>(Left, Buffer.size()));
    const ssize_t Got = ::read(Fd, Buffer.data(), Want);
    if (Got < 0 && errno == EINTR) continue;
    if (Got < 0) return Base::Failure{Path + ": read error: " + std::strerror(errno)};
    if (Got == 0) break;
    Left -= static_cast<std::uint64_t>(Got);
    std::string_view Piece(Buffer.data(), static_cast<std::size_t>(Got));
    while (!Piece.empty()) {
      const std::size_t End = Piece.find('\n');
      const std::string_view Part = Piece.substr(0, End);
      if (Line.size() + Part.size() > Max_Line)
        return Base::Failure{Path + ":" + std::to_string(Number + 1) + ": a line longer than " +
                             std::to_string(Max_Line) + " bytes"};
      Line.append(Part);
      if (End == std::string_view::npos) break;
      Piece.remove_prefix(End + 1);
      if (Base::Status Taken = Take(Line, ++Number); !Taken.Ok()) return Passed_On(Taken);
      Line.clear();
    }
  }
  if (!Line.empty()) {
    if (Base::Status Taken = Take(Line, ++Number); !Taken.Ok()) return Passed_On(Taken);
  }
  return Number;
}

}  // namespace Nightlog
