// Every file a program writes, one way: the name checked before anything is written, the bytes
// written beside the name and renamed over it only when whole (or, for a file that grows as the
// program runs, made new at once and cut back to its last whole piece when a write fails), and
// no temporary file left behind on an error or on SIGINT, SIGTERM or SIGHUP.
//
// A name is refused when it is a file this run reads, the log this program writes, a log that
// a running monitor or sim holds, or a folder; a name that is a symbolic link is replaced, and
// the file it points to is never written.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/exit_codes.hpp"
#include "base/result.hpp"

namespace Posix {

// How the file takes its bytes.
enum class Output_Form {
  // Written to a temporary file beside the name, renamed over it on Commit: the name holds the
  // whole file or what it held before.
  Whole,
  // Made (empty) under its name at Open and written as the program goes; a write that fails is
  // cut back off, so that the file ends with the last piece written whole.
  Growing,
};

// What the name may be besides a regular file.
enum class Special_Names {
  Refused,  // a device or a pipe is refused (a picture cannot be renamed over a device)
  Written,  // a device or a pipe (/dev/null, a terminal) is written in place, as it is
};

// What a run must never write over: the files it reads and the log it writes (by any name
// that reaches the same file).
struct Output_Guard {
  std::vector<std::string> Inputs;
  std::vector<std::string> Own_Logs;
};

// What the file is called in messages ("the picture", "the devices file").
struct Output_Rules {
  Output_Form Form = Output_Form::Whole;
  Special_Names Special = Special_Names::Refused;
  // A Growing file that must not exist yet: an existing name (a link included) is refused.
  bool Must_Be_New = false;
  std::string What = "the file";
};

// Done when Path may be written under Rules and Guard, else the failure (Base::Exit_Bad_Input)
// whose line names Path and says why not. Checks the folder (there, a folder, writable), what
// the name is now, and every file the name reaches against the guard and the logs held by
// running programs.
Base::Status Check_Output_Path(const std::string& Path, const Output_Rules& Rules,
                               const Output_Guard& Guard = {});

// The same checks for a descriptor opened by someone else (stdout redirected by the shell):
// done when Fd is no regular file or may be written, else why not, naming it as Name.
Base::Status Check_Output_Descriptor(int Fd, const std::string& Name, const Output_Rules& Rules,
                                     const Output_Guard& Guard = {});

// Whether two names, neither of which need exist, name the same place: the same last part in
// the same folder (by device and inode).
bool Same_Place(const std::string& A, const std::string& B);

// The process that holds the log lock on the file Device/Inode ("NAME (process N)"), empty
// when no program holds it.
std::string Log_Holder(dev_t Device, ino_t Inode);

// The temporary name beside Path for its whole file: in Path's folder, hidden, ".NAME.XXXXXX"
// (XXXXXX for mkstemp); where that would be longer than a name or a path may be, the name is
// shortened so that the temporary name is as long as Path's own, and fits wherever it fits.
std::string Temporary_Pattern(const std::string& Path);

// Has every temporary file still registered removed when SIGINT, SIGTERM or SIGHUP ends the
// program: for each of them whose handling is the default, a handler removes the files and
// ends the program by the signal as before. A program that handles them itself (the monitor's
// orderly end) keeps its own handling and removes its files on the way out. Done by the first
// whole file's Open; once is enough.
void Remove_Temporaries_On_Signals();

// One file being written. Nothing is made before Open.
class Output_File {
 public:
  Output_File(std::string Path, Output_Rules Rules, Output_Guard Guard = {});
  ~Output_File();
  Output_File(Output_File&& Other) noexcept;
  Output_File& operator=(Output_File&&) = delete;
  Output_File(const Output_File&) = delete;
  Output_File& operator=(const Output_File&) = delete;

  // Checks the name and makes the temporary file (Whole), or the file itself (Growing); a
  // device or pipe allowed as the name is opened as it is.
  [[nodiscard]] Base::Status Open();
  bool Opened() const { return Fd_ >= 0; }
  // The descriptor to write to, for a writer that buffers (-1 before Open and after Finish).
  // Its errors are the writer's to give to Note_Error.
  int Descriptor() const { return Fd_; }

  // Writes all of Bytes. For a Growing file a failed write is cut back off again. False once
  // any write has failed (Error() says why); later writes are dropped.
  bool Write(std::string_view Bytes);
  // A failure of the writer that holds Descriptor(), kept as this file's error.
  void Note_Error(const std::string& Why);

  // Has the data reach the disk and closes the file; the first failure, if any.
  [[nodiscard]] Base::Status Finish();
  // A finished Whole file renamed over its name, or over As (another name, checked as the
  // first was, in the same folder). A Growing file or a device is already in place.
  [[nodiscard]] Base::Status Commit();
  [[nodiscard]] Base::Status Commit(const std::string& As);
  // Drops an unfinished or uncommitted file: a temporary file is removed, a name left as it
  // was. Done by the destructor too.
  void Discard();

  const std::string& Path() const { return Path_; }
  const std::string& Error() const { return Error_; }
  bool Failed() const { return !Error_.empty(); }
  // The errno of the first failed call, 0 when none failed (or the name was refused).
  int Error_Number() const { return Error_Number_; }

 private:
  Base::Status Fail(const std::string& What, int Code);
  Base::Status Open_Whole();
  Base::Status Open_Growing();

  std::string Path_;
  Output_Rules Rules_;
  Output_Guard Guard_;
  std::string Temporary_;  // the Whole file's temporary name; empty: none
  std::size_t Slot_ = 0;   // its place among the temporaries removed on a signal
  int Fd_ = -1;
  bool In_Place_ = false;  // a device or pipe written as it is
  bool Finished_ = false;
  bool Committed_ = false;
  std::uint64_t Written_ = 0;  // a Growing file's bytes written whole
  std::string Error_;
  int Error_Number_ = 0;
};

}  // namespace Posix
