// Checks somni.out files: every line one of the six record kinds in its exact layout.
#include <iostream>
#include <string>
#include <vector>

#include "base/command_line.hpp"
#include "nightlog/log/log_check.hpp"
#include "platform/posix/file_size_limit.hpp"

namespace {

// The checker's table. To add an option, add a row to Options (see base/command_line.hpp).
Base::Program Logcheck_Program(std::vector<std::string>& Files) {
  Base::Program Described;
  Described.Name = "somnilumina-logcheck";
  Described.Usage = "usage: somnilumina-logcheck [FILE...]\n";
  Described.Description =
      "Checks that every line of each event log (default: somni.out in the current\n"
      "directory) is one of the six record kinds in its exact layout: a level record,\n"
      "a button record, an event record, a limits record (its eight lines in order),\n"
      "a purge record or a close record, each line ended by CR LF.\n"
      "For each bad line it prints FILE:LINE: reason on stdout: the first 100 of a file,\n"
      "then one line with the count of the rest.\n";
  Described.Operand = [&](std::string_view File) -> Base::Status {
    Files.emplace_back(File);
    return Base::Done{};
  };
  Described.Dashes_Help = "the arguments after it are files, even when they begin with -";
  Described.After =
      "Exit status: 0 every line valid, 1 some line not, 2 a file missing or unreadable\n"
      "(message on stderr) or a bad option.\n";
  return Described;
}

}  // namespace

int main(int Argc, char** Argv) {
  Posix::Ignore_File_Size_Signal();
  std::vector<std::string> Files;
  return Base::Run_Program(Logcheck_Program(Files), Argc, Argv,
                           std::function<Base::Result<int>()>([&]() -> Base::Result<int> {
                             if (Files.empty()) Files.emplace_back("somni.out");
                             return Nightlog::Check_Logs(Files, std::cout, std::cerr);
                           }));
}
