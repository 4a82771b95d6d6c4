// Faults of the sim's devices on purpose: the goggles unplugged and plugged in again, the sound
// card lost and back, the parallel port taken by another program and free again, the terminal
// hung up. From a script's "at T goggles unplug" lines, or drawn at random from a seed beside the
// disk's faults, so that a failing night can be replayed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace Sim {

struct Device_Fault {
  enum class Kind {
    Goggles_Unplug,  // the joystick is gone: every axis reads 0, every button released
    Goggles_Plug,    // the joystick is back
    Sound_Lost,      // the sound card is gone: a tone asked for is not heard
    Sound_Back,      // the sound card is back: a tone asked for sounds again
    Port_Taken,      // another program holds the parallel port: LED writes do not reach it
    Port_Free,       // the port is free: taken up again at the next retry of the claim
    Terminal_Gone,   // the terminal hangs up: an end request, as a hang-up signal on the host
  };
  std::uint64_t At_Ns = 0;
  Kind What = Kind::Goggles_Unplug;
  friend bool operator==(const Device_Fault&, const Device_Fault&) = default;
};

// The fault as the script and the devices file name it: "goggles unplug", "sound lost", ...
std::string_view Device_Fault_Name(Device_Fault::Kind What);
// The fault that a script line's service and change name ("goggles", "unplug"; any case).
std::optional<Device_Fault::Kind> Device_Fault_Named(std::string_view Service,
                                                     std::string_view Change);
// The words each service takes in a script: "unplug | plug" for "goggles"; empty for a word
// that is no service.
std::string_view Device_Fault_Changes(std::string_view Service);
// The fault as a script line, "at 12.345 goggles unplug".
std::string Device_Fault_Line(const Device_Fault& Fault);

// The services whose faults a seed draws. By default every one but the terminal, whose fault
// ends the night.
struct Fault_Services {
  bool Files = true;
  bool Goggles = true;
  bool Sound = true;
  bool Port = true;
  bool Terminal = false;
  friend bool operator==(const Fault_Services&, const Fault_Services&) = default;
};
// "files,goggles,sound,port,terminal" or any of them, comma-separated, each once at most; or
// what is wrong with the list.
Base::Result<Fault_Services> Parse_Fault_Services(std::string_view List);

// Device faults placed at random over [0, Span_Ns] for the chosen services (files are
// Random_Faults' business), the same for the same seed on every machine, each service drawn
// from a sequence of its own so that choosing another service changes nothing of this one's:
// for the goggles, the sound and the port up to three losses each, at whole milliseconds, most
// of them followed by their return after 1 ms to a quarter of the span; for the terminal one
// hang-up. In order of time.
std::vector<Device_Fault> Random_Device_Faults(std::uint64_t Seed, std::uint64_t Span_Ns,
                                               const Fault_Services& Services);

}  // namespace Sim
