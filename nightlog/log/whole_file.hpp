// Input files (the tools' logs, recordings and stage tables, the sim's scripts): opened only
// when they are regular files, read a line at a time with a limit on a line, with a message
// naming the file when they cannot be read.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace Nightlog {

// A file open for reading, closed when it goes.
using Input_File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Opens Path for reading when it is a regular file; else "PATH: no such file", "PATH: is a
// directory", "PATH: not a regular file" (a FIFO or a device: never opened, so never waited
// for; or a file of /proc or /sys) or "PATH: cannot be read: WHY".
Base::Result<Input_File> Open_Input_File(const std::string& Path);

// Reads Path a line at a time, holding one line at most: each line (without its LF) goes to
// Take with its number from 1, and a failure Take gives ends the reading with it. A line
// longer than Max_Line bytes is refused as "PATH:N: a line longer than Max_Line bytes" as soon
// as that many bytes have come without a line end. Only the bytes the file held when it was
// opened are read: a file that grows is read as it was, and a file that says it is empty (as
// those of /proc do, whatever they give) is empty. The number of lines, or the messages of
// Open_Input_File and "PATH: read error".
Base::Result<std::size_t> Read_Lines(
    const std::string& Path, std::size_t Max_Line,
    const std::function<Base::Status(std::string_view Line, std::size_t Number)>& Take);

// The same over a regular file already open for reading (Path names it in the messages, a file
// of /proc or /sys is refused as Open_Input_File refuses it); the descriptor stays open.
Base::Result<std::size_t> Read_Lines(
    int Fd, const std::string& Path, std::size_t Max_Line,
    const std::function<Base::Status(std::string_view Line, std::size_t Number)>& Take);

// Reads a whole file: the messages of Open_Input_File, and "PATH: read error".
Base::Result<std::string> Read_Whole_File(const std::string& Path);

}  // namespace Nightlog
