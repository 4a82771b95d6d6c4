// A simulated PC for the serial line unit, with a record of what the unit does to the machine:
// every port access, vector set and BIOS serial call in one ordered list, each with the
// interrupt state and the number of timer ticks delivered at that moment. Status registers can
// be scripted to show their ready value from a given read on.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

#include "devices/tick_counters.hpp"
#include "platform/pc.hpp"
#include "platform/sim/sim_pc.hpp"
#include "serial/serial_line.hpp"

namespace Serial_Test {

struct Step {
  enum class Kind { In, Out, Vector, Bios };
  Kind What = Kind::In;
  Pc::Word Port = 0;          // In, Out; the vector number for Vector
  Pc::Byte Value = 0;         // In, Out
  bool Interrupts_On = true;  // at the access
  std::uint64_t Tick = 0;     // ticks delivered by then
  Pc::Vector Handler{};       // Vector
  Pc::Registers Registers{};  // Bios: what the unit raised the call with

  friend bool operator==(const Step& A, const Step& B) {
    return A.What == B.What && A.Port == B.Port && A.Value == B.Value &&
           A.Interrupts_On == B.Interrupts_On && A.Tick == B.Tick && A.Handler == B.Handler &&
           A.Registers.Ax == B.Registers.Ax && A.Registers.Bx == B.Registers.Bx &&
           A.Registers.Cx == B.Registers.Cx && A.Registers.Dx == B.Registers.Dx &&
           A.Registers.Carry == B.Registers.Carry;
  }
};

std::ostream& operator<<(std::ostream& Out, const Step& S);

// Expected steps, written the way the unit's code reads.
Step In(Pc::Word Port, Pc::Byte Value, bool Interrupts_On = true, std::uint64_t Tick = 0);
Step Out(Pc::Word Port, Pc::Byte Value, bool Interrupts_On = true, std::uint64_t Tick = 0);
Step Vector_Set(Pc::Byte Number, Pc::Vector Handler, std::uint64_t Tick = 0);
Step Bios_Call(Pc::Word Ax, Pc::Word Cx, Pc::Word Dx, std::uint64_t Tick = 0);

// A status register that reads Not_Ready until its Ready_From-th read (counting from 1), and
// Ready from then on; without Ready_From it never gets ready.
struct Status_Script {
  Pc::Byte Not_Ready = 0;
  Pc::Byte Ready = 0xFF;
  std::optional<std::uint32_t> Ready_From;
};

class Recording_Ports final : public Pc::Io_Ports {
 public:
  Recording_Ports(Sim::Sim_Pc& Simulated, std::vector<Step>& Steps)
      : Simulated_(Simulated), Steps_(Steps) {}
  Pc::Byte In(Pc::Word Port) override;
  void Out(Pc::Word Port, Pc::Byte Value) override;
  void Script(Pc::Word Port, Status_Script Status) { Scripts_[Port] = {Status, 0}; }

 private:
  struct Scripted {
    Status_Script Status;
    std::uint32_t Reads = 0;
  };
  Sim::Sim_Pc& Simulated_;
  std::vector<Step>& Steps_;
  std::map<Pc::Word, Scripted> Scripts_;
};

class Recording_Interrupts final : public Pc::Interrupts {
 public:
  Recording_Interrupts(Sim::Sim_Pc& Simulated, std::vector<Step>& Steps)
      : Simulated_(Simulated), Steps_(Steps) {}
  Pc::Vector Get_Vector(Pc::Byte Number) override;
  void Set_Vector(Pc::Byte Number, Pc::Vector Handler) override;
  void Disable() override;
  void Enable() override;
  void Wait_For_Interrupt() override;

 private:
  Sim::Sim_Pc& Simulated_;
  std::vector<Step>& Steps_;
};

class Recording_Serial_Bios final : public Pc::Bios_Serial {
 public:
  Recording_Serial_Bios(Sim::Sim_Pc& Simulated, std::vector<Step>& Steps)
      : Simulated_(Simulated), Steps_(Steps) {}
  Pc::Registers Call(Pc::Registers In) override;

 private:
  Sim::Sim_Pc& Simulated_;
  std::vector<Step>& Steps_;
};

// The exit chain of the rig. The sim's own Halt would end a test's process with code 0, which
// reads as a pass; here a Halt that a test did not ask for aborts instead. A death test that
// expects the end allows it: then Halt does what the machine's does (runs the chain, finishes
// the sim's outputs, exits with the code).
class Guarded_Exit_Chain final : public Pc::Exit_Chain {
 public:
  explicit Guarded_Exit_Chain(Sim::Sim_Pc& Simulated) : Simulated_(Simulated) {}
  void Allow_Halt() { Halt_Allowed_ = true; }
  [[noreturn]] void Halt(int Exit_Code) override;

 private:
  Sim::Sim_Pc& Simulated_;
  bool Halt_Allowed_ = false;
};

// The sim with the recording services in front of its own (which still log and answer), the
// tick counters and the unit.
struct Serial_Rig {
  explicit Serial_Rig(Sim::Options Setup = {});

  Sim::Sim_Pc Simulated;
  std::vector<Step> Steps;
  Recording_Ports Ports{Simulated, Steps};
  Recording_Interrupts Interrupts{Simulated, Steps};
  Recording_Serial_Bios Serial_Bios{Simulated, Steps};
  Guarded_Exit_Chain Exit{Simulated};
  Pc::Machine Machine;
  Devices::Tick_Counters Ticks{Machine};
  Serial::Serial_Line Line{Machine, Ticks};
};

}  // namespace Serial_Test
