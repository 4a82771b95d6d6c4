// Compares what the screen of a simulated night said was written with the log the night left
// (night_compare.hpp says how).
//
// usage: reliability_night_check TRANSCRIPT LOG [NAME]
// Prints "RESULT night_check NAME reported=N logged=N lost=N extra=N bad=N" and the first few
// differences. Exit status 0 when nothing is lost, extra or bad; 1 otherwise; 2 on bad input.
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "tests/reliability/night_compare.hpp"

namespace {

std::optional<std::string> Read_Whole(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc < 3 || Argc > 4) {
    std::cerr << "usage: reliability_night_check TRANSCRIPT LOG [NAME]\n";
    return 2;
  }
  std::ifstream Transcript(Argv[1], std::ios::binary);
  if (!Transcript) {
    std::cerr << Argv[1] << ": cannot be read\n";
    return 2;
  }
  const std::string Name = Argc > 3 ? Argv[3] : "night";
  // The transcript first: it may be a pipe from the night still running. A log that is not
  // there holds nothing.
  const std::vector<std::string> Lines = Reliability::Read_Screen_Lines(Transcript);
  const std::string Log = Read_Whole(Argv[2]).value_or("");
  const Reliability::Comparison Got = Reliability::Compare_Screen_And_Log(Lines, Log);
  for (const std::string& Note : Got.Notes) std::cout << Name << ": " << Note << '\n';
  std::cout << "RESULT night_check " << Name << " reported=" << Got.Reported
            << " since_purge=" << Got.Since_Purge << " logged=" << Got.Logged
            << " lost=" << Got.Lost << " extra=" << Got.Extra << " bad=" << Got.Bad << '\n';
  return Got.Agree() ? 0 : 1;
}
