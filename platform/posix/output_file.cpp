#include "platform/posix/output_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

#include "platform/posix/log_lock.hpp"

namespace Posix {

namespace {

constexpr mode_t New_File_Mode = 0666;  // less the umask, as any new file

std::string Reason(int Code) { return std::strerror(Code); }

std::string Folder_Of(const std::string& Path) {
  const std::size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos) return ".";
  if (Slash == 0) return "/";
  return Path.substr(0, Slash);
}

std::string Name_Of(const std::string& Path) {
  const std::size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// ---------------------------------------------------------------------------------------------
// The temporary files a signal must not leave behind. A signal handler may read them at any
// moment, so they live in slots that are never freed: a slot is taken, its name copied in and
// only then marked live; the handler reads live slots alone.

constexpr std::size_t Slots_Per_Chunk = 64;
constexpr std::size_t Most_Chunks = 1024;

enum Slot_State : int { Free = 0, Busy = 1, Live = 2 };

struct Slot {
  std::atomic<int> State{Free};
  char* Name = nullptr;  // kept for the next temporary of this slot
  std::size_t Room = 0;
};

struct Chunk {
  std::array<Slot, Slots_Per_Chunk> Slots;
};

std::array<std::atomic<Chunk*>, Most_Chunks> Chunks{};

// The slot's number plus one (0: none could be had, the file is then only removed on errors).
std::size_t Register_Temporary(const std::string& Name) {
  for (std::size_t C = 0; C < Most_Chunks; ++C) {
    Chunk* Here = Chunks[C].load();
    if (Here == nullptr) {
      auto Made = std::make_unique<Chunk>();
      Chunk* Expected = nullptr;
      if (Chunks[C].compare_exchange_strong(Expected, Made.get())) {
        Here = Made.release();
      } else {
        Here = Expected;
      }
    }
    for (std::size_t S = 0; S < Slots_Per_Chunk; ++S) {
      Slot& Place = Here->Slots[S];
      int Expected = Free;
      if (!Place.State.compare_exchange_strong(Expected, Busy)) continue;
      if (Place.Room < Name.size() + 1) {
        std::free(Place.Name);
        Place.Name = static_cast<char*>(std::malloc(Name.size() + 1));
        Place.Room = Place.Name == nullptr ? 0 : Name.size() + 1;
      }
      if (Place.Name == nullptr) {
        Place.State.store(Free);
        return 0;
      }
      std::memcpy(Place.Name, Name.c_str(), Name.size() + 1);
      Place.State.store(Live);
      return C * Slots_Per_Chunk + S + 1;
    }
  }
  return 0;
}

void Unregister_Temporary(std::size_t Number) {
  if (Number == 0) return;
  Chunk* Here = Chunks[(Number - 1) / Slots_Per_Chunk].load();
  if (Here != nullptr) Here->Slots[(Number - 1) % Slots_Per_Chunk].State.store(Free);
}

// Only async-signal-safe calls: unlink and raise.
void Remove_Temporaries_And_End(int Signal) {
  for (std::atomic<Chunk*>& Each : Chunks) {
    Chunk* Here = Each.load();
    if (Here == nullptr) break;
    for (Slot& Place : Here->Slots)
      if (Place.State.load() == Live) ::unlink(Place.Name);
  }
  // The handling is back to the default (SA_RESETHAND): the signal, held until this handler
  // returns, then ends the program as it would have.
  ::raise(Signal);
}

// The file Target (that the name Path reaches) against the guard and the held logs.
Base::Status Check_Target(const struct stat& Target, const std::string& Path,
                         const Output_Rules& Rules, const Output_Guard& Guard) {
  for (const std::string& Log : Guard.Own_Logs) {
    struct stat Own {};
    if (::stat(Log.c_str(), &Own) == 0 && Own.st_dev == Target.st_dev &&
        Own.st_ino == Target.st_ino)
      return Base::Bad_Input(Path + ": is " + Log + ", the log this program writes; " + Rules.What +
             " needs another name");
  }
  for (const std::string& Input : Guard.Inputs) {
    struct stat Read {};
    if (::stat(Input.c_str(), &Read) == 0 && Read.st_dev == Target.st_dev &&
        Read.st_ino == Target.st_ino)
      return Base::Bad_Input(Path + ": is " + Input + ", a file being read; " + Rules.What + " needs another name");
  }
  if (const std::string Holder = Log_Holder(Target.st_dev, Target.st_ino); !Holder.empty())
    return Base::Bad_Input(Path + ": is a log in use by " + Holder + "; " + Rules.What + " needs another name");
  return Base::Done{};
}


}  // namespace

void Remove_Temporaries_On_Signals() {
  static std::atomic<bool> Installed{false};
  if (Installed.exchange(true)) return;
  for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction Now {};
    if (::sigaction(Signal, nullptr, &Now) != 0 || Now.sa_handler != SIG_DFL) continue;
    struct sigaction Handler {};
    Handler.sa_handler = Remove_Temporaries_And_End;
    Handler.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&Handler.sa_mask);
    ::sigaction(Signal, &Handler, nullptr);
  }
}

