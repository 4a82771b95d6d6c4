// The serial line unit: finds the PC's serial ports at start-up, recognises the GENERAL/One
// machine by a text in its system ROM, sends bytes on an open port and closes it again (with a
// modem hang-up on that machine).
//
// Two kinds of port hardware are driven: 8250-family UARTs, and the port of the machine whose
// system ROM carries "GENERAL/One". Start-up calls Start_Serial_Line right after the tick
// counters are installed; the exit chain then runs Shutdown_Serial_Line before it removes them,
// so the waits of a close always have the timer tick.
//
// Nothing in this program opens a port: at the end the shutdown step finds none open and
// touches no port, vector or interrupt mask. The paths of an open port are still complete, and
// a test reaches them through Set_Open_Port and Set_Line_Mode.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "devices/tick_counters.hpp"
#include "platform/pc.hpp"

namespace Serial {

// ---------------------------------------------------------------------------------------------
// The BIOS data area and the system ROM

inline constexpr Pc::Word Bios_Data_Segment = 0x0040;
inline constexpr Pc::Word Serial_Base_List_Offset = 0x0000;  // one word per port, 2 bytes apart
inline constexpr Pc::Word Equipment_Word_Offset = 0x0010;
inline constexpr Pc::Word Equipment_Serial_Count_Mask = 0x0E00;  // bits 9 to 11
inline constexpr unsigned Equipment_Serial_Count_Shift = 9;

inline constexpr Pc::Word Rom_Segment = 0xF000;
inline constexpr Pc::Word Rom_Window_First = 0x2000;  // the candidate starts of the signature
inline constexpr Pc::Word Rom_Window_Last = 0x27FF;
// Exactly as the ROM has it: no length byte, no terminator.
inline constexpr std::string_view Rom_Signature = "GENERAL/One";

// ---------------------------------------------------------------------------------------------
// 8250-family UART registers (offsets from the port's base) and bits

inline constexpr Pc::Word Uart_Transmit_Holding = 0;
inline constexpr Pc::Word Uart_Interrupt_Enable = 1;
inline constexpr Pc::Word Uart_Modem_Control = 4;
inline constexpr Pc::Word Uart_Line_Status = 5;
inline constexpr Pc::Word Uart_Modem_Status = 6;

inline constexpr Pc::Byte Modem_Control_Dtr = 0x01;
inline constexpr Pc::Byte Modem_Control_Rts = 0x02;
inline constexpr Pc::Byte Modem_Control_Out2 = 0x08;
inline constexpr Pc::Byte Modem_Control_Send =
    Modem_Control_Dtr | Modem_Control_Rts | Modem_Control_Out2;  // 0Bh, before every byte
inline constexpr Pc::Byte Modem_Status_Cts = 0x10;
inline constexpr Pc::Byte Line_Status_Holding_Empty = 0x20;
inline constexpr Pc::Byte Uart_All_Off = 0x00;

// ---------------------------------------------------------------------------------------------
// The GENERAL/One port: a data register at the base and a control/status register after it

inline constexpr Pc::Word General_One_Data = 0;
inline constexpr Pc::Word General_One_Control = 1;
inline constexpr Pc::Byte General_One_Ready = 0x81;         // status bits 0 and 7 together
inline constexpr Pc::Byte General_One_Before_Byte = 0x37;
inline constexpr Pc::Byte General_One_After_Byte = 0x36;
inline constexpr Pc::Byte General_One_Close = 0x10;         // a close without the modem
inline constexpr Pc::Byte General_One_Close_Hang_Up = 0x12; // a close after the hang-up

// ---------------------------------------------------------------------------------------------
// The interrupt controller, the interrupt vectors of the IRQ lines, the BIOS serial service

inline constexpr Pc::Word Pic_Master_Mask_Port = 0x21;
inline constexpr Pc::Byte Pic_Master_Lines = 8;        // lines 0 to 7
inline constexpr Pc::Byte Irq_Vector_Base = 0x08;      // line 0 is vector 08h
inline constexpr Pc::Byte Bios_Serial_Function = 0x81; // AH of the close call (AL 0)

// ---------------------------------------------------------------------------------------------
// Sending

// A status poll reads at most this many times, with no delay between reads.
inline constexpr Pc::Integer Poll_Limit = 0x7FFF;
inline constexpr std::size_t Max_String_Length = 255;

// The modem hang-up of a GENERAL/One close.
inline constexpr Pc::Word Hang_Up_Guard_Seconds = 1;
inline constexpr Pc::Byte Hang_Up_Escape_Character = '+';
inline constexpr int Hang_Up_Escape_Count = 3;
inline constexpr std::string_view Hang_Up_Command = "ATH";  // no carriage return after it
inline constexpr Pc::Word Hang_Up_Settle_Ticks = 6;
inline constexpr Pc::Word Close_Settle_Ticks = 2;

inline constexpr std::string_view Async_Error_Message = "*** Async Error ***";

// ---------------------------------------------------------------------------------------------
// The unit's data

struct Port_Entry {
  Pc::Word Base = 0;  // I/O address of the port's first register
  Pc::Byte Irq = 0;   // interrupt request line
  friend bool operator==(const Port_Entry&, const Port_Entry&) = default;
};

inline constexpr std::size_t Port_Table_Size = 8;
using Port_Table_Entries = std::array<Port_Entry, Port_Table_Size>;

// Line_Mode: how Send_Byte and Close_Port drive the port. Any other value does nothing there.
inline constexpr Pc::Byte Line_Uart = 0;
inline constexpr Pc::Byte Line_General_One = 1;
inline constexpr Pc::Byte Line_Error = 2;  // both report "*** Async Error ***" and end

// The open port. All false or 0 for the whole of a run of this program.
struct Open_Port_State {
  bool Port_Open = false;
  Pc::Word Port_Base = 0;
  Pc::Byte Port_Irq = 0;         // 0 to 7 on the master interrupt controller
  Pc::Vector Saved_Irq_Vector{}; // what the vector of Port_Irq gets back at the close
  Pc::Byte Port_Bios_Number = 0; // the port's number for the BIOS serial service
  std::int8_t Modem_Flag = 0;    // not 0: hang the modem up at the close
};

class Serial_Line {
 public:
  Serial_Line(Pc::Machine& Machine, Devices::Tick_Counters& Ticks)
      : Machine_(Machine), Ticks_(Ticks) {}
  Serial_Line(const Serial_Line&) = delete;
  Serial_Line& operator=(const Serial_Line&) = delete;

