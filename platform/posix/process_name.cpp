#include "platform/posix/process_name.hpp"

#include <fstream>
#include <iterator>

#include "base/escaped_text.hpp"

namespace Posix {

std::string Process_Name(std::string_view Pid) {
  std::ifstream Comm("/proc/" + std::string(Pid) + "/comm", std::ios::binary);
  std::string Name{std::istreambuf_iterator<char>(Comm), std::istreambuf_iterator<char>()};
  // The kernel ends the name with a line end; one inside it is the program's own.
  if (!Name.empty() && Name.back() == '\n') Name.pop_back();
  return Base::Escaped(Name);
}

std::string Process_Text(std::string_view Pid, std::string_view Unnamed) {
  std::string Name = Process_Name(Pid);
  if (Name.empty()) Name = Unnamed;
  const std::string Process = "process " + std::string(Pid);
  return Name.empty() ? Process : Name + " (" + Process + ")";
}

}  // namespace Posix
