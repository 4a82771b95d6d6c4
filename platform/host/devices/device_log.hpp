// The device log: where the messages of the sound libraries and the devices' own notes go
// instead of the terminal.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace Host {

// $XDG_STATE_HOME/somnilumina/devices.log, else ~/.local/state/somnilumina/devices.log; empty
// when neither can be made (the messages are then dropped).
std::string Device_Log_Path();

// The devices log never grows past this: a line that would take it past starts it afresh.
inline constexpr off_t Device_Log_Size_Limit = off_t{1} << 20;

// One line in the device log, "2024-05-01 22:00:03 [pid] source: text", from any thread. A block
// of lines that comes again just as before is written once and then counted ("the same 109
// lines again, 12 times").
void Log_Device_Line(std::string_view Source, std::string_view Text);

// Writes what the folding of repeated lines still holds; done at the process's exit too.
void Flush_Device_Log();

}  // namespace Host
