// Faults of the sim's disk on purpose: from a script's "at T fault KIND" lines, or placed at
// random from a seed so that a failing run can be replayed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Sim {

struct File_Fault {
  enum class Kind {
    Append,   // from its time on, writes fail as on a full disk: half of the bytes, then an error
    Create,   // from its time on, creating or emptying a file fails
    Remove,   // at its time the log disappears (the next file opened or created is gone first)
    Read,     // from its time on, reading a file fails as on a bad sector
    Restore,  // from its time on, the disk works again
  };
  std::uint64_t At_Ns = 0;
  Kind What = Kind::Restore;
  friend bool operator==(const File_Fault&, const File_Fault&) = default;
};

// "append", "create", "remove", "read", "restore" (any case).
std::optional<File_Fault::Kind> Fault_Kind_Named(std::string_view Name);
std::string_view Fault_Name(File_Fault::Kind What);
// A time in seconds with three decimals, cut, not rounded ("12.345"), as a script line has it.
std::string Script_Time_Text(std::uint64_t Ns);
// The fault as a script line, "at 12.345 fault append".
std::string Fault_Line(const File_Fault& Fault);

// Faults placed at random over [0, Span_Ns], the same for the same seed on every machine: one
// to three faults, each at a whole millisecond; an append, create or read fault is followed by
// a restore, a remove is not. In order of time.
std::vector<File_Fault> Random_Faults(std::uint64_t Seed, std::uint64_t Span_Ns);

}  // namespace Sim
