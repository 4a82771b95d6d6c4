#include "platform/sim/file_faults.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

#include "platform/pc.hpp"
#include "platform/sim/split_mix.hpp"

namespace Sim {

namespace {

constexpr std::uint64_t Ns_Per_Ms = 1'000'000ULL;

struct Named_Kind {
  std::string_view Name;
  File_Fault::Kind What;
};
constexpr Named_Kind Kind_Names[] = {
    {"append", File_Fault::Kind::Append},
    {"create", File_Fault::Kind::Create},
    {"remove", File_Fault::Kind::Remove},
    {"read", File_Fault::Kind::Read},
    {"restore", File_Fault::Kind::Restore},
};

}  // namespace

std::optional<File_Fault::Kind> Fault_Kind_Named(std::string_view Name) {
  for (const auto& Entry : Kind_Names) {
    if (Entry.Name.size() != Name.size()) continue;
    if (std::equal(Name.begin(), Name.end(), Entry.Name.begin(), [](char A, char B) {
          return std::tolower(static_cast<unsigned char>(A)) == B;
        }))
      return Entry.What;
  }
  return std::nullopt;
}

std::string_view Fault_Name(File_Fault::Kind What) {
  for (const auto& Entry : Kind_Names)
    if (Entry.What == What) return Entry.Name;
  return "?";
}

std::string Script_Time_Text(std::uint64_t Ns) {
  char Time[48];
  std::snprintf(Time, sizeof Time, "%llu.%03llu",
                static_cast<unsigned long long>(Ns / Pc::Ns_Per_Second),
                static_cast<unsigned long long>(Ns % Pc::Ns_Per_Second / Ns_Per_Ms));
  return Time;
}

std::string Fault_Line(const File_Fault& Fault) {
  return "at " + Script_Time_Text(Fault.At_Ns) + " fault " + std::string(Fault_Name(Fault.What));
}

std::vector<File_Fault> Random_Faults(std::uint64_t Seed, std::uint64_t Span_Ns) {
  Split_Mix Random(Seed);
  const std::uint64_t Span_Ms = std::max<std::uint64_t>(Span_Ns / Ns_Per_Ms, 1);
  std::vector<File_Fault> Faults;
  const std::uint64_t Count = 1 + Random.Below(3);
  for (std::uint64_t I = 0; I < Count; ++I) {
    constexpr File_Fault::Kind Kinds[] = {File_Fault::Kind::Append, File_Fault::Kind::Create,
                                          File_Fault::Kind::Remove, File_Fault::Kind::Read};
    const File_Fault::Kind What = Kinds[Random.Below(std::size(Kinds))];
    const std::uint64_t At_Ms = Random.Below(Span_Ms + 1);
    Faults.push_back({At_Ms * Ns_Per_Ms, What});
    if (What == File_Fault::Kind::Remove) continue;
    const std::uint64_t Lasts_Ms = 1 + Random.Below(std::max<std::uint64_t>(Span_Ms / 4, 1));
    Faults.push_back({std::min(At_Ms + Lasts_Ms, Span_Ms) * Ns_Per_Ms, File_Fault::Kind::Restore});
  }
  std::stable_sort(Faults.begin(), Faults.end(),
                   [](const File_Fault& A, const File_Fault& B) { return A.At_Ns < B.At_Ns; });
  return Faults;
}

}  // namespace Sim
