#include "platform/sim/device_faults.hpp"

#include <algorithm>
#include <cctype>

#include "platform/sim/file_faults.hpp"
#include "platform/sim/split_mix.hpp"

namespace Sim {

namespace {

constexpr std::uint64_t Ns_Per_Ms = 1'000'000ULL;
// The goggles, the sound and the port lose their device at most this many times a night.
constexpr std::uint64_t Most_Losses = 3;
// One loss in this many is never undone before the night ends.
constexpr std::uint64_t Kept_Lost_One_In = 4;

struct Named_Fault {
  std::string_view Service;
  std::string_view Change;
  std::string_view Name;
  Device_Fault::Kind What;
};
constexpr Named_Fault Fault_Names[] = {
    {"goggles", "unplug", "goggles unplug", Device_Fault::Kind::Goggles_Unplug},
    {"goggles", "plug", "goggles plug", Device_Fault::Kind::Goggles_Plug},
    {"sound", "lost", "sound lost", Device_Fault::Kind::Sound_Lost},
    {"sound", "back", "sound back", Device_Fault::Kind::Sound_Back},
    {"port", "taken", "port taken", Device_Fault::Kind::Port_Taken},
    {"port", "free", "port free", Device_Fault::Kind::Port_Free},
    {"terminal", "gone", "terminal gone", Device_Fault::Kind::Terminal_Gone},
};

struct Service_Changes {
  std::string_view Service;
  std::string_view Changes;
};
constexpr Service_Changes Changes_Of[] = {
    {"goggles", "unplug | plug"},
    {"sound", "lost | back"},
    {"port", "taken | free"},
    {"terminal", "gone"},
};

bool Same_Word(std::string_view Given, std::string_view Lower_Word) {
  return Given.size() == Lower_Word.size() &&
         std::equal(Given.begin(), Given.end(), Lower_Word.begin(), [](char A, char B) {
           return std::tolower(static_cast<unsigned char>(A)) == B;
         });
}

// Each service's sequence: the seed mixed with a salt of its own.
constexpr std::uint64_t Goggles_Salt = 0x676F67676C657331ULL;
constexpr std::uint64_t Sound_Salt = 0x736F756E64736E64ULL;
constexpr std::uint64_t Port_Salt = 0x706F72746C707431ULL;
constexpr std::uint64_t Terminal_Salt = 0x7465726D696E616CULL;

void Draw_Losses(std::uint64_t Seed, std::uint64_t Span_Ms, Device_Fault::Kind Lost,
                 Device_Fault::Kind Back, std::vector<Device_Fault>& Out) {
  Split_Mix Random(Seed);
  const std::uint64_t Count = Random.Below(Most_Losses + 1);
  for (std::uint64_t I = 0; I < Count; ++I) {
    const std::uint64_t At_Ms = Random.Below(Span_Ms + 1);
    Out.push_back({At_Ms * Ns_Per_Ms, Lost});
    const std::uint64_t Lasts_Ms = 1 + Random.Below(std::max<std::uint64_t>(Span_Ms / 4, 1));
    if (Random.Below(Kept_Lost_One_In) == 0) continue;
    Out.push_back({std::min(At_Ms + Lasts_Ms, Span_Ms) * Ns_Per_Ms, Back});
  }
}

}  // namespace

std::string_view Device_Fault_Name(Device_Fault::Kind What) {
  for (const auto& Entry : Fault_Names)
    if (Entry.What == What) return Entry.Name;
  return "?";
}

std::optional<Device_Fault::Kind> Device_Fault_Named(std::string_view Service,
                                                     std::string_view Change) {
  for (const auto& Entry : Fault_Names)
    if (Same_Word(Service, Entry.Service) && Same_Word(Change, Entry.Change)) return Entry.What;
  return std::nullopt;
}

std::string_view Device_Fault_Changes(std::string_view Service) {
  for (const auto& Entry : Changes_Of)
    if (Same_Word(Service, Entry.Service)) return Entry.Changes;
  return {};
}

std::string Device_Fault_Line(const Device_Fault& Fault) {
  return "at " + Script_Time_Text(Fault.At_Ns) + " " + std::string(Device_Fault_Name(Fault.What));
}

Base::Result<Fault_Services> Parse_Fault_Services(std::string_view List) {
  Fault_Services Chosen{false, false, false, false, false};
  if (List.empty()) return Base::Failure{"no service named (files, goggles, sound, port, terminal)"};
  while (true) {
    const std::size_t Comma = List.find(',');
    const std::string_view Word = List.substr(0, Comma);
    bool* Flag = nullptr;
    if (Same_Word(Word, "files")) Flag = &Chosen.Files;
    else if (Same_Word(Word, "goggles")) Flag = &Chosen.Goggles;
    else if (Same_Word(Word, "sound")) Flag = &Chosen.Sound;
    else if (Same_Word(Word, "port")) Flag = &Chosen.Port;
    else if (Same_Word(Word, "terminal")) Flag = &Chosen.Terminal;
    if (Flag == nullptr)
      return Base::Failure{"unknown service '" + std::string(Word) +
                           "' (files, goggles, sound, port, terminal)"};
    if (*Flag) return Base::Failure{"'" + std::string(Word) + "' is named twice"};
    *Flag = true;
    if (Comma == std::string_view::npos) break;
    List.remove_prefix(Comma + 1);
  }
  return Chosen;
}

std::vector<Device_Fault> Random_Device_Faults(std::uint64_t Seed, std::uint64_t Span_Ns,
                                               const Fault_Services& Services) {
  const std::uint64_t Span_Ms = std::max<std::uint64_t>(Span_Ns / Ns_Per_Ms, 1);
  std::vector<Device_Fault> Faults;
  if (Services.Goggles)
    Draw_Losses(Seed ^ Goggles_Salt, Span_Ms, Device_Fault::Kind::Goggles_Unplug,
                Device_Fault::Kind::Goggles_Plug, Faults);
  if (Services.Sound)
    Draw_Losses(Seed ^ Sound_Salt, Span_Ms, Device_Fault::Kind::Sound_Lost,
                Device_Fault::Kind::Sound_Back, Faults);
  if (Services.Port)
    Draw_Losses(Seed ^ Port_Salt, Span_Ms, Device_Fault::Kind::Port_Taken,
                Device_Fault::Kind::Port_Free, Faults);
  if (Services.Terminal) {
    Split_Mix Random(Seed ^ Terminal_Salt);
    Faults.push_back({Random.Below(Span_Ms + 1) * Ns_Per_Ms, Device_Fault::Kind::Terminal_Gone});
  }
  std::stable_sort(Faults.begin(), Faults.end(),
                   [](const Device_Fault& A, const Device_Fault& B) { return A.At_Ns < B.At_Ns; });
  return Faults;
}

}  // namespace Sim
