// Services that do nothing, for a machine that needs only some real parts: the hardware check
// program (the goggle devices alone) and tests of one host service at a time.
#pragma once

#include "platform/pc.hpp"

namespace Host {

// A console that shows nothing and never has a key: a wait or a read ends at once, as at the
// end of the input, and no end is requested.
class Inert_Console final : public Pc::Console {
 public:
  void Init() override {}
  void Clear() override {}
  void Write(std::string_view) override {}
  void End_Line() override {}
  Pc::Key_Test Test_Key() override { return Pc::Key_Test::None; }
  Pc::Key_Test Wait_Key() override { return Pc::Key_Test::Ended; }
  Pc::Key_Result Read_Key() override { return {true, 0}; }
  Pc::Line_Result Read_Line() override { return {true, {}}; }
  bool End_Requested() override { return false; }
};

class Inert_Clock final : public Pc::Clock {
 public:
  Pc::Clock_Time Time_Of_Day() override { return {}; }
};

class Inert_Delay final : public Pc::Delay {
 public:
  void Wait_Milliseconds(Pc::Word) override {}
};

class Inert_Files final : public Pc::Files {
 public:
  Pc::File_Handle Open_Existing(std::string_view) override { return {}; }
  Pc::File_Handle Create(std::string_view) override { return {}; }
  std::uint64_t Size(Pc::File_Handle) override { return 0; }
  void Seek(Pc::File_Handle, std::uint64_t) override {}
  std::size_t Read(Pc::File_Handle, std::span<Pc::Byte>) override { return 0; }
  void Write(Pc::File_Handle, std::span<const Pc::Byte>) override {}
  void Truncate(Pc::File_Handle) override {}
  void Close(Pc::File_Handle& File) override { File = {}; }
  Pc::Word Io_Result() override { return 0; }
};

class Inert_Interrupts final : public Pc::Interrupts {
 public:
  Pc::Vector Get_Vector(Pc::Byte) override { return {}; }
  void Set_Vector(Pc::Byte, Pc::Vector) override {}
  void Disable() override {}
  void Enable() override {}
  void Wait_For_Interrupt() override {}
};

class Inert_Memory final : public Pc::Memory {
 public:
  Pc::Byte Read_Byte(Pc::Word, Pc::Word) override { return 0; }
};

// A BIOS service that hands the registers back unchanged.
class Inert_Bios final : public Pc::Bios_Joystick, public Pc::Bios_Serial {
 public:
  Pc::Registers Call(Pc::Registers In) override { return In; }
};

class Inert_Speaker final : public Pc::Speaker {
 public:
  void Tone(Pc::Word) override {}
  void Off() override {}
};

// No hardware behind any port: writes are dropped, reads give FFh.
class Inert_Ports final : public Pc::Io_Ports {
 public:
  static constexpr Pc::Byte No_Hardware = 0xFF;
  Pc::Byte In(Pc::Word) override { return No_Hardware; }
  void Out(Pc::Word, Pc::Byte) override {}
};

}  // namespace Host
