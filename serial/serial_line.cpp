#include "serial/serial_line.hpp"

#include <cstdlib>

namespace Serial {

void Serial_Line::Start_Serial_Line() {
  Saved_Exit_ = Machine_.Exit.Head();
  Machine_.Exit.Set_Head({&Serial_Line::Shutdown_Serial_Line, this});

  Open_Port_.Port_Open = false;

  const Pc::Word Equipment = Machine_.Memory.Read_Word(Bios_Data_Segment, Equipment_Word_Offset);
  const unsigned Port_Count =
      static_cast<unsigned>(Equipment & Equipment_Serial_Count_Mask) >> Equipment_Serial_Count_Shift;

  // The BIOS's count and list are taken as they are: a count above 4 reads on into the words
  // after the serial list (the parallel port bases), and a base of 0 is entered like any other.
  for (unsigned K = 0; K < Port_Count; ++K) {
    const Pc::Word Base = Machine_.Memory.Read_Word(
        Bios_Data_Segment, static_cast<Pc::Word>(Serial_Base_List_Offset + 2 * K));
    Port_Table_[K].Base = Base;
    // 3F8h and 3E8h give line 4, 2F8h and 2E8h line 3; wraps as an 8-bit value.
    Port_Table_[K].Irq = static_cast<Pc::Byte>(Pc::High_Byte(Base) + 1);
    Available_Ports_ = static_cast<Pc::Word>(Available_Ports_ | (1U << (K + 1)));
  }

  if (Find_Rom_Signature()) {
    // That machine's third port is entry 3, a copy of entry 1 (entry 2 is left as it is).
    constexpr unsigned General_One_Port_Number = 3;
    Line_Mode_ = Line_General_One;
    Available_Ports_ = static_cast<Pc::Word>(Available_Ports_ | (1U << General_One_Port_Number));
    Port_Table_[3] = Port_Table_[1];
  } else {
    Line_Mode_ = Line_Uart;
  }
}

// The candidates are the starts F000:2000h to F000:27FFh; a match may run past the window.
bool Serial_Line::Find_Rom_Signature() {
  for (unsigned Start = Rom_Window_First; Start <= Rom_Window_Last; ++Start) {
    std::size_t Matched = 0;
    while (Matched < Rom_Signature.size() &&
           Machine_.Memory.Read_Byte(Rom_Segment, static_cast<Pc::Word>(Start + Matched)) ==
               static_cast<Pc::Byte>(Rom_Signature[Matched])) {
      ++Matched;
    }
    if (Matched == Rom_Signature.size()) return true;
  }
  return false;
}

void Serial_Line::Send_Byte(Pc::Byte Character) {
  switch (Line_Mode_) {
    case Line_Uart:
      Uart_Send(Character);
      break;
    case Line_General_One:
      General_One_Send(Character);
      break;
    case Line_Error:
      Async_Error();
      break;
    default:
      break;
  }
}

void Serial_Line::Send_String(std::string Text) {
  if (Text.size() > Max_String_Length) Text.resize(Max_String_Length);
  for (const char Character : Text) Send_Byte(static_cast<Pc::Byte>(Character));
}

bool Serial_Line::Poll_Status(Pc::Word Port, Pc::Byte Mask) {
  for (Pc::Integer Count = Poll_Limit; Count > 0; --Count) {
    if ((Machine_.Ports.In(Port) & Mask) == Mask) return true;
  }
  return false;
}

Pc::Word Serial_Line::Register(Pc::Word Offset) const {
  return static_cast<Pc::Word>(Open_Port_.Port_Base + Offset);
}

// Raises DTR, RTS and OUT2 before every byte, waits for CTS and then for an empty holding
// register, and writes the byte whether or not either came.
void Serial_Line::Uart_Send(Pc::Byte Character) {
  Machine_.Ports.Out(Register(Uart_Modem_Control), Modem_Control_Send);
  if (Poll_Status(Register(Uart_Modem_Status), Modem_Status_Cts)) {
    (void)Poll_Status(Register(Uart_Line_Status), Line_Status_Holding_Empty);
  }
  Pc::Interrupts_Off Guard(Machine_.Interrupts);
  Machine_.Ports.Out(Register(Uart_Transmit_Holding), Character);
}

// Waits for the port to be ready; a byte that finds it never ready is dropped.
void Serial_Line::General_One_Send(Pc::Byte Character) {
  if (!Poll_Status(Register(General_One_Control), General_One_Ready)) return;
  Pc::Interrupts_Off Guard(Machine_.Interrupts);
  Machine_.Ports.Out(Register(General_One_Control), General_One_Before_Byte);
  Machine_.Ports.Out(Register(General_One_Data), Character);
  Machine_.Ports.Out(Register(General_One_Control), General_One_After_Byte);
}

void Serial_Line::Close_Port() {
  if (!Open_Port_.Port_Open) return;

  {
    // A line of 8 or more has no bit in the master's mask.
    const Pc::Byte Line_Bit = Open_Port_.Port_Irq < Pic_Master_Lines
                                  ? static_cast<Pc::Byte>(1U << Open_Port_.Port_Irq)
                                  : Pc::Byte{0};
    Pc::Interrupts_Off Guard(Machine_.Interrupts);
    const Pc::Byte Mask = Machine_.Ports.In(Pic_Master_Mask_Port);
    Machine_.Ports.Out(Pic_Master_Mask_Port, static_cast<Pc::Byte>(Mask | Line_Bit));
  }

  switch (Line_Mode_) {
    case Line_General_One:
      if (Open_Port_.Modem_Flag == 0) {
        Machine_.Ports.Out(Register(General_One_Control), General_One_Close);
      } else {
        // The modem's escape: a guard second, "+++", a guard second, then the hang-up command.
        Ticks_.Wait_Seconds(Hang_Up_Guard_Seconds);
        for (int Sent = 0; Sent < Hang_Up_Escape_Count; ++Sent) Send_Byte(Hang_Up_Escape_Character);
        Ticks_.Wait_Seconds(Hang_Up_Guard_Seconds);
        Send_String(std::string(Hang_Up_Command));
        Ticks_.Wait_Ticks(Hang_Up_Settle_Ticks);
        Machine_.Ports.Out(Register(General_One_Control), General_One_Close_Hang_Up);
      }
      Ticks_.Wait_Ticks(Close_Settle_Ticks);
      Bios_Serial_Call(Open_Port_.Port_Bios_Number, Open_Port_.Modem_Flag);
      break;
    case Line_Uart:
      Machine_.Ports.Out(Register(Uart_Interrupt_Enable), Uart_All_Off);
      Machine_.Ports.Out(Register(Uart_Modem_Control), Uart_All_Off);
      break;
    case Line_Error:
      Async_Error();
      break;
    default:
      break;
  }

  Machine_.Interrupts.Set_Vector(static_cast<Pc::Byte>(Open_Port_.Port_Irq + Irq_Vector_Base),
                                 Open_Port_.Saved_Irq_Vector);
  Open_Port_.Port_Open = false;
}

// Interrupt 14h with AX = 8100h, CX = the flag sign-extended, DX = the port; nothing else is
// set and what comes back is not looked at.
void Serial_Line::Bios_Serial_Call(Pc::Byte Port, std::int8_t Flag) {
  Pc::Registers In;
  In.Ax = static_cast<Pc::Word>(Bios_Serial_Function << 8);
  In.Cx = static_cast<Pc::Word>(static_cast<Pc::Integer>(Flag));
  In.Dx = Port;
  (void)Machine_.Serial_Bios.Call(In);
}

void Serial_Line::Async_Error() {
  Machine_.Console.Write(Async_Error_Message);
  Machine_.Console.End_Line();
  Machine_.Exit.Halt(0);
  // Halt never comes back; a call through the vtable does not tell the compiler so.
  std::abort();
}

void Serial_Line::Shutdown_Serial_Line(void* Self) {
  auto& Unit = *static_cast<Serial_Line*>(Self);
  Unit.Close_Port();
  Unit.Machine_.Exit.Set_Head(Unit.Saved_Exit_);
}

}  // namespace Serial