// ---------------------------------------------------------------------------------------------

bool Same_Place(const std::string& A, const std::string& B) {
  if (Name_Of(A) != Name_Of(B)) return false;
  struct stat Folder_A {};
  struct stat Folder_B {};
  return ::stat(Folder_Of(A).c_str(), &Folder_A) == 0 &&
         ::stat(Folder_Of(B).c_str(), &Folder_B) == 0 && Folder_A.st_dev == Folder_B.st_dev &&
         Folder_A.st_ino == Folder_B.st_ino;
}

std::string Log_Holder(dev_t Device, ino_t Inode) {
  std::ifstream In("/proc/locks", std::ios::binary);
  const std::string Locks((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  return Flock_Holder(Locks, Device, Inode);
}

std::string Temporary_Pattern(const std::string& Path) {
  constexpr std::size_t Marks = 8;  // "." before the name, "." and six X after it
  const std::string Name = Name_Of(Path);
  const std::size_t Folder_Length = Path.size() - Name.size();
  // The whole name where the longer name fits; else a part of it, as long as the name.
  const bool Fits =
      Name.size() + Marks <= NAME_MAX && Folder_Length + Name.size() + Marks < PATH_MAX;
  const std::size_t Kept = Fits ? Name.size() : Name.size() - std::min(Name.size(), Marks);
  return Path.substr(0, Folder_Length) + "." + Name.substr(0, Kept) + ".XXXXXX";
}

Base::Status Check_Output_Path(const std::string& Path, const Output_Rules& Rules,
                              const Output_Guard& Guard) {
  if (Path.empty()) return Base::Bad_Input(Rules.What + " needs a file name");
  if (Path.back() == '/') return Base::Bad_Input(Path + ": is a folder name; " + Rules.What + " needs a file name");
  const std::string Folder = Folder_Of(Path);
  struct stat Folder_Status {};
  if (::stat(Folder.c_str(), &Folder_Status) != 0)
    return Base::Bad_Input(Path + ": no folder " + Folder + " (" + Reason(errno) + ")");
  if (!S_ISDIR(Folder_Status.st_mode)) return Base::Bad_Input(Path + ": " + Folder + " is not a folder");

  struct stat Link_Status {};
  const bool There = ::lstat(Path.c_str(), &Link_Status) == 0;
  if (!There && errno != ENOENT) return Base::Bad_Input(Path + ": " + Reason(errno));
  if (There && Rules.Must_Be_New)
    return Base::Bad_Input(Path + ": exists; " + Rules.What +
                           " needs a new name (the file was not changed)");
  if (There && S_ISDIR(Link_Status.st_mode))
    return Base::Bad_Input(Path + ": is a folder; " + Rules.What + " needs a file name");
  // What the name reaches, through a link too. A device or pipe as the name is one; a link
  // to one is replaced like any link where devices are refused, and stands for the device
  // where they are written (/dev/stdout).
  struct stat Reached {};
  const bool Reaches = There && ::stat(Path.c_str(), &Reached) == 0;
  const bool Special_Name = There && !S_ISREG(Link_Status.st_mode) && !S_ISLNK(Link_Status.st_mode);
  const bool Special =
      Special_Name || (Rules.Special == Special_Names::Written && Reaches &&
                       !S_ISREG(Reached.st_mode) && !S_ISDIR(Reached.st_mode));
  if (Special && Rules.Special == Special_Names::Refused)
    return Base::Bad_Input(Path + ": is a device or special file; " + Rules.What + " needs a file name");
  // A device written in place needs no room in the folder; everything else is made there.
  if (!Special && ::access(Folder.c_str(), W_OK) != 0)
    return Base::Bad_Input(Path + ": cannot write in the folder " + Folder + " (" + Reason(errno) + ")");

  // The file the name reaches (itself, or through a link) against what must stay as it is.
  if (Special) return Base::Done{};
  if (!Reaches || !S_ISREG(Reached.st_mode)) {
    // New, or a link to nothing or to no regular file (replaced): only a log not made yet can
    // be this name.
    for (const std::string& Log : Guard.Own_Logs)
      if (Same_Place(Path, Log))
        return Base::Bad_Input(Path + ": is " + Log + ", the log this program writes; " + Rules.What +
               " needs another name");
    return Base::Done{};
  }
  return Check_Target(Reached, Path, Rules, Guard);
}

Base::Status Check_Output_Descriptor(int Fd, const std::string& Name, const Output_Rules& Rules,
                                    const Output_Guard& Guard) {
  struct stat Target {};
  if (::fstat(Fd, &Target) != 0 || !S_ISREG(Target.st_mode)) return Base::Done{};
  return Check_Target(Target, Name, Rules, Guard);
}

// ---------------------------------------------------------------------------------------------

Output_File::Output_File(std::string Path, Output_Rules Rules, Output_Guard Guard)
    : Path_(std::move(Path)), Rules_(std::move(Rules)), Guard_(std::move(Guard)) {}

Output_File::Output_File(Output_File&& Other) noexcept
    : Path_(std::move(Other.Path_)),
      Rules_(std::move(Other.Rules_)),
      Guard_(std::move(Other.Guard_)),
      Temporary_(std::exchange(Other.Temporary_, {})),
      Slot_(std::exchange(Other.Slot_, 0)),
      Fd_(std::exchange(Other.Fd_, -1)),
      In_Place_(Other.In_Place_),
      Finished_(Other.Finished_),
      Committed_(std::exchange(Other.Committed_, true)),
      Written_(Other.Written_),
      Error_(std::move(Other.Error_)) {}

Output_File::~Output_File() {
  if (!Committed_) Discard();
}

Base::Status Output_File::Fail(const std::string& What, int Code) {
  if (Error_.empty()) {
    Error_ = Path_ + ": " + What + ": " + Reason(Code);
    Error_Number_ = Code;
  }
  return Base::Failure{Error_};
}

void Output_File::Note_Error(const std::string& Why) {
  if (Error_.empty()) Error_ = Path_ + ": " + Why;
}

Base::Status Output_File::Open() {
  if (Fd_ >= 0) return Base::Done{};
  if (const Base::Status Allowed = Check_Output_Path(Path_, Rules_, Guard_); !Allowed.Ok()) {
    Error_ = Allowed.Error();
    return Allowed;
  }
  struct stat Now {};
  if (Rules_.Special == Special_Names::Written && ::stat(Path_.c_str(), &Now) == 0 &&
      !S_ISREG(Now.st_mode) && !S_ISDIR(Now.st_mode)) {
    // A device or a pipe: written as it is, nothing to rename. A pipe with no reader is not
    // waited for.
    Fd_ = ::open(Path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (Fd_ < 0) return Fail("cannot open " + Rules_.What, errno);
    const int Flags = ::fcntl(Fd_, F_GETFL);
    if (Flags >= 0) (void)::fcntl(Fd_, F_SETFL, Flags & ~O_NONBLOCK);
    In_Place_ = true;
    return Base::Done{};
  }
  return Rules_.Form == Output_Form::Whole ? Open_Whole() : Open_Growing();
}

Base::Status Output_File::Open_Whole() {
  // Before the first temporary file: a signal that would end the program removes it.
  Remove_Temporaries_On_Signals();
  std::string Pattern = Temporary_Pattern(Path_);
  Fd_ = ::mkostemp(Pattern.data(), O_CLOEXEC);
  if (Fd_ < 0) return Fail("cannot make a temporary file beside it", errno);
  Temporary_ = Pattern;
  Slot_ = Register_Temporary(Temporary_);
  const mode_t Mask = ::umask(0);
  ::umask(Mask);
  if (::fchmod(Fd_, New_File_Mode & ~Mask) != 0) return Fail("cannot set its mode", errno);
  return Base::Done{};
}

Base::Status Output_File::Open_Growing() {
  if (Rules_.Must_Be_New) {
    // O_EXCL follows no link: an existing name of any kind is refused, never written.
    Fd_ = ::open(Path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                 New_File_Mode);
    if (Fd_ < 0) return Fail("cannot create " + Rules_.What, errno);
    return Base::Done{};
  }
  // Made empty beside the name and renamed over it at once: a link as the name is replaced,
  // the file it pointed to stays as it was.
  if (Base::Status Made = Open_Whole(); !Made.Ok()) return Made;
  if (::rename(Temporary_.c_str(), Path_.c_str()) != 0) {
    const int Code = errno;
    Discard();
    return Fail("cannot make " + Rules_.What, Code);
  }
  Unregister_Temporary(std::exchange(Slot_, 0));
  Temporary_.clear();
  return Base::Done{};
}

bool Output_File::Write(std::string_view Bytes) {
  if (!Error_.empty() || Fd_ < 0) return false;
  const char* Data = Bytes.data();
  std::size_t Left = Bytes.size();
  while (Left > 0) {
    const ssize_t Wrote = ::write(Fd_, Data, Left);
    if (Wrote < 0 && errno == EINTR) continue;
    if (Wrote <= 0) {
      const int Code = Wrote < 0 ? errno : ENOSPC;
      // The part of this piece that reached a growing file is cut off again.
      if (Rules_.Form == Output_Form::Growing && !In_Place_ &&
          ::ftruncate(Fd_, static_cast<off_t>(Written_)) == 0)
        (void)::lseek(Fd_, static_cast<off_t>(Written_), SEEK_SET);
      (void)Fail("cannot write " + Rules_.What, Code);
      return false;
    }
    Data += Wrote;
    Left -= static_cast<std::size_t>(Wrote);
  }
  Written_ += Bytes.size();
  return true;
}

Base::Status Output_File::Finish() {
  if (Fd_ < 0) return Error_.empty() ? Base::Status(Base::Done{}) : Base::Failure{Error_};
  // A device or pipe cannot be synced: not an error.
  if (Error_.empty() && ::fsync(Fd_) != 0 && errno != EINVAL && errno != EROFS &&
      errno != ENOTSUP)
    (void)Fail("cannot flush " + Rules_.What + " to the disk", errno);
  const int Closing = ::close(Fd_);
  const int Close_Error = errno;
  Fd_ = -1;
  if (Closing != 0 && Close_Error != EINTR) (void)Fail("cannot close " + Rules_.What, Close_Error);
  if (!Error_.empty()) return Base::Failure{Error_};
  Finished_ = true;
  return Base::Done{};
}

Base::Status Output_File::Commit() { return Commit(Path_); }

Base::Status Output_File::Commit(const std::string& As) {
  if (!Finished_)
    return Base::Failure{Error_.empty() ? As + ": " + Rules_.What + " is not finished" : Error_};
  if (Temporary_.empty()) {
    Committed_ = true;
    return Base::Done{};
  }
  // Checked again (the name may have become a log or an input since it was opened), and as
  // the other name when one is given.
  {
    Path_ = As;
    if (const Base::Status Allowed = Check_Output_Path(Path_, Rules_, Guard_); !Allowed.Ok()) {
      Error_ = Allowed.Error();
      return Allowed;
    }
  }
  if (::rename(Temporary_.c_str(), Path_.c_str()) != 0)
    return Fail("cannot rename the finished file to its name", errno);
  Unregister_Temporary(std::exchange(Slot_, 0));
  Temporary_.clear();
  Committed_ = true;
  return Base::Done{};
}

void Output_File::Discard() {
  if (Fd_ >= 0) ::close(Fd_);
  Fd_ = -1;
  if (!Temporary_.empty()) ::unlink(Temporary_.c_str());
  Unregister_Temporary(std::exchange(Slot_, 0));
  Temporary_.clear();
}

}  // namespace Posix
