// The sim's script: start time, sensor, scripted keys, typed lines, the goggle button, faults of
// the disk and of the devices, the end.
#pragma once

#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "nightlog/log/recording_reader.hpp"
#include "platform/pc.hpp"
#include "platform/sim/device_faults.hpp"
#include "platform/sim/file_faults.hpp"

namespace Sim {

using Pc::Ns_Per_Second;

// The sensor from a time on: a steady value, two values taking turns one per sample, a list of
// values one per sample (then 0), or a recording's values one per sample (then 0), streamed
// from its file while the sim runs.
struct Sensor_Segment {
  enum class Kind { Steady, Alternate, Values, File };
  std::uint64_t From_Ns = 0;
  Kind Form = Kind::Steady;
  Pc::Integer First = 0;
  Pc::Integer Second = 0;
  std::vector<Pc::Integer> Values;
  // Values: when not empty, the values are read from here instead, without a copy: values that
  // their owner keeps unchanged while the machine runs (several machines may share them).
  std::span<const Pc::Integer> Borrowed_Values;
  std::string Path;         // File: the recording, checked when the script was read
  std::uint64_t Count = 0;  // File: the values it held then
  // File: the time of day of its first sample, from its "# start H:MM:SS.hh" comment (before
  // the first value), as the recorder writes it.
  std::optional<Pc::Clock_Time> Start;
  // File: how an EDF or BDF file's signal becomes counts (the text format has counts).
  Nightlog::Recording_Rules Rules;
  std::string Choice;  // File: EDF and BDF: the signal taken and its scale, said on stderr
};

// One scripted input: the bytes of a key (0 and a scan code for an extended key) or of a typed
// line with its Enter, arriving at a time.
struct Input_Event {
  std::uint64_t At_Ns = 0;
  std::vector<Pc::Byte> Bytes;
};

struct Button_Hold {
  std::uint64_t From_Ns = 0;
  std::uint64_t Until_Ns = 0;  // held while From <= t < Until
};

// The sleeper answers the speaker: whenever it starts to sound at t (from silence; a change of
// pitch is no new sounding) and still sounds at t + After, the goggle button is held from
// t + After for Hold.
struct Answer_Rule {
  std::uint64_t After_Ns = 0;
  std::uint64_t Hold_Ns = 0;
};

struct Script {
  Pc::Clock_Time Start{22, 0, 0, 0};
  bool Start_Given = false;  // the script has a start line
  std::uint32_t Rate = Pc::Sample_Rate_Hz;  // sensor samples per second
  std::vector<Sensor_Segment> Sensor;  // in order of time
  std::vector<Input_Event> Input;      // in order of time (stable for equal times)
  std::vector<Button_Hold> Button;
  std::vector<File_Fault> Faults;      // in order of time (stable for equal times)
  std::vector<Device_Fault> Device_Faults;  // in order of time (stable for equal times)
  std::optional<Answer_Rule> Answer;
  std::optional<std::uint64_t> End_Ns;  // the end request
  // The end request when the script names none: 24 hours after its latest time.
  std::uint64_t End_Request_Ns() const;
  // The latest time on an at or sensor line (0 for none).
  std::uint64_t Latest_Ns() const;
};

// Parses a script: the script, or "FILE:LINE: what is wrong", escaped for a terminal.
// File_Name is used in messages; sensor files are read relative to Base_Dir.
Base::Result<Script> Parse_Script(std::string_view Text, std::string_view File_Name,
                                  const std::string& Base_Dir);
Base::Result<Script> Load_Script(const std::string& Path);

// The faults a seed added to a script.
struct Seeded_Faults {
  std::vector<File_Fault> Files;
  std::vector<Device_Fault> Devices;
  // Both as script lines, in order of time (a file fault first at equal times).
  std::vector<std::string> Lines() const;
};

// Adds the faults of the seed for the chosen services to the script, over the time from 0 to
// its end request when it names one, else to its latest line's time; the end request stays
// where it was. The disk's faults are those that the seed gives alone (Random_Faults), whatever
// other services are chosen. Gives the faults added.
Seeded_Faults Add_Random_Faults(Script& Night, std::uint64_t Seed,
                                const Fault_Services& Services = {});

// A recording replayed from time 0 (--sensor-file): read through once to check it, then
// streamed. Its sensor segment, with the start its file gives, or "PATH:LINE: what is wrong",
// escaped for a terminal.
Base::Result<Sensor_Segment> Load_Recording(const std::string& Path,
                                            const Nightlog::Recording_Rules& Rules = {});

}  // namespace Sim
