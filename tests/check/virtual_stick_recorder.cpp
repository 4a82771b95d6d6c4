// somnilumina-check --record on a virtual joystick, for the program tests on a machine without
// goggles: attaches an SDL virtual joystick to this process, then runs the recorder exactly as
// somnilumina-check --record FILE does.
//
// usage: virtual_stick_recorder [--record] FILE (the same words as somnilumina-check's)
#include <cstdio>
#include <string>

#include "base/escaped_text.hpp"
#include "checker/check_session.hpp"
#include "platform/host/devices/joystick.hpp"
#include "tests/host/devices/test_support.hpp"

int main(int Argc, char** Argv) {
  const bool Worded = Argc == 3 && std::string(Argv[1]) == "--record";
  if (Argc != 2 && !Worded) {
    std::fprintf(stderr, "usage: virtual_stick_recorder [--record] FILE\n");
    return 2;
  }
  Device_Test::Use_Test_Sdl_Environment();
  // Holds the joystick subsystem up while the stick is attached and the recorder runs.
  Host::Sdl_Joystick Keep_Up(Host::Stick_Pace::Unpaced);
  Device_Test::Virtual_Stick Goggles(2, 1);
  if (!Goggles.Attached()) {
    std::fprintf(stderr, "virtual_stick_recorder: no virtual joystick could be attached\n");
    return 77;
  }
  Goggles.Set_Axis(0, 1000);
  // Its failure as the program says it.
  const Base::Status Recorded = Checker::Run_Record(Argv[Worded ? 2 : 1]);
  if (Recorded.Ok()) return Base::Exit_Ok;
  std::fprintf(stderr, "somnilumina-check: %s\n", Base::Escaped(Recorded.Error()).c_str());
  return Recorded.Code();
}
