// Writing a picture so that the asked name holds either the whole picture or what it held
// before (the shared output discipline, platform/posix/output_file.hpp, in its whole-file
// form): the bytes go to a temporary file in the same folder, which is flushed to the disk and
// renamed over the name only when everything was written. The name is checked before anything
// is drawn: it must not be one of the files being read, a log in use, a folder or a device, and
// its folder must exist. A name that is a symbolic link is replaced by the picture; the link's
// target is never written.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "platform/posix/output_file.hpp"

namespace Nightlog {

// Done when Path may take a picture, else the failure (Base::Exit_Bad_Input) whose line says why
// not (naming Path). Inputs are the files being read: a Path that is one of them (the same file
// by device and inode, by any name) is refused.
Base::Status Check_Picture_Path(const std::string& Path, std::span<const std::string> Inputs);

// A temporary file in Path's folder that becomes Path (or another name in that folder) on
// Commit. Dropped without Commit (or after a failed write), the temporary file is removed and
// Path is untouched; so it is when SIGINT, SIGTERM or SIGHUP ends the program
// (Posix::Remove_Temporaries_On_Signals).
class Picture_File {
 public:
  explicit Picture_File(std::string Path, std::span<const std::string> Inputs = {});

  // Empty when the temporary file could be made, else why not.
  const std::string& Error() const { return File_.Error(); }
  // Appends bytes; false once any write has failed (the reason in Error()).
  bool Write(const unsigned char* Data, std::size_t Length);
  // Flushes and closes the temporary file. Nothing is renamed yet. A failure has the code
  // Base::Exit_Failed, as have Commit's (but for a name refused when it is given: the name's
  // refusal, Base::Exit_Bad_Input).
  Base::Status Finish();
  // Renames the finished file over Path, or over As in the same folder.
  Base::Status Commit();
  Base::Status Commit(const std::string& As);
  const std::string& Path() const { return File_.Path(); }
  // The temporary file's descriptor, for a writer that opens it by name itself (EDFlib, through
  // /proc/self/fd); -1 when it could not be made or is finished.
  int Descriptor() const { return File_.Descriptor(); }

 private:
  Posix::Output_File File_;
};

}  // namespace Nightlog
