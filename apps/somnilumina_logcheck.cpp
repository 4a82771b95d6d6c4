// Checks somni.out files: every line one of the six record kinds in its exact layout.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "nightlog/log/log_check.hpp"
#include "platform/posix/file_size_limit.hpp"

namespace {

void Print_Usage(std::ostream& Out) {
  Out << "usage: somnilumina-logcheck [FILE...]\n"
         "Checks that every line of each event log (default: somni.out in the current\n"
         "directory) is one of the six record kinds in its exact layout: a level record,\n"
         "a button record, an event record, a limits record (its eight lines in order),\n"
         "a purge record or a close record, each line ended by CR LF.\n"
         "For each bad line it prints FILE:LINE: reason on stdout: the first 100 of a file,\n"
         "then one line with the count of the rest.\n"
         "  -h, --help  this text\n"
         "  --          the arguments after it are files, even when they begin with -\n"
         "Exit status: 0 every line valid, 1 some line not, 2 a file missing or unreadable\n"
         "(message on stderr) or a bad option.\n";
}

}  // namespace

int main(int Argc, char** Argv) {
  Posix::Ignore_File_Size_Signal();
  std::vector<std::string> Files;
  bool Options_Done = false;
  for (int I = 1; I < Argc; ++I) {
    const std::string_view Arg = Argv[I];
    if (!Options_Done && (Arg == "-h" || Arg == "--help")) {
      Print_Usage(std::cout);
      return Nightlog::Check_Valid;
    }
    if (!Options_Done && Arg == "--") {
      Options_Done = true;
      continue;
    }
    if (!Options_Done && Arg.size() > 1 && Arg.front() == '-') {
      std::cerr << "somnilumina-logcheck: unknown option '" << Arg << "'\n";
      Print_Usage(std::cerr);
      return Nightlog::Check_Unreadable;
    }
    Files.emplace_back(Arg);
  }
  if (Files.empty()) Files.emplace_back("somni.out");
  return Nightlog::Check_Logs(Files, std::cout, std::cerr);
}
