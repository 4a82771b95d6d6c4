// The goggle interface: the button and the sensor on the game port, the LEDs on the parallel
// port's data register, the alarm on the speaker.
#pragma once

#include <array>

#include "platform/pc.hpp"

namespace Devices {

using Pc::Led_Port;
inline constexpr Pc::Byte Led_Lit = 0x01;
inline constexpr Pc::Byte Led_Dark = 0x00;

// Buttons 1 to 4 (index 0 to 3): A1, A2, B1, B2; true while held. Button 1 is the goggle button.
struct Button_State {
  std::array<bool, 4> Pressed{};
};

// Axes A-x, A-y, B-x, B-y as the BIOS counts them. A-x is the sensor.
struct Stick_State {
  std::array<Pc::Integer, 4> Axis{};
};

class Goggle_Interface {
 public:
  // The tone's pitch is read from Alarm_Frequency at each call of Alarm_Tone_On.
  Goggle_Interface(Pc::Machine& Machine, const Pc::Word& Alarm_Frequency)
      : Machine_(Machine), Alarm_Frequency_(Alarm_Frequency) {}

  void Read_Buttons(Button_State& Buttons);
  void Read_Stick(Stick_State& Stick);
  void Alarm_Tone_On();
  void Alarm_Tone_Off();
  void Led_On();
  void Led_Off();

 private:
  Pc::Machine& Machine_;
  const Pc::Word& Alarm_Frequency_;
};

}  // namespace Devices
