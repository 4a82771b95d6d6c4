// The event log "somni.out": the six record layouts and the one way a record reaches the file
// (open for appending, write, close, read the error status once).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/settings.hpp"
#include "platform/pc.hpp"

namespace Monitor {

inline constexpr std::string_view Log_Name = "somni.out";
inline constexpr std::string_view Append_Failed = "Could not append Out_File.";

// Record lines, without their line ends.
std::string Button_Record(Mode_Value Mode, const Pc::Clock_Time& Time);
std::string Level_Record(Pc::Integer Reading, Pc::Integer Level, Pc::Word Seconds,
                         const Pc::Clock_Time& Time);
std::string Event_Record(const Pc::Clock_Time& Time, std::string_view Text);
std::vector<std::string> Limits_Record(const Pc::Clock_Time& Time, const Settings& Values);
std::string Purge_Record(const Settings& Values);
std::string Close_Record(Pc::Integer Level, const Pc::Clock_Time& Time);

// The five event texts, each beginning with a space.
inline constexpr std::string_view Text_Alarm_Reset = " Alarm Reset";
inline constexpr std::string_view Text_Rem_Detected = " REM Detected, Event Queued";
inline constexpr std::string_view Text_Leds_On = " Queued REM Detection Processed, LEDs ON";
inline constexpr std::string_view Text_Alarm_On = " Alarm On";
inline constexpr std::string_view Text_Leds_Off = " LEDs OFF";

class Event_Log {
 public:
  explicit Event_Log(Pc::Machine& Machine) : Machine_(Machine) {}

  // Binds Out_File to its name; every open resolves it afresh.
  void Bind(std::string_view Name) { Out_File_ = Name; }

  // Appends the lines of one record, each ended by CR LF, in one write. On failure writes
  // "Could not append Out_File." on the console and gives false.
  [[nodiscard]] bool Append_Record(std::span<const std::string> Lines);
  [[nodiscard]] bool Append_Record(const std::string& Line) { return Append_Record({&Line, 1}); }
  // Empties the log (creating it when missing), then appends the line. Failure as above.
  [[nodiscard]] bool Purge_Log(const std::string& Line);

  // The start-up checks: open for appending and close at once; create (or empty) and close.
  // Each gives the error status, which reading clears.
  [[nodiscard]] Pc::Word Check_Append();
  [[nodiscard]] Pc::Word Check_Create();

 private:
  Pc::File_Handle Open_For_Append();
  [[nodiscard]] bool Write_Record(std::span<const std::string> Lines);

  Pc::Machine& Machine_;
  std::string Out_File_{Log_Name};
};

}  // namespace Monitor
