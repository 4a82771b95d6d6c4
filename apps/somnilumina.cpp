// The monitor on this PC: the terminal, the goggles on the joystick and parallel ports, the
// sound card. It reads no command line, environment or configuration.
#include "monitor/context.hpp"
#include "platform/host/host_pc.hpp"

int main() {
  Host::Host_Pc Machine;
  const int Exit_Code = Monitor::Somnilumina_Main(Machine.Machine());
  Machine.Shut_Down();
  return Exit_Code;
}
