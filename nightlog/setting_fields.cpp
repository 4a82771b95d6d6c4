#include "nightlog/setting_fields.hpp"

namespace Nightlog {

std::string_view Setting_Name(int Index) { return Setting_Names[static_cast<std::size_t>(Index)]; }

long Setting_Value(const Monitor::Settings& V, int Index) {
  switch (Index) {
    case 0: return V.Rem_Threshold;
    case 1: return V.Flash_Duration;
    case 2: return V.Led_Delay;
    case 3: return V.Min_Rem_Interval;
    case 4: return V.Alarm_Count;
    case 5: return V.Alarm_Frequency;
    default: return V.Flash_Delay;
  }
}

void Set_Setting(Monitor::Settings& V, int Index, long Value) {
  const auto S = static_cast<Pc::Integer>(Value);
  const auto U = static_cast<Pc::Word>(Value);
  switch (Index) {
    case 0: V.Rem_Threshold = S; break;
    case 1: V.Flash_Duration = S; break;
    case 2: V.Led_Delay = S; break;
    case 3: V.Min_Rem_Interval = S; break;
    case 4: V.Alarm_Count = S; break;
    case 5: V.Alarm_Frequency = U; break;
    default: V.Flash_Delay = U; break;
  }
}

}  // namespace Nightlog
