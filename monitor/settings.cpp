#include "monitor/settings.hpp"

namespace Monitor {

void Set_Defaults(Settings& Values) {
  Values.Rem_Threshold = 3;
  Values.Flash_Duration = 180;
  Values.Led_Delay = 30;
  Values.Min_Rem_Interval = 300;
  Values.Alarm_Count = 3;
  Values.Alarm_Frequency = 400;
  Values.Flash_Delay = 200;
}

}  // namespace Monitor
