// The screen of a simulated night against the log it left. The transcript tells each record's
// fate: an event's line comes after the failure message when its append failed, a button press's
// line before it; a level record shows as a status line marked R after the message or not; a
// limits record, a purge and the close record are written when "Limits Updated", "Output File
// Purged" and "File Closed" follow. A purge (F4) empties the log, so the records reported since
// the last purge that succeeded must be the log's records, in order: none missing (lost), none
// that the screen did not report (a record that failed but left itself or a part behind), and
// every line valid by the log reader.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace Reliability {

// Whether a transcript line (without its CR LF and form feeds) can tell of a record.
bool Is_Telling(std::string_view Line);

// The transcript's lines that can tell of a record, without their CR LF and the form feeds of a
// clear. A run of other lines (the status lines of passes that logged nothing, the screens) is
// kept as one empty line, so that what was next to what stays so: a night's transcript is
// long, its records few. Fed line by line, or read whole from a stream.
class Screen_Lines {
 public:
  void Add(std::string Line);
  const std::vector<std::string>& Lines() const { return Lines_; }

 private:
  std::vector<std::string> Lines_;
};
std::vector<std::string> Read_Screen_Lines(std::istream& In);

struct Comparison {
  std::size_t Reported = 0;     // every record the screen reported written
  std::size_t Since_Purge = 0;  // of them, those since the last purge
  std::size_t Logged = 0;
  std::size_t Lost = 0;
  std::size_t Extra = 0;
  std::size_t Bad = 0;             // lines of the log that are no record
  std::vector<std::string> Notes;  // the first few differences, one a line
  bool Agree() const { return Lost + Extra + Bad == 0; }
};
Comparison Compare_Screen_And_Log(const std::vector<std::string>& Lines, std::string_view Log);

}  // namespace Reliability
