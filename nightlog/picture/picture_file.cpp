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

std::string Text_Of(const Base::Status& Done) { return Done.Ok() ? std::string() : Done.Error(); }

}  // namespace

std::string Check_Picture_Path(const std::string& Path, std::span<const std::string> Inputs) {
  return Posix::Check_Output_Path(Path, Picture_Rules(), Guard_Of(Inputs));
}

Picture_File::Picture_File(std::string Path, std::span<const std::string> Inputs)
    : File_(std::move(Path), Picture_Rules(), Guard_Of(Inputs)) {
  (void)File_.Open();  // a failure is kept as Error()
}

bool Picture_File::Write(const unsigned char* Data, std::size_t Length) {
  return File_.Write(std::string_view(reinterpret_cast<const char*>(Data), Length));
}

std::string Picture_File::Finish() { return Text_Of(File_.Finish()); }

std::string Picture_File::Commit() { return Text_Of(File_.Commit()); }

std::string Picture_File::Commit(const std::string& As) { return Text_Of(File_.Commit(As)); }

}  // namespace Nightlog
