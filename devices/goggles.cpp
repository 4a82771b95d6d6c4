#include "devices/goggles.hpp"

namespace Devices {

namespace {
constexpr Pc::Word Joystick_Call = Pc::Joystick_Function << 8;
// AL bits 4 to 7 are buttons 1 to 4; the game port reads a held button as 0.
constexpr unsigned First_Button_Bit = 4;
}  // namespace

void Goggle_Interface::Read_Buttons(Button_State& Buttons) {
  Pc::Registers In;
  In.Ax = Joystick_Call;
  In.Dx = Pc::Joystick_Read_Switches;
  const Pc::Registers Out = Machine_.Joystick.Call(In);
  const Pc::Byte Al = Pc::Low_Byte(Out.Ax);
  for (unsigned I = 0; I < Buttons.Pressed.size(); ++I)
    Buttons.Pressed[I] = ((Al >> (First_Button_Bit + I)) & 1U) == 0;
}

void Goggle_Interface::Read_Stick(Stick_State& Stick) {
  Pc::Registers In;
  In.Ax = Joystick_Call;
  In.Dx = Pc::Joystick_Read_Axes;
  const Pc::Registers Out = Machine_.Joystick.Call(In);
  Stick.Axis[0] = static_cast<Pc::Integer>(Out.Ax);
  Stick.Axis[1] = static_cast<Pc::Integer>(Out.Bx);
  Stick.Axis[2] = static_cast<Pc::Integer>(Out.Cx);
  Stick.Axis[3] = static_cast<Pc::Integer>(Out.Dx);
}

void Goggle_Interface::Alarm_Tone_On() { Machine_.Speaker.Tone(Alarm_Frequency_); }

void Goggle_Interface::Alarm_Tone_Off() { Machine_.Speaker.Off(); }

void Goggle_Interface::Led_On() { Machine_.Ports.Out(Led_Port, Led_Lit); }

void Goggle_Interface::Led_Off() { Machine_.Ports.Out(Led_Port, Led_Dark); }

}  // namespace Devices
