// The serial line unit on the simulated PC: port discovery from the BIOS data area, the ROM
// signature, the end of a run, and (with the open-port state set by the test) the sends and
// closes that this program itself never reaches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "tests/serial/serial_rig.hpp"

namespace {

using Serial::Port_Entry;
using Serial::Port_Table_Entries;
using Serial_Test::Bios_Call;
using Serial_Test::In;
using Serial_Test::Out;
using Serial_Test::Serial_Rig;
using Serial_Test::Status_Script;
using Serial_Test::Step;
using Serial_Test::Vector_Set;
using ::testing::ElementsAreArray;

constexpr Pc::Word Bda = 0x0040;
constexpr Pc::Word Equipment = 0x0010;
constexpr Pc::Word Rom = 0xF000;
constexpr const char* Signature = "GENERAL/One";

constexpr Pc::Word Com1 = 0x3F8;
constexpr Pc::Word Com2 = 0x2F8;
constexpr Pc::Word Com3 = 0x3E8;
constexpr Pc::Word Com4 = 0x2E8;
constexpr Pc::Word Pic_Mask = 0x21;

Pc::Word Count_Bits(unsigned Count) { return static_cast<Pc::Word>(Count << 9); }

Pc::Word Port_Bit(unsigned Number) { return static_cast<Pc::Word>(1U << Number); }

void Put_Rom_Text(Sim::Sim_Pc& Simulated, Pc::Word Offset, const std::string& Text) {
  for (std::size_t K = 0; K < Text.size(); ++K) {
    Simulated.Set_Memory_Byte(Rom, static_cast<Pc::Word>(Offset + K),
                              static_cast<Pc::Byte>(Text[K]));
  }
}

std::size_t Count_Steps(const std::vector<Step>& Steps, Step::Kind What, Pc::Word Port) {
  std::size_t Count = 0;
  for (const auto& S : Steps) {
    if (S.What == What && S.Port == Port) ++Count;
  }
  return Count;
}

// An exit procedure standing for whatever headed the chain before the unit linked itself in.
struct Chain_Witness {
  int Calls = 0;
  static void Entry(void* Self) { ++static_cast<Chain_Witness*>(Self)->Calls; }
  Pc::Exit_Procedure Procedure() { return {&Chain_Witness::Entry, this}; }
};

void Said_On_Stderr(void*) { std::cerr << "[the exit chain ran]" << std::endl; }

// ---------------------------------------------------------------------------------------------
// Start-up: the port table from the BIOS data area

struct Start_Case {
  const char* Name;
  Pc::Word Equipment_Word;
  std::vector<Pc::Word> Bios_Words;  // the words from 0040:0000h on
  bool Signature;
  Port_Table_Entries Table;
  Pc::Word Available;
  Pc::Byte Mode;
};

std::ostream& operator<<(std::ostream& Out_Stream, const Start_Case& Case) {
  return Out_Stream << Case.Name;
}

class Start_Table : public ::testing::TestWithParam<Start_Case> {};

TEST_P(Start_Table, Fills_The_Table_The_Port_Set_And_The_Mode) {
  const Start_Case& Case = GetParam();
  Serial_Rig Rig;
  Rig.Simulated.Set_Memory_Word(Bda, Equipment, Case.Equipment_Word);
  for (std::size_t K = 0; K < Case.Bios_Words.size(); ++K) {
    Rig.Simulated.Set_Memory_Word(Bda, static_cast<Pc::Word>(2 * K), Case.Bios_Words[K]);
  }
  if (Case.Signature) Put_Rom_Text(Rig.Simulated, 0x2400, Signature);

  Rig.Line.Start_Serial_Line();

  EXPECT_EQ(Rig.Line.Port_Table(), Case.Table);
  EXPECT_EQ(Rig.Line.Available_Ports(), Case.Available);
  EXPECT_EQ(Rig.Line.Line_Mode(), Case.Mode);
  EXPECT_FALSE(Rig.Line.Open_Port().Port_Open);
  // Start-up only reads memory.
  EXPECT_THAT(Rig.Steps, ::testing::IsEmpty());
  EXPECT_THAT(Rig.Simulated.Port_Log(), ::testing::IsEmpty());
  EXPECT_THAT(Rig.Simulated.Vector_Log(), ::testing::IsEmpty());
  EXPECT_THAT(Rig.Simulated.Serial_Bios_Log(), ::testing::IsEmpty());
}

const std::vector<Pc::Word> Seven_Bases = {Com1, Com2, Com3, Com4, 0x378, 0x278, 0x3BC};

INSTANTIATE_TEST_SUITE_P(
    Serial_Line, Start_Table,
    ::testing::Values(
        // The list is there but the count is 0: nothing is taken from it.
        Start_Case{"no_port", 0x0000, {Com1, Com2}, false, {}, 0, Serial::Line_Uart},
        // The other equipment bits do not count.
        Start_Case{"two_ports",
                   static_cast<Pc::Word>(0xF1FF | Count_Bits(2)),
                   {Com1, Com2, Com3},
                   false,
                   {Port_Entry{Com1, 4}, Port_Entry{Com2, 3}},
                   static_cast<Pc::Word>(Port_Bit(1) | Port_Bit(2)),
                   Serial::Line_Uart},
        Start_Case{"two_ports_and_the_signature",
                   Count_Bits(2),
                   {Com1, Com2},
                   true,
                   {Port_Entry{Com1, 4}, Port_Entry{Com2, 3}, Port_Entry{}, Port_Entry{Com2, 3}},
                   static_cast<Pc::Word>(Port_Bit(1) | Port_Bit(2) | Port_Bit(3)),
                   Serial::Line_General_One},
        // Entry 3 is overwritten by entry 1; entry 2 keeps its own port.
        Start_Case{"four_ports_and_the_signature",
                   Count_Bits(4),
                   {Com1, Com2, Com3, Com4},
                   true,
                   {Port_Entry{Com1, 4}, Port_Entry{Com2, 3}, Port_Entry{Com3, 4},
                    Port_Entry{Com2, 3}},
                   static_cast<Pc::Word>(Port_Bit(1) | Port_Bit(2) | Port_Bit(3) | Port_Bit(4)),
                   Serial::Line_General_One},
        // Entry 1 was never filled, so entry 3 gets its zeros.
        Start_Case{"one_port_and_the_signature",
                   Count_Bits(1),
                   {Com1, Com2, Com3, Com4},
                   true,
                   {Port_Entry{Com1, 4}},
                   static_cast<Pc::Word>(Port_Bit(1) | Port_Bit(3)),
                   Serial::Line_General_One},
        Start_Case{"no_port_and_the_signature", 0x0000, {}, true, {}, Port_Bit(3),
                   Serial::Line_General_One},
        // A count above 4 reads on into the parallel port bases; entry 7 is never reached.
        Start_Case{"five_ports",
                   Count_Bits(5),
                   Seven_Bases,
                   false,
                   {Port_Entry{Com1, 4}, Port_Entry{Com2, 3}, Port_Entry{Com3, 4},
                    Port_Entry{Com4, 3}, Port_Entry{0x378, 4}},
                   0x003E,
                   Serial::Line_Uart},
        Start_Case{"seven_ports",
                   Count_Bits(7),
                   {Com1, Com2, Com3, Com4, 0x378, 0x278, 0x3BC, 0x1234},
                   false,
                   {Port_Entry{Com1, 4}, Port_Entry{Com2, 3}, Port_Entry{Com3, 4},
                    Port_Entry{Com4, 3}, Port_Entry{0x378, 4}, Port_Entry{0x278, 3},
                    Port_Entry{0x3BC, 4}, Port_Entry{}},
                   0x00FE,
                   Serial::Line_Uart},
        Start_Case{"seven_ports_and_the_signature",
                   Count_Bits(7),
                   Seven_Bases,
                   true,
                   {Port_Entry{Com1, 4}, Port_Entry{Com2, 3}, Port_Entry{Com3, 4},
                    Port_Entry{Com2, 3}, Port_Entry{0x378, 4}, Port_Entry{0x278, 3},
                    Port_Entry{0x3BC, 4}, Port_Entry{}},
                   0x00FE,
                   Serial::Line_General_One},
        // The line is the high byte plus 1 as an 8-bit value, whatever the base.
        Start_Case{"odd_bases",
                   Count_Bits(3),
                   {0x0000, 0xFF00, 0x12FF},
                   false,
                   {Port_Entry{0x0000, 1}, Port_Entry{0xFF00, 0}, Port_Entry{0x12FF, 0x13}},
                   0x000E,
                   Serial::Line_Uart}),
    [](const ::testing::TestParamInfo<Start_Case>& Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------------------------
// Start-up: the ROM signature

struct Rom_Case {
  const char* Name;
  Pc::Word Offset;
  std::string Text;
  bool Found;
};

std::ostream& operator<<(std::ostream& Out_Stream, const Rom_Case& Case) {
  return Out_Stream << Case.Name;
}

class Rom_Signature : public ::testing::TestWithParam<Rom_Case> {};

TEST_P(Rom_Signature, Sets_The_Line_Mode_And_Port_3) {
  const Rom_Case& Case = GetParam();
  Serial_Rig Rig;
  Put_Rom_Text(Rig.Simulated, Case.Offset, Case.Text);
  Rig.Line.Start_Serial_Line();
  EXPECT_EQ(Rig.Line.Line_Mode(), Case.Found ? Serial::Line_General_One : Serial::Line_Uart);
  EXPECT_EQ(Rig.Line.Available_Ports(), Case.Found ? Port_Bit(3) : Pc::Word{0});
}

INSTANTIATE_TEST_SUITE_P(
    Serial_Line, Rom_Signature,
    ::testing::Values(
        Rom_Case{"at_the_first_candidate", 0x2000, Signature, true},
        Rom_Case{"inside_the_window", 0x2555, Signature, true},
        // The last candidate: the match runs 10 bytes past the window.
        Rom_Case{"at_the_last_candidate", 0x27FF, Signature, true},
        Rom_Case{"one_past_the_last_candidate", 0x2800, Signature, false},
        Rom_Case{"one_before_the_window", 0x1FFF, Signature, false},
        Rom_Case{"only_the_first_10_bytes", 0x2000, "GENERAL/On", false},
        Rom_Case{"the_first_10_bytes_at_the_last_candidate", 0x27FF, "GENERAL/On", false},
        Rom_Case{"in_other_case", 0x2000, "General/One", false},
        Rom_Case{"one_byte_wrong_at_the_end", 0x2000, "GENERAL/Onf", false},
        // A partial match must not hide a full one that starts inside it.
        Rom_Case{"after_a_partial_match", 0x2100, "GENERAL/GENERAL/One", true},
        Rom_Case{"after_a_shifted_partial_match", 0x2100, "GGENERAL/One", true},
        Rom_Case{"nothing_there", 0x2000, "", false}),
    [](const ::testing::TestParamInfo<Rom_Case>& Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------------------------
// The end of a run and the exit chain

TEST(Serial_Line_End, With_No_Port_Open_Touches_Nothing_And_Passes_The_Chain_On) {
  Serial_Rig Rig;
  Rig.Simulated.Set_Memory_Word(Bda, Equipment, Count_Bits(2));
  Rig.Simulated.Set_Memory_Word(Bda, 0, Com1);
  Rig.Simulated.Set_Memory_Word(Bda, 2, Com2);
  Rig.Simulated.Set_Port_Input(Pic_Mask, 0xB8);
  Chain_Witness Before;
  Rig.Machine.Exit.Set_Head(Before.Procedure());

  Rig.Line.Start_Serial_Line();
  EXPECT_NE(Rig.Machine.Exit.Head(), Before.Procedure());
  Rig.Machine.Exit.Run();

  EXPECT_EQ(Before.Calls, 1);
  EXPECT_THAT(Rig.Steps, ::testing::IsEmpty());
  EXPECT_THAT(Rig.Simulated.Port_Log(), ::testing::IsEmpty());
  EXPECT_THAT(Rig.Simulated.Vector_Log(), ::testing::IsEmpty());
  EXPECT_THAT(Rig.Simulated.Serial_Bios_Log(), ::testing::IsEmpty());
  EXPECT_TRUE(Rig.Simulated.Interrupts_Enabled());
}

TEST(Serial_Line_End, Start_Up_Forgets_An_Open_Port_So_The_End_Closes_Nothing) {
  Serial_Rig Rig;
  Rig.Line.Set_Open_Port({true, Com1, 4, {}, 0, 1});
  Rig.Line.Start_Serial_Line();
  EXPECT_FALSE(Rig.Line.Open_Port().Port_Open);
  Rig.Machine.Exit.Run();
  EXPECT_THAT(Rig.Steps, ::testing::IsEmpty());
}

// The program's own order: the tick counters first, then the unit; the chain then closes the
// port while the counters still run, and gives the tick vector back last.
TEST(Serial_Line_End, Closes_An_Open_Port_While_The_Tick_Counters_Are_Installed) {
  Serial_Rig Rig;
  Chain_Witness Before;
  Rig.Machine.Exit.Set_Head(Before.Procedure());
  const Pc::Vector Old_Tick = Rig.Machine.Interrupts.Get_Vector(Pc::User_Timer_Tick);
  Rig.Ticks.Install_Tick_Counters();
  Rig.Line.Start_Serial_Line();
  Rig.Steps.clear();

  const Pc::Vector Saved{nullptr, &Rig};
  Rig.Line.Set_Line_Mode(Serial::Line_General_One);
  Rig.Line.Set_Open_Port({true, Com2, 3, Saved, 1, 0});
  Rig.Machine.Exit.Run();

  EXPECT_THAT(Rig.Steps, ElementsAreArray({
                             In(Pic_Mask, 0xFF, false),
                             Out(Pic_Mask, 0xFF, false),
                             Out(Com2 + 1, 0x10),
                             Bios_Call(0x8100, 0x0000, 0x0001, 2),
                             Vector_Set(0x0B, Saved, 2),
                             Vector_Set(Pc::User_Timer_Tick, Old_Tick, 2),
                         }));
  EXPECT_FALSE(Rig.Ticks.Installed());
  EXPECT_EQ(Before.Calls, 1);
}

// ---------------------------------------------------------------------------------------------
// Sending, with the open-port state set by the test

class Serial_Line_Send : public ::testing::Test {
 protected:
  void Open(Pc::Byte Mode, Pc::Word Base) {
    Rig.Line.Set_Line_Mode(Mode);
    Rig.Line.Set_Open_Port({true, Base, 4, {}, 0, 0});
  }
  Serial_Rig Rig;
};

// How long each poll of a UART send waits, and that the byte goes out in any case.
struct Uart_Case {
  const char* Name;
  std::optional<std::uint32_t> Cts_From;    // the modem status read that first shows CTS
  std::optional<std::uint32_t> Empty_From;  // the line status read that first shows "empty"
  std::size_t Modem_Status_Reads;
  std::size_t Line_Status_Reads;
};

std::ostream& operator<<(std::ostream& Out_Stream, const Uart_Case& Case) {
  return Out_Stream << Case.Name;
}

class Uart_Polls : public ::testing::TestWithParam<Uart_Case> {};

TEST_P(Uart_Polls, Poll_Modem_Status_Then_Line_Status_And_Write_The_Byte) {
  const Uart_Case& Case = GetParam();
  Serial_Rig Rig;
  Rig.Line.Set_Line_Mode(Serial::Line_Uart);
  Rig.Line.Set_Open_Port({true, Com1, 4, {}, 0, 0});
  // Every other bit set while not ready: only CTS, and only "holding register empty", count.
  Rig.Ports.Script(Com1 + 6, Status_Script{0xEF, 0x10, Case.Cts_From});
  Rig.Ports.Script(Com1 + 5, Status_Script{0xDF, 0x20, Case.Empty_From});

  Rig.Line.Send_Byte('Q');

  std::vector<Step> Expected = {Out(Com1 + 4, 0x0B)};
  for (std::size_t K = 1; K <= Case.Modem_Status_Reads; ++K) {
    Expected.push_back(In(Com1 + 6, K == Case.Cts_From ? 0x10 : 0xEF));
  }
  for (std::size_t K = 1; K <= Case.Line_Status_Reads; ++K) {
    Expected.push_back(In(Com1 + 5, K == Case.Empty_From ? 0x20 : 0xDF));
  }
  Expected.push_back(Out(Com1, 'Q', false));
  EXPECT_EQ(Rig.Steps, Expected);
  EXPECT_TRUE(Rig.Simulated.Interrupts_Enabled());
}

INSTANTIATE_TEST_SUITE_P(
    Serial_Line, Uart_Polls,
    ::testing::Values(Uart_Case{"both_ready_at_once", 1, 1, 1, 1},
                      Uart_Case{"cts_never_comes", std::nullopt, 1, 32767, 0},
                      Uart_Case{"cts_on_the_last_read", 32767, 1, 32767, 1},
                      Uart_Case{"cts_one_read_too_late", 32768, 1, 32767, 0},
                      Uart_Case{"cts_late_then_empty_late", 100, 7, 100, 7},
                      Uart_Case{"holding_register_never_empties", 3, std::nullopt, 3, 32767},
                      Uart_Case{"empty_on_the_last_read", 1, 32767, 1, 32767}),
    [](const ::testing::TestParamInfo<Uart_Case>& Info) { return std::string(Info.param.Name); });

struct General_One_Case {
  const char* Name;
  Pc::Byte Not_Ready;
  std::optional<std::uint32_t> Ready_From;
  std::size_t Status_Reads;
  bool Sent;
};

std::ostream& operator<<(std::ostream& Out_Stream, const General_One_Case& Case) {
  return Out_Stream << Case.Name;
}

class General_One_Polls : public ::testing::TestWithParam<General_One_Case> {};

TEST_P(General_One_Polls, Send_Between_37h_And_36h_Or_Drop_The_Byte) {
  const General_One_Case& Case = GetParam();
  Serial_Rig Rig;
  Rig.Line.Set_Line_Mode(Serial::Line_General_One);
  Rig.Line.Set_Open_Port({true, Com2, 3, {}, 0, 0});
  Rig.Ports.Script(Com2 + 1, Status_Script{Case.Not_Ready, 0x81, Case.Ready_From});

  Rig.Line.Send_Byte(0xE9);

  std::vector<Step> Expected;
  for (std::size_t K = 1; K <= Case.Status_Reads; ++K) {
    Expected.push_back(In(Com2 + 1, K == Case.Ready_From ? 0x81 : Case.Not_Ready));
  }
  if (Case.Sent) {
    Expected.push_back(Out(Com2 + 1, 0x37, false));
    Expected.push_back(Out(Com2, 0xE9, false));
    Expected.push_back(Out(Com2 + 1, 0x36, false));
  }
  EXPECT_EQ(Rig.Steps, Expected);
  EXPECT_TRUE(Rig.Simulated.Interrupts_Enabled());
}

INSTANTIATE_TEST_SUITE_P(
    Serial_Line, General_One_Polls,
    ::testing::Values(General_One_Case{"ready_at_once", 0x00, 1, 1, true},
                      General_One_Case{"ready_on_the_last_read", 0x00, 32767, 32767, true},
                      General_One_Case{"bit_7_alone_runs_out", 0x80, std::nullopt, 32767, false},
                      General_One_Case{"bit_0_alone_runs_out", 0x01, std::nullopt, 32767, false},
                      General_One_Case{"all_but_the_two_bits_runs_out", 0x7E, std::nullopt, 32767,
                                       false},
                      General_One_Case{"ready_one_read_too_late", 0x80, 32768, 32767, false}),
    [](const ::testing::TestParamInfo<General_One_Case>& Info) {
      return std::string(Info.param.Name);
    });

TEST_F(Serial_Line_Send, Turns_Interrupts_Back_On_Even_When_They_Were_Off) {
  for (const Pc::Byte Mode : {Serial::Line_Uart, Serial::Line_General_One}) {
    Open(Mode, Com1);
    Rig.Machine.Interrupts.Disable();
    ASSERT_FALSE(Rig.Simulated.Interrupts_Enabled());
    Rig.Line.Send_Byte('x');
    EXPECT_TRUE(Rig.Simulated.Interrupts_Enabled()) << "line mode " << unsigned{Mode};
  }
}

TEST_F(Serial_Line_Send, A_Line_Mode_Beyond_Error_Sends_Nothing) {
  for (const Pc::Byte Mode : {Pc::Byte{3}, Pc::Byte{0xFF}}) {
    Open(Mode, Com1);
    Rig.Line.Send_Byte('x');
    Rig.Line.Send_String("abc");
  }
  EXPECT_THAT(Rig.Steps, ::testing::IsEmpty());
}

TEST_F(Serial_Line_Send, An_Empty_String_Sends_Nothing) {
  for (const Pc::Byte Mode : {Serial::Line_Uart, Serial::Line_General_One}) {
    Open(Mode, Com1);
    Rig.Line.Send_String("");
  }
  EXPECT_THAT(Rig.Steps, ::testing::IsEmpty());
}

std::vector<Pc::Byte> Bytes_Written_To(const std::vector<Step>& Steps, Pc::Word Port) {
  std::vector<Pc::Byte> Bytes;
  for (const auto& S : Steps) {
    if (S.What == Step::Kind::Out && S.Port == Port) Bytes.push_back(S.Value);
  }
  return Bytes;
}

TEST_F(Serial_Line_Send, A_String_Goes_Out_First_To_Last_Byte_By_Byte) {
  Open(Serial::Line_General_One, Com2);
  Rig.Line.Send_String("AT\xE9");
  EXPECT_THAT(Rig.Steps,
              ElementsAreArray({In(Com2 + 1, 0xFF), Out(Com2 + 1, 0x37, false),
                                Out(Com2, 'A', false), Out(Com2 + 1, 0x36, false),
                                In(Com2 + 1, 0xFF), Out(Com2 + 1, 0x37, false),
                                Out(Com2, 'T', false), Out(Com2 + 1, 0x36, false),
                                In(Com2 + 1, 0xFF), Out(Com2 + 1, 0x37, false),
                                Out(Com2, 0xE9, false), Out(Com2 + 1, 0x36, false)}));
}

TEST_F(Serial_Line_Send, A_String_Sends_At_Most_255_Characters) {
  Open(Serial::Line_Uart, Com1);
  std::string Long_Text;
  for (int K = 0; K < 300; ++K) Long_Text.push_back(static_cast<char>('a' + K % 26));
  Rig.Line.Send_String(Long_Text);
  const std::vector<Pc::Byte> Sent = Bytes_Written_To(Rig.Steps, Com1);
  EXPECT_EQ(Sent, std::vector<Pc::Byte>(Long_Text.begin(), Long_Text.begin() + 255));
  EXPECT_EQ(Count_Steps(Rig.Steps, Step::Kind::Out, Com1 + 4), 255U);
}

// ---------------------------------------------------------------------------------------------
// Closing, with the open-port state set by the test

TEST(Serial_Line_Close, With_No_Port_Open_Does_Nothing_In_Any_Line_Mode) {
  for (const Pc::Byte Mode : {Serial::Line_Uart, Serial::Line_General_One, Serial::Line_Error,
                              Pc::Byte{7}}) {
    Serial_Rig Rig;
    Rig.Ticks.Install_Tick_Counters();
    Rig.Steps.clear();
    Rig.Line.Set_Line_Mode(Mode);
    Rig.Line.Set_Open_Port({false, Com1, 4, {nullptr, &Rig}, 2, -1});
    Rig.Line.Close_Port();
    EXPECT_THAT(Rig.Steps, ::testing::IsEmpty()) << "line mode " << unsigned{Mode};
    EXPECT_EQ(Rig.Simulated.Ticks_Delivered(), 0U);
  }
}

struct Uart_Close_Case {
  const char* Name;
  Pc::Byte Irq;
  std::int8_t Modem_Flag;
  Pc::Byte Mask_Before;
  Pc::Byte Mask_After;
  Pc::Byte Vector;
};

std::ostream& operator<<(std::ostream& Out_Stream, const Uart_Close_Case& Case) {
  return Out_Stream << Case.Name;
}

class Uart_Close : public ::testing::TestWithParam<Uart_Close_Case> {};

TEST_P(Uart_Close, Masks_The_Line_Clears_The_Uart_And_Gives_The_Vector_Back) {
  const Uart_Close_Case& Case = GetParam();
  Serial_Rig Rig;
  Rig.Ticks.Install_Tick_Counters();
  Rig.Steps.clear();
  Rig.Simulated.Set_Port_Input(Pic_Mask, Case.Mask_Before);
  const Pc::Vector Saved{nullptr, &Rig};
  Rig.Line.Set_Line_Mode(Serial::Line_Uart);
  Rig.Line.Set_Open_Port({true, Com3, Case.Irq, Saved, 2, Case.Modem_Flag});

  Rig.Line.Close_Port();

  EXPECT_THAT(Rig.Steps, ElementsAreArray({
                             In(Pic_Mask, Case.Mask_Before, false),
                             Out(Pic_Mask, Case.Mask_After, false),
                             Out(Com3 + 1, 0x00),
                             Out(Com3 + 4, 0x00),
                             Vector_Set(Case.Vector, Saved),
                         }));
  EXPECT_FALSE(Rig.Line.Open_Port().Port_Open);
  EXPECT_EQ(Rig.Simulated.Ticks_Delivered(), 0U);
  EXPECT_TRUE(Rig.Simulated.Interrupts_Enabled());

  // Closed now: a second close does nothing.
  Rig.Steps.clear();
  Rig.Line.Close_Port();
  EXPECT_THAT(Rig.Steps, ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Serial_Line, Uart_Close,
    ::testing::Values(Uart_Close_Case{"line_4", 4, 0, 0xA5, 0xB5, 0x0C},
                      Uart_Close_Case{"line_4_with_the_modem_flag", 4, 1, 0xA5, 0xB5, 0x0C},
                      Uart_Close_Case{"line_3_with_a_negative_flag", 3, -1, 0x00, 0x08, 0x0B},
                      Uart_Close_Case{"line_0", 0, 0, 0xF0, 0xF1, 0x08},
                      Uart_Close_Case{"line_7", 7, 0, 0x00, 0x80, 0x0F},
                      Uart_Close_Case{"line_already_masked", 4, 0, 0x10, 0x10, 0x0C},
                      // No bit of the master's mask for line 8 and above.
                      Uart_Close_Case{"line_8", 8, 0, 0x5A, 0x5A, 0x10},
                      Uart_Close_Case{"line_15", 15, 0, 0x00, 0x00, 0x17}),
    [](const ::testing::TestParamInfo<Uart_Close_Case>& Info) {
      return std::string(Info.param.Name);
    });

class General_One_Close : public ::testing::Test {
 protected:
  void SetUp() override {
    Rig.Ticks.Install_Tick_Counters();
    Rig.Steps.clear();
    Rig.Simulated.Set_Port_Input(Pic_Mask, 0x00);
    Rig.Line.Set_Line_Mode(Serial::Line_General_One);
  }
  Serial_Rig Rig;
  const Pc::Vector Saved{nullptr, &Rig};
};

TEST_F(General_One_Close, Without_The_Modem_Flag_Writes_10h_Waits_2_Ticks_And_Calls_The_Bios) {
  Rig.Line.Set_Open_Port({true, Com2, 3, Saved, 1, 0});
  Rig.Line.Close_Port();
  EXPECT_THAT(Rig.Steps, ElementsAreArray({
                             In(Pic_Mask, 0x00, false),
                             Out(Pic_Mask, 0x08, false),
                             Out(Com2 + 1, 0x10, true, 0),
                             Bios_Call(0x8100, 0x0000, 0x0001, 2),
                             Vector_Set(0x0B, Saved, 2),
                         }));
  EXPECT_FALSE(Rig.Line.Open_Port().Port_Open);
  EXPECT_EQ(Rig.Simulated.Ticks_Delivered(), 2U);
}

// "+++" a second after the mask, "ATH" a second later, 12h 6 ticks after that, the BIOS call
// 2 ticks later: 44 ticks from a start on a tick.
std::vector<Step> Hang_Up_Steps(Pc::Word Base, Pc::Byte Bios_Number, Pc::Word Cx,
                                const Pc::Vector& Saved) {
  std::vector<Step> Steps = {In(Pic_Mask, 0x00, false), Out(Pic_Mask, 0x08, false)};
  const auto Send = [&](Pc::Byte Character, std::uint64_t Tick) {
    Steps.push_back(In(static_cast<Pc::Word>(Base + 1), 0xFF, true, Tick));
    Steps.push_back(Out(static_cast<Pc::Word>(Base + 1), 0x37, false, Tick));
    Steps.push_back(Out(Base, Character, false, Tick));
    Steps.push_back(Out(static_cast<Pc::Word>(Base + 1), 0x36, false, Tick));
  };
  for (const char Character : std::string("+++")) Send(static_cast<Pc::Byte>(Character), 18);
  for (const char Character : std::string("ATH")) Send(static_cast<Pc::Byte>(Character), 36);
  Steps.push_back(Out(static_cast<Pc::Word>(Base + 1), 0x12, true, 42));
  Steps.push_back(Bios_Call(0x8100, Cx, Bios_Number, 44));
  Steps.push_back(Vector_Set(0x0B, Saved, 44));
  return Steps;
}

TEST_F(General_One_Close, With_The_Modem_Flag_Hangs_The_Modem_Up_First) {
  Rig.Line.Set_Open_Port({true, Com2, 3, Saved, 1, 1});
  Rig.Line.Close_Port();
  EXPECT_THAT(Rig.Steps, ElementsAreArray(Hang_Up_Steps(Com2, 1, 0x0001, Saved)));
  EXPECT_EQ(Rig.Simulated.Ticks_Delivered(), 44U);
  EXPECT_FALSE(Rig.Line.Open_Port().Port_Open);
}

// The flag goes to CX sign-extended, the BIOS port number to DX zero-extended.
TEST_F(General_One_Close, Extends_A_Negative_Flag_With_Its_Sign_And_The_Port_With_Zeros) {
  Rig.Line.Set_Open_Port({true, Com2, 3, Saved, 0xF2, -128});
  Rig.Line.Close_Port();
  EXPECT_THAT(Rig.Steps, ElementsAreArray(Hang_Up_Steps(Com2, 0xF2, 0xFF80, Saved)));
  ASSERT_EQ(Rig.Simulated.Serial_Bios_Log().size(), 1U);
  const Pc::Registers Raised = Rig.Simulated.Serial_Bios_Log().front();
  EXPECT_EQ(Raised.Ax, 0x8100);
  EXPECT_EQ(Raised.Bx, 0x0000);
  EXPECT_EQ(Raised.Cx, 0xFF80);
  EXPECT_EQ(Raised.Dx, 0x00F2);
}

TEST_F(General_One_Close, A_Hang_Up_Whose_Port_Is_Never_Ready_Drops_The_Bytes_But_Closes) {
  Rig.Ports.Script(Com2 + 1, Status_Script{0x80, 0x81, std::nullopt});
  Rig.Line.Set_Open_Port({true, Com2, 3, Saved, 1, 1});
  Rig.Line.Close_Port();
  EXPECT_TRUE(Bytes_Written_To(Rig.Steps, Com2).empty());
  EXPECT_EQ(Count_Steps(Rig.Steps, Step::Kind::In, Com2 + 1), 6U * 32767U);
  EXPECT_EQ(Rig.Steps.back(), Vector_Set(0x0B, Saved, 44));
  EXPECT_EQ(Rig.Simulated.Serial_Bios_Log().size(), 1U);
}

TEST(Serial_Line_Close, A_Line_Mode_Beyond_Error_Masks_And_Gives_The_Vector_Back_Only) {
  Serial_Rig Rig;
  Rig.Simulated.Set_Port_Input(Pic_Mask, 0x01);
  const Pc::Vector Saved{nullptr, &Rig};
  Rig.Line.Set_Line_Mode(3);
  Rig.Line.Set_Open_Port({true, Com1, 4, Saved, 0, 1});
  Rig.Line.Close_Port();
  EXPECT_THAT(Rig.Steps, ElementsAreArray({In(Pic_Mask, 0x01, false), Out(Pic_Mask, 0x11, false),
                                           Vector_Set(0x0C, Saved)}));
  EXPECT_FALSE(Rig.Line.Open_Port().Port_Open);
}

// ---------------------------------------------------------------------------------------------
// Line_Error: the message on the console, then the end through the exit chain with code 0. A
// death test runs in a child, so the transcript goes to stderr where the test can see it. (A
// Halt outside these tests aborts the test: see Guarded_Exit_Chain.)

Sim::Options Transcript_On_Stderr() {
  Sim::Options Setup;
  Setup.Transcript = &std::cerr;
  return Setup;
}

TEST(Serial_Line_Error_Death_Test, Send_Byte_Reports_And_Ends_With_Code_0) {
  Serial_Rig Rig(Transcript_On_Stderr());
  Rig.Machine.Exit.Set_Head({&Said_On_Stderr, nullptr});
  Rig.Exit.Allow_Halt();
  Rig.Line.Set_Line_Mode(Serial::Line_Error);
  Rig.Line.Set_Open_Port({true, Com1, 4, {}, 0, 0});
  EXPECT_EXIT(Rig.Line.Send_Byte('x'), ::testing::ExitedWithCode(0),
              ::testing::StrEq("*** Async Error ***\r\n[the exit chain ran]\n"));
}

TEST(Serial_Line_Error_Death_Test, Send_String_Reports_At_Its_First_Byte) {
  Serial_Rig Rig(Transcript_On_Stderr());
  Rig.Exit.Allow_Halt();
  Rig.Line.Set_Line_Mode(Serial::Line_Error);
  EXPECT_EXIT(Rig.Line.Send_String("ATH"), ::testing::ExitedWithCode(0),
              ::testing::StrEq("*** Async Error ***\r\n"));
}

TEST(Serial_Line_Error_Death_Test, Close_Port_Masks_The_Line_Then_Reports_And_Ends_With_Code_0) {
  Sim::Options Setup = Transcript_On_Stderr();
  Setup.Devices = &std::cerr;
  Serial_Rig Rig(std::move(Setup));
  Rig.Machine.Exit.Set_Head({&Said_On_Stderr, nullptr});
  Rig.Simulated.Set_Port_Input(Pic_Mask, 0x00);
  Rig.Exit.Allow_Halt();
  Rig.Line.Set_Line_Mode(Serial::Line_Error);
  Rig.Line.Set_Open_Port({true, Com1, 4, {}, 0, 0});
  EXPECT_EXIT(Rig.Line.Close_Port(), ::testing::ExitedWithCode(0),
              ::testing::StrEq("0.000 port 21 10\n*** Async Error ***\r\n[the exit chain ran]\n"));
}

}  // namespace
