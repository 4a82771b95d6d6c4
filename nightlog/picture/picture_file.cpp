/*
 * Hands a picture's bytes to one Posix output file, under the same rules as the check made before
 * drawing. The calls go in order: construct, which opens the temporary file, then Write, Finish
 * and Commit.
 */
#include "nightlog/picture/picture_file.hpp"

#include <string_view>
#include <utility>

namespace Nightlog {

namespace {

Posix::Output_Rules Picture_Rules() {
  Posix::Output_Rules Rules;
  Rules.Form = Posix::Output_Form::Whole;
  Rules.Special = Posix::Special_Names::Refused;
  Rules.What = "the picture";
  return Rules;
}

Posix::Output_Guard Guard_Of(std::span<const std::string> Inputs) {
  Posix::Output_Guard Guard;
  Guard.Inputs.assign(Inputs.begin(), Inputs.end());
  return Guard;
}

// A failure of the file itself (a write, the flush, the rename) as the picture's: not written.
Base::Status Written(const Base::Status& Done) {
  if (Done.Ok()) return Done;
  // A code already set is kept, so a refused name stays Exit_Bad_Input; only a failure with code 0
  // becomes Exit_Failed.
  return Base::Failure{Done.Error(), Done.Code() != 0 ? Done.Code() : Base::Exit_Failed};
}

}  // namespace

// Builds its rules and guard as the constructor does, so a change to either helper reaches both.
Base::Status Check_Picture_Path(const std::string& Path, std::span<const std::string> Inputs) {
  return Posix::Check_Output_Path(Path, Picture_Rules(), Guard_Of(Inputs));
}

Picture_File::Picture_File(std::string Path, std::span<const std::string> Inputs)
    : File_(std::move(Path), Picture_Rules(), Guard_Of(Inputs)) {
  (void)File_.Open();  // a failure is kept as Error()
}

bool Picture_File::Write(const unsigned char* Data, std::size_t Length) {
  return File_.Write(std::string_view(reinterpret_cast<const char*>(Data), Length));
}

Base::Status Picture_File::Finish() { return Written(File_.Finish()); }

Base::Status Picture_File::Commit() { return Written(File_.Commit()); }

Base::Status Picture_File::Commit(const std::string& As) { return Written(File_.Commit(As)); }

}  // namespace Nightlog
