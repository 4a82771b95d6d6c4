// The seven settings by their place in entry order (the order of parameter entry and of the
// limits record), with their names.
#pragma once

#include <array>
#include <string_view>

#include "monitor/settings.hpp"

namespace Nightlog {

inline constexpr int Setting_Count = 7;
inline constexpr int First_Unsigned = 5;  // Alarm_Frequency and Flash_Delay are unsigned
inline constexpr std::array<std::string_view, Setting_Count> Setting_Names{
    "Rem_Threshold", "Flash_Duration", "Led_Delay",      "Min_Rem_Interval",
    "Alarm_Count",   "Alarm_Frequency", "Flash_Delay"};

std::string_view Setting_Name(int Index);
long Setting_Value(const Monitor::Settings& Values, int Index);
// Stores a value already known to fit the setting's type.
void Set_Setting(Monitor::Settings& Values, int Index, long Value);

}  // namespace Nightlog
