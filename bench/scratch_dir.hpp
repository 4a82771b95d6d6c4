// A fresh directory for a benchmark's files, removed with everything in it at the end.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace Bench {

struct Scratch_Dir {
  std::filesystem::path Path;
  explicit Scratch_Dir(const std::filesystem::path& Under) {
    std::filesystem::create_directories(Under);
    std::string Pattern = (Under / "somni-bench-XXXXXX").string();
    if (::mkdtemp(Pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    Path = Pattern;
  }
  ~Scratch_Dir() {
    std::error_code Ignored;
    std::filesystem::remove_all(Path, Ignored);
  }
  Scratch_Dir(const Scratch_Dir&) = delete;
  Scratch_Dir& operator=(const Scratch_Dir&) = delete;
};

}  // namespace Bench
