#include "nightlog/log_check.hpp"

#include <ostream>

#include "nightlog/log_records.hpp"

namespace Nightlog {

int Check_Logs(std::span<const std::string> Files, std::ostream& Out, std::ostream& Err) {
  bool Any_Bad = false;
  bool Any_Unreadable = false;
  for (const std::string& File : Files) {
    const Load_Result Loaded = Load_Log(File);
    if (!Loaded.Error.empty()) {
      Err << "somnilumina-logcheck: " << Loaded.Error << '\n';
      Any_Unreadable = true;
      continue;
    }
    for (const Bad_Line& Bad : Loaded.Contents.Bad) {
      Out << File << ':' << Bad.Line << ": " << Bad.Reason << '\n';
      Any_Bad = true;
    }
  }
  Out.flush();
  if (Any_Unreadable) return Check_Unreadable;
  return Any_Bad ? Check_Bad_Lines : Check_Valid;
}

}  // namespace Nightlog
