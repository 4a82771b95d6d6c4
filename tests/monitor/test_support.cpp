#include "tests/monitor/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>

namespace Monitor_Test {

std::string Format(const char* Pattern, ...) {
  char Buffer[512];
  va_list Args;
  va_start(Args, Pattern);
  const int Length = std::vsnprintf(Buffer, sizeof Buffer, Pattern, Args);
  va_end(Args);
  if (Length < 0) return {};
  return std::string(Buffer, static_cast<std::size_t>(Length));
}

Sim::Script Script_Of(std::string_view Text) {
  Sim::Parse_Result Parsed = Sim::Parse_Script(Text, "test script", "");
  EXPECT_TRUE(Parsed.Value.has_value()) << Parsed.Error;
  return Parsed.Value ? *Parsed.Value : Sim::Script{};
}

void Add_Line(Sim::Script& Script, std::uint64_t At_Ns, std::string_view Text) {
  constexpr Pc::Byte Enter = Pc::Code_Enter;
  Sim::Input_Event Event{At_Ns, {}};
  for (const char C : Text) Event.Bytes.push_back(static_cast<Pc::Byte>(C));
  Event.Bytes.push_back(Enter);
  Script.Input.push_back(std::move(Event));
}

Sim_Rig::Sim_Rig(Sim::Script Script, bool Fed_Sensor)
    : Pc(Options_For(std::move(Script), Fed_Sensor)) {}

Sim::Options Sim_Rig::Options_For(Sim::Script Script, bool Fed_Sensor) {
  Sim::Options Setup;
  Setup.Script = std::move(Script);
  Setup.Log_Dir = Dir.Path().string();
  Setup.Transcript = &Transcript;
  if (Fed_Sensor) {
    Setup.Sensor_Model = [this](std::uint64_t) -> Pc::Integer {
      ++Stick_Reads;
      if (Sensor.empty()) return 0;
      const Pc::Integer Value = Sensor.front();
      Sensor.pop_front();
      return Value;
    };
  }
  return Setup;
}

std::string Sim_Rig::Take_Transcript() {
  std::string Text = Transcript.str();
  Transcript.str({});
  return Text;
}

Monitor_Rig::Monitor_Rig(Sim::Script Script, bool Fed_Sensor)
    : Sim_Rig(std::move(Script), Fed_Sensor), Run(Machine()) {
  Run.Ticks.Install_Tick_Counters();
  Monitor::Set_Defaults(Run.Values);
  Monitor::Monitor_State& S = Run.State;
  S.Running = true;
  S.Mode = Monitor::Mode_Manual;
  S.Level_Counters.fill(0);
  S.Last_Reading = 255;
  S.Last_Logged_Level = 0;
  Run.Read_Clock();
}

}  // namespace Monitor_Test
