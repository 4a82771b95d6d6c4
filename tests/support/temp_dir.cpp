#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

namespace Test_Support {

Temp_Dir::Temp_Dir(std::string_view Prefix) {
  std::string Pattern =
      (std::filesystem::temp_directory_path() / (std::string(Prefix) + "-XXXXXX")).string();
  if (::mkdtemp(Pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory " << Pattern;
    return;
  }
  Path_ = Pattern;
}

Temp_Dir::~Temp_Dir() {
  std::error_code Ignored;
  if (!Path_.empty()) std::filesystem::remove_all(Path_, Ignored);
}

std::string Read_File(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

void Write_File(const std::filesystem::path& Path, std::string_view Content) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(Content.data(), static_cast<std::streamsize>(Content.size()));
  Out.close();
  if (!Out) ADD_FAILURE() << "cannot write " << Path;
}

}  // namespace Test_Support
