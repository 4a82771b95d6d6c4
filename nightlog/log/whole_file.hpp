// The tools' input files (logs, recordings, stage tables): opened only when they are regular
// files, with a message naming the file when they cannot be read.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "base/result.hpp"

namespace Nightlog {

// A file open for reading, closed when it goes.
using Input_File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Opens Path for reading when it is a regular file; else "PATH: no such file", "PATH: is a
// directory", "PATH: not a regular file" or "PATH: cannot be read: WHY".
Base::Result<Input_File> Open_Input_File(const std::string& Path);

// Reads a whole file: the messages of Open_Input_File, and "PATH: read error".
Base::Result<std::string> Read_Whole_File(const std::string& Path);

}  // namespace Nightlog