  // Links Shutdown_Serial_Line into the exit chain, fills Port_Table and Available_Ports from the
  // BIOS data area and sets Line_Mode by the ROM signature. Reads memory only.
  void Start_Serial_Line();

  // Sends one byte on the open port in the way of Line_Mode.
  void Send_Byte(Pc::Byte Character);
  // Send_Byte for each of the first 255 characters, first to last.
  void Send_String(std::string Text);
  // Closes the open port; nothing at all when none is open.
  void Close_Port();

  // The state, for tests and diagnostics. Available_Ports: bit p stands for port number p.
  const Port_Table_Entries& Port_Table() const { return Port_Table_; }
  Pc::Word Available_Ports() const { return Available_Ports_; }
  Pc::Byte Line_Mode() const { return Line_Mode_; }
  const Open_Port_State& Open_Port() const { return Open_Port_; }

  // For tests only: this program never opens a port nor picks a line mode by itself. These put
  // the unit in the state an open port would leave, so that its sends and closes can be driven.
  void Set_Open_Port(const Open_Port_State& State) { Open_Port_ = State; }
  void Set_Line_Mode(Pc::Byte Mode) { Line_Mode_ = Mode; }

 private:
  bool Find_Rom_Signature();
  void Uart_Send(Pc::Byte Character);
  void General_One_Send(Pc::Byte Character);
  void Bios_Serial_Call(Pc::Byte Port, std::int8_t Flag);
  // Reads Port until its value has all of Mask's bits set, at most Poll_Limit times. True when
  // the bits were seen.
  bool Poll_Status(Pc::Word Port, Pc::Byte Mask);
  // Reports the error on the console and ends the program with exit code 0 (does not return).
  [[noreturn]] void Async_Error();
  Pc::Word Register(Pc::Word Offset) const;

  static void Shutdown_Serial_Line(void* Self);

  Pc::Machine& Machine_;
  Devices::Tick_Counters& Ticks_;
  Port_Table_Entries Port_Table_{};
  Pc::Word Available_Ports_ = 0;
  Pc::Byte Line_Mode_ = Line_Uart;
  Open_Port_State Open_Port_{};
  Pc::Exit_Procedure Saved_Exit_{};
};

}  // namespace Serial
