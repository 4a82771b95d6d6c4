#include "nightlog/log/whole_file.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace Nightlog {

Base::Result<Input_File> Open_Input_File(const std::string& Path) {
  std::error_code Code;
  const auto Status = std::filesystem::status(Path, Code);
  if (Code || !std::filesystem::exists(Status)) return Base::Failure{Path + ": no such file"};
  if (std::filesystem::is_directory(Status)) return Base::Failure{Path + ": is a directory"};
  if (!std::filesystem::is_regular_file(Status))
    return Base::Failure{Path + ": not a regular file"};
  Input_File In(std::fopen(Path.c_str(), "rb"), &std::fclose);
  if (!In) return Base::Failure{Path + ": cannot be read: " + std::strerror(errno)};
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

}  // namespace Nightlog
