/*
 * Sits between the unit under test and the simulated PC: port, vector and BIOS calls go on to the
 * sim, and those that touch the hardware add a Step to one shared list. The free functions build
 * the same Steps for expected lists, and the recorders use them too, so both sides compare field
 * by field. The stream operator prints a Step when a comparison fails.
 */
#include "tests/serial/serial_rig.hpp"

#include <cstdlib>
#include <iostream>
#include <utility>

namespace Serial_Test {

std::ostream& operator<<(std::ostream& Out, const Step& S) {
  const auto Flags = Out.flags();
  Out << std::hex << std::uppercase;
  switch (S.What) {
    case Step::Kind::In:
      // The cast to unsigned makes the byte print as a number; a Pc::Byte streamed as it is could
      // come out as a character.
      Out << "In " << S.Port << "h = " << unsigned{S.Value} << 'h';
      break;
    case Step::Kind::Out:
      Out << "Out " << S.Port << "h <- " << unsigned{S.Value} << 'h';
      break;
    case Step::Kind::Vector:
      Out << "Set_Vector " << S.Port << "h (" << reinterpret_cast<const void*>(S.Handler.Entry)
          << ", " << S.Handler.Data << ')';
      break;
    case Step::Kind::Bios:
      Out << "Int 14h AX=" << S.Registers.Ax << " BX=" << S.Registers.Bx
          << " CX=" << S.Registers.Cx << " DX=" << S.Registers.Dx
          << (S.Registers.Carry ? " CF" : "");
      break;
  }
  // Back to the caller's number format before the tick, which would otherwise print in hex: tick
  // 16 as 10.
  Out.flags(Flags);
  Out << (S.Interrupts_On ? ", interrupts on" : ", interrupts off") << ", tick " << S.Tick;
  return Out;
}

Step In(Pc::Word Port, Pc::Byte Value, bool Interrupts_On, std::uint64_t Tick) {
  Step S;
  S.What = Step::Kind::In;
  S.Port = Port;
  S.Value = Value;
  S.Interrupts_On = Interrupts_On;
  S.Tick = Tick;
  return S;
}

Step Out(Pc::Word Port, Pc::Byte Value, bool Interrupts_On, std::uint64_t Tick) {
  Step S = In(Port, Value, Interrupts_On, Tick);
  S.What = Step::Kind::Out;
  return S;
}

Step Vector_Set(Pc::Byte Number, Pc::Vector Handler, std::uint64_t Tick) {
  Step S;
  S.What = Step::Kind::Vector;
  S.Port = Number;
  S.Handler = Handler;
  S.Tick = Tick;
  return S;
}

Step Bios_Call(Pc::Word Ax, Pc::Word Cx, Pc::Word Dx, std::uint64_t Tick) {
  Step S;
  S.What = Step::Kind::Bios;
  S.Registers.Ax = Ax;
  S.Registers.Cx = Cx;
  S.Registers.Dx = Dx;
  S.Tick = Tick;
  return S;
}

Pc::Byte Recording_Ports::In(Pc::Word Port) {
  // The sim's port is read even when a script replaces the value, so any effect of the read still
  // happens.
  Pc::Byte Value = Simulated_.Machine().Ports.In(Port);
  if (const auto Found = Scripts_.find(Port); Found != Scripts_.end()) {
    auto& Port_Script = Found->second;
    // Counted before the comparison, so reads number from 1: with Ready_From 3, reads 1 and 2 give
    // Not_Ready and read 3 gives Ready.
    ++Port_Script.Reads;
    const auto& Status = Port_Script.Status;
    const bool Ready = Status.Ready_From && Port_Script.Reads >= *Status.Ready_From;
    Value = Ready ? Status.Ready : Status.Not_Ready;
  }
  Steps_.push_back(Serial_Test::In(Port, Value, Simulated_.Interrupts_Enabled(),
                                   Simulated_.Ticks_Delivered()));
  return Value;
}

void Recording_Ports::Out(Pc::Word Port, Pc::Byte Value) {
  // Recorded before the write is passed on, so the step holds the interrupt state and tick from
  // before its effects.
  Steps_.push_back(Serial_Test::Out(Port, Value, Simulated_.Interrupts_Enabled(),
                                    Simulated_.Ticks_Delivered()));
  Simulated_.Machine().Ports.Out(Port, Value);
}

Pc::Vector Recording_Interrupts::Get_Vector(Pc::Byte Number) {
  return Simulated_.Machine().Interrupts.Get_Vector(Number);
}

void Recording_Interrupts::Set_Vector(Pc::Byte Number, Pc::Vector Handler) {
  Step S = Serial_Test::Vector_Set(Number, Handler, Simulated_.Ticks_Delivered());
  S.Interrupts_On = Simulated_.Interrupts_Enabled();
  Steps_.push_back(S);
  Simulated_.Machine().Interrupts.Set_Vector(Number, Handler);
}

// Not a step of its own; it shows only as Interrupts_On in later steps.
void Recording_Interrupts::Disable() { Simulated_.Machine().Interrupts.Disable(); }
void Recording_Interrupts::Enable() { Simulated_.Machine().Interrupts.Enable(); }
void Recording_Interrupts::Wait_For_Interrupt() {
  Simulated_.Machine().Interrupts.Wait_For_Interrupt();
}

Pc::Registers Recording_Serial_Bios::Call(Pc::Registers In) {
  Step S = Serial_Test::Bios_Call(In.Ax, In.Cx, In.Dx, Simulated_.Ticks_Delivered());
  // Brings in BX and carry, which Bios_Call does not take but the comparison checks.
  S.Registers = In;
  S.Interrupts_On = Simulated_.Interrupts_Enabled();
  Steps_.push_back(S);
  return Simulated_.Machine().Serial_Bios.Call(In);
}

void Guarded_Exit_Chain::Halt(int Exit_Code) {
  if (!Halt_Allowed_) {
    std::cerr << "unexpected Halt(" << Exit_Code << ")" << std::endl;
    std::abort();
  }
  Run();
  // Must come before std::exit, which does not destroy local objects, such as a rig inside a test
  // body.
  Simulated_.Finish();
  std::exit(Exit_Code);
}

// Members are built in declaration order, so the recorders and Exit exist before Machine takes
// them, and Machine before Ticks and Line.
Serial_Rig::Serial_Rig(Sim::Options Setup)
    : Simulated(std::move(Setup)),
      Machine{Simulated.Machine().Console, Simulated.Machine().Clock, Simulated.Machine().Delay,
              Simulated.Machine().Files,   Interrupts,                 Simulated.Machine().Joystick,
              Simulated.Machine().Speaker, Ports,                      Simulated.Machine().Memory,
              Serial_Bios,                 Exit} {}

}  // namespace Serial_Test
