// The sleep lab's files, read with EDFlib (Debian's libedf): EDF, EDF+, BDF and BDF+ recordings
// as a sensor's counts, and EDF+ annotations.
//
// A recording's signal: the one labelled Recording_Rules::Channel, else the first whose label
// begins with "EOG". A signal at 100 Hz gives one count a sample; a faster one is taken at every
// 1/100 s by linear interpolation between the two samples around that instant (sample k of the
// sensor at k / 100 s); a slower one is refused, as the movements between its samples are not in
// the file. A physical value in microvolts (the signal's unit uV, mV or V) becomes
// count = Count_At_Zero + uV / Uv_Per_Count, rounded to the nearest (halves away from zero) and
// clipped to the stick's counts 0..255. The start time and date come from the header.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "nightlog/log/recording_source.hpp"

namespace Nightlog {

enum class Edf_Kind { None, Edf, Bdf };
// What a file's first 8 bytes say it is: "0" and seven blanks for EDF(+), FFh and "BIOSEMI"
// for BDF(+).
Edf_Kind Edf_Kind_Of(const unsigned char (&First)[8]);
// What the open file Fd is, from its first bytes: an EDF's or BDF's mark and no line end in the
// 256 bytes of the header's fixed part (a text recording whose first line happens to be "0" and
// seven blanks has its line end there).
Edf_Kind Edf_Kind_Of_File(int Fd);

// The signal of an EDF or BDF file (its regular file already open as Fd, which this takes over)
// as a source of counts; or what is wrong ("PATH: what is wrong").
Base::Result<std::unique_ptr<Recording_Reader::Source>> Open_Edf_Source(int Fd, const std::string& Path,
                                                                        const Recording_Rules& Rules);

// One annotation of an EDF+ or BDF+ file: its onset in seconds from the file's start, its
// duration in seconds (none when the file gives none) and its text.
struct Edf_Annotation {
  double Onset = 0;
  std::optional<double> Duration;
  std::string Text;
};
struct Edf_Annotations {
  double Start_Of_Day = 0;  // the file's start: seconds after midnight (to 100 ns)
  std::vector<Edf_Annotation> List;  // in the file's order
};
// The annotations of an EDF+/BDF+ file of at most Max_Bytes; or what is wrong ("PATH: what is
// wrong").
Base::Result<Edf_Annotations> Load_Edf_Annotations(const std::string& Path, std::uint64_t Max_Bytes);

// EDFlib's open and close share its table of files: every reader and writer of this program
// holds this around them.
std::mutex& Edflib_Lock();

// True when Path is a regular file whose first bytes are an EDF's or a BDF's.
bool Is_Edf_File(const std::string& Path);

}  // namespace Nightlog
