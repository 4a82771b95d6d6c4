#include "nightlog/log/log_check.hpp"

#include <ostream>

#include "base/escaped_text.hpp"
#include "nightlog/log/log_records.hpp"

namespace Nightlog {

namespace {

// Lists the first bad lines of a file as they are found and counts the rest; keeps nothing.
struct Bad_Lister final : Log_Reader::Sink {
  Bad_Lister(const std::string& File, std::ostream& Out) : File_(Base::Escaped(File)), Out_(Out) {}
  void Take(const Record&) override {}
  void Take(const Bad_Line& Bad) override {
    if (++Count <= Bad_Lines_Listed) Out_ << File_ << ':' << Bad.Line << ": " << Bad.Reason() << '\n';
  }
  std::size_t Count = 0;

 private:
  const std::string File_;
  std::ostream& Out_;
};

}  // namespace

int Check_Logs(std::span<const std::string> Files, std::ostream& Out, std::ostream& Err) {
  bool Any_Bad = false;
  bool Any_Unreadable = false;
  for (const std::string& File : Files) {
    Bad_Lister Lister(File, Out);
    const Base::Result<std::size_t> Lines = Scan_Log_File(File, Lister);
    if (Lister.Count > Bad_Lines_Listed)
      Out << Base::Escaped(File) << ": " << Lister.Count - Bad_Lines_Listed
          << (Lister.Count - Bad_Lines_Listed == 1 ? " more bad line" : " more bad lines")
          << " not listed (" << Lister.Count << " of " << (Lines.Ok() ? Lines.Value() : 0)
          << " lines bad)\n";
    if (!Lines.Ok()) {
      Err << "somnilumina-logcheck: " << Base::Escaped(Lines.Error()) << '\n';
      Any_Unreadable = true;
      continue;
    }
    Any_Bad = Any_Bad || Lister.Count > 0;
  }
  Out.flush();
  if (Any_Unreadable) return Base::Exit_Bad_Input;
  return Any_Bad ? Base::Exit_Failed : Base::Exit_Ok;
}

}  // namespace Nightlog
