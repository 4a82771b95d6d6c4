// The Linux services behind the virtual PC, one factory per service. Host_Pc puts them together.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/pc.hpp"

namespace Host {

class Pass_Waiter;

// Console, keyboard and signals (console/).
// The console on the terminal (raw mode, PC scan codes for the function and cursor keys), or on
// a stdin that is not a terminal, read as a byte stream.
// Waiter: the machine's pass waiter, whose sleeps tell the key test whether input has come.
std::unique_ptr<Pc::Console> Make_Terminal_Console(Pass_Waiter* Waiter = nullptr);
// SIGINT, SIGTERM, SIGHUP and SIGQUIT become end requests (seen by the console and the delay);
// fatal signals restore the terminal and die by the same signal; Ctrl-Z leaves raw mode and fg
// re-enters it.
void Install_Signal_Handlers();
// True once SIGINT, SIGTERM, SIGHUP or SIGQUIT has come.
bool End_Requested();
// Puts the terminal back as it was found. Safe to call more than once.
void Restore_Terminal();
// Text for the screen (stdout) when the program leaves the terminal to the shell (Ctrl-Z, a
// fatal signal, a restore) and when it comes back to the foreground after Ctrl-Z: a console that
// changes more than the terminal's modes (a scroll region) undoes and redoes it here. Each text
// is cut to 63 bytes; empty texts write nothing.
void Set_Terminal_Texts(std::string_view On_Leave, std::string_view On_Return);

// Time (timing/).
// The timer tick on an absolute schedule; the vector-1Ch handler runs with interrupts off.
std::unique_ptr<Pc::Interrupts> Make_Tick_Interrupts();
std::unique_ptr<Pc::Clock> Make_Local_Clock();
// Sleeps to an absolute deadline; once an end request has come, a delay ends at once.
std::unique_ptr<Pc::Delay> Make_Sleep_Delay();

// Goggle devices (devices/): SDL2 joystick and audio, ppdev.
// Waiter: the sample clock sleeps in the machine's pass waiter.
std::unique_ptr<Pc::Bios_Joystick> Make_Sdl_Joystick(Pass_Waiter* Waiter = nullptr);
std::unique_ptr<Pc::Speaker> Make_Sdl_Speaker();
std::unique_ptr<Pc::Io_Ports> Make_Host_Ports();
// What the devices' end leaves for the program's last screen line (the LEDs may be lit, when
// the last LED byte could not reach the port), empty when nothing; taken once.
std::string Take_Device_End_Warning();

// Memory (devices/memory_bios.cpp): BIOS data area from the kernel's serial ports, the ROM window.
std::unique_ptr<Pc::Memory> Make_Host_Memory();

}  // namespace Host
