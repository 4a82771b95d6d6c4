#include "nightlog/picture/picture_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace Nightlog {

namespace {

constexpr mode_t Picture_Mode = 0666;  // less the umask, as any new file

std::string Folder_Of(const std::string& Path) {
  const std::filesystem::path Parent = std::filesystem::path(Path).parent_path();
  return Parent.empty() ? std::string(".") : Parent.string();
}

std::string Reason(int Code) { return std::strerror(Code); }

}  // namespace

Base::Status Check_Picture_Path(const std::string& Path, std::span<const std::string> Inputs) {
  if (Path.empty()) return Base::Bad_Input("the picture needs a file name");
  const std::string Folder = Folder_Of(Path);
  struct stat Folder_Status {};
  if (::stat(Folder.c_str(), &Folder_Status) != 0)
    return Base::Bad_Input(Path + ": no folder " + Folder + " (" + Reason(errno) + ")");
  if (!S_ISDIR(Folder_Status.st_mode)) return Base::Bad_Input(Path + ": " + Folder + " is not a folder");
  if (::access(Folder.c_str(), W_OK) != 0)
    return Base::Bad_Input(Path + ": cannot write in the folder " + Folder + " (" + Reason(errno) + ")");

  struct stat Link_Status {};
  if (::lstat(Path.c_str(), &Link_Status) != 0) {
    if (errno == ENOENT) return Base::Done{};
    return Base::Bad_Input(Path + ": " + Reason(errno));
  }
  if (S_ISDIR(Link_Status.st_mode)) return Base::Bad_Input(Path + ": is a folder, not a picture file");
  if (!S_ISREG(Link_Status.st_mode) && !S_ISLNK(Link_Status.st_mode))
    return Base::Bad_Input(Path + ": is a device or special file, not a picture file");
  // The name by any way it reaches a file (itself, a hard link, a symbolic link) against the
  // files being read.
  struct stat Target {};
  if (::stat(Path.c_str(), &Target) != 0) return Base::Done{};  // a dangling link: replaced
  for (const std::string& Input : Inputs) {
    struct stat Read {};
    if (::stat(Input.c_str(), &Read) != 0) continue;
    if (Read.st_dev == Target.st_dev && Read.st_ino == Target.st_ino)
      return Base::Bad_Input(Path + ": is " + Input + ", a file being read; the picture needs another name");
  }
  return Base::Done{};
}

Picture_File::Picture_File(std::string Path) : Path_(std::move(Path)) {
  const std::filesystem::path Name(Path_);
  std::string Pattern =
      (Name.parent_path() / ("." + Name.filename().string() + ".XXXXXX")).string();
  std::vector<char> Buffer(Pattern.begin(), Pattern.end());
  Buffer.push_back('\0');
  Fd_ = ::mkstemp(Buffer.data());
  if (Fd_ < 0) {
    Error_ = Path_ + ": cannot make a temporary file beside it: " + Reason(errno);
    return;
  }
  Temporary_ = Buffer.data();
  const mode_t Mask = ::umask(0);
  ::umask(Mask);
  if (::fchmod(Fd_, Picture_Mode & ~Mask) != 0) Fail("cannot set the picture's mode", errno);
}

Picture_File::Picture_File(Picture_File&& Other) noexcept
    : Path_(std::move(Other.Path_)),
      Temporary_(std::exchange(Other.Temporary_, {})),
      Fd_(std::exchange(Other.Fd_, -1)),
      Finished_(Other.Finished_),
      Committed_(std::exchange(Other.Committed_, true)),
      Error_(std::move(Other.Error_)) {}

Picture_File::~Picture_File() {
  if (!Committed_) Discard();
}

void Picture_File::Fail(const std::string& What, int Code) {
  if (Error_.empty()) Error_ = Path_ + ": " + What + ": " + Reason(Code);
}

void Picture_File::Discard() {
  if (Fd_ >= 0) ::close(Fd_);
  Fd_ = -1;
  if (!Temporary_.empty()) ::unlink(Temporary_.c_str());
  Temporary_.clear();
}

bool Picture_File::Write(const unsigned char* Data, std::size_t Length) {
  if (!Error_.empty() || Fd_ < 0) return false;
  while (Length > 0) {
    const ssize_t Wrote = ::write(Fd_, Data, Length);
    if (Wrote < 0 && errno == EINTR) continue;
    if (Wrote <= 0) {
      Fail("cannot write the picture", Wrote < 0 ? errno : ENOSPC);
      return false;
    }
    Data += Wrote;
    Length -= static_cast<std::size_t>(Wrote);
  }
  return true;
}

Base::Status Picture_File::Finish() {
  if (!Error_.empty()) return Base::Failure{Error_, Base::Exit_Failed};
  if (::fsync(Fd_) != 0) Fail("cannot flush the picture to the disk", errno);
  const int Closing = ::close(Fd_);
  const int Close_Error = errno;
  Fd_ = -1;
  if (Closing != 0) Fail("cannot close the picture", Close_Error);
  Finished_ = Error_.empty();
  if (!Finished_) return Base::Failure{Error_, Base::Exit_Failed};
  return Base::Done{};
}

Base::Status Picture_File::Commit() { return Commit(Path_); }

Base::Status Picture_File::Commit(const std::string& As) {
  Path_ = As;
  if (!Finished_)
    return Base::Failure{Error_.empty() ? Path_ + ": the picture is not finished" : Error_,
                         Base::Exit_Failed};
  if (::rename(Temporary_.c_str(), As.c_str()) != 0) {
    Fail("cannot rename the finished picture to its name", errno);
    return Base::Failure{Error_, Base::Exit_Failed};
  }
  Temporary_.clear();
  Committed_ = true;
  return Base::Done{};
}

}  // namespace Nightlog
