// Placeholder: replaced by the SDL2 joystick and audio and the ppdev port.
#include "platform/host/host_services.hpp"

namespace Host {
namespace {
class No_Joystick final : public Pc::Bios_Joystick {
 public:
  Pc::Registers Call(Pc::Registers In) override {
    Pc::Registers Out = In;
    if (In.Dx == Pc::Joystick_Read_Switches) Out.Ax = 0xF0;
    else Out.Ax = Out.Bx = Out.Cx = Out.Dx = 0;
    return Out;
  }
};
class Silent_Speaker final : public Pc::Speaker {
 public:
  void Tone(Pc::Word) override {}
  void Off() override {}
};
class No_Ports final : public Pc::Io_Ports {
 public:
  Pc::Byte In(Pc::Word) override { return 0xFF; }
  void Out(Pc::Word, Pc::Byte) override {}
};
}  // namespace
std::unique_ptr<Pc::Bios_Joystick> Make_Sdl_Joystick() { return std::make_unique<No_Joystick>(); }
std::unique_ptr<Pc::Speaker> Make_Sdl_Speaker() { return std::make_unique<Silent_Speaker>(); }
std::unique_ptr<Pc::Io_Ports> Make_Host_Ports() { return std::make_unique<No_Ports>(); }
}  // namespace Host
