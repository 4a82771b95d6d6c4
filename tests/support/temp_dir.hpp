// A directory of its own for a test, and whole-file reads and writes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Test_Support {

// A fresh directory under the system's temporary directory, removed with what it holds. A
// directory that cannot be made fails the test; Path() is then empty.
class Temp_Dir {
 public:
  explicit Temp_Dir(std::string_view Prefix = "somni-test");
  ~Temp_Dir();
  Temp_Dir(const Temp_Dir&) = delete;
  Temp_Dir& operator=(const Temp_Dir&) = delete;

  const std::filesystem::path& Path() const { return Path_; }
  std::filesystem::path operator/(std::string_view Name) const { return Path_ / Name; }

 private:
  std::filesystem::path Path_;
};

// The whole file ("" when it cannot be read).
std::string Read_File(const std::filesystem::path& Path);
// Writes the file anew; a failure fails the test.
void Write_File(const std::filesystem::path& Path, std::string_view Content);

}  // namespace Test_Support
