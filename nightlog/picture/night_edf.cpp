/*
 * Turns one night into a one-signal EDF+ file and checks it by reading it back. The caller's
 * request fixes the start second and the number of one-second data records; from these a
 * Signal_Plan is filled with the recording's sensor or the night's levels, and Annotations_Of
 * walks the same records for texts. Everything is planned before EDFlib opens the file. Then the
 * header must be set, the samples and annotations written and the handle closed, in that order,
 * before the read back. A mutex shared through Edflib_Lock guards each open and close here.
 */
#include "nightlog/picture/night_edf.hpp"

#include <edflib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

#include "monitor/setting_table.hpp"
#include "nightlog/log/edf_recording.hpp"
#include "nightlog/log/words.hpp"

namespace Nightlog {

namespace {

constexpr long Day = 24L * 3600;
// Samples in one data record of the sensor signal, since a data record lasts one second.
constexpr int Sensor_Rate = static_cast<int>(Pc::Sample_Rate_Hz);
constexpr int Level_Rate = 1;
// EDFlib keeps annotations to 100 microseconds.
constexpr double Annotation_Units = 10000;
// At most this many annotation signals a data record (EDFlib's limit): one annotation each.
constexpr int Most_Annotation_Signals = 64;
constexpr int Lowest_Count = 0;
constexpr int Highest_Count = 255;
// The range of EDF's 16-bit samples.
constexpr short Lowest_Digital = -32768;
constexpr short Highest_Digital = 32767;

std::string Setting_Line(const Monitor::Setting_Row& Row, const Monitor::Settings& Values) {
  return std::string(Row.Name) + " = " + std::to_string(Row.Value(Values));
}

// The text of a button press: what it did.
std::string Press_Text(int Mode) {
  return "Button Pressed: " + std::string(Press_Kind_Name(Press_Kind_Of(Mode)));
}

// A date YYYY-MM-DD moved by Days.
std::optional<std::chrono::year_month_day> Date_Of(const std::string& Text, long Days) {
  // Only the length is checked before the digits are read; a date that is no calendar day, such as
  // 2023-02-30, is turned down by ok() below.
  if (Text.size() != 10) return std::nullopt;
  const int Year = std::stoi(Text.substr(0, 4));
  const unsigned Month = static_cast<unsigned>(std::stoi(Text.substr(5, 2)));
  const unsigned Of_Month = static_cast<unsigned>(std::stoi(Text.substr(8, 2)));
  const std::chrono::year_month_day Date{std::chrono::year{Year}, std::chrono::month{Month},
                                         std::chrono::day{Of_Month}};
  if (!Date.ok()) return std::nullopt;
  // Going through sys_days carries the move over month and year ends: 2024-02-28 moved by 2 gives
  // 2024-03-01.
  return std::chrono::year_month_day{std::chrono::sys_days{Date} + std::chrono::days{Days}};
}

// Rounds down, not towards zero, so a time before the line's zero falls in the day before: 90000
// gives 1, -1 gives -1.
long Day_Of(double At) { return static_cast<long>(std::floor(At / static_cast<double>(Day))); }

// The file's signal: its header fields and its samples, one data record at a time.
struct Signal_Plan {
  std::string Label;
  std::string Unit;
  int Rate = Sensor_Rate;
  // With the physical range equal to the digital one, a reader sees the stored numbers unchanged;
  // only the microvolt case sets them apart.
  int Digital_Min = Lowest_Digital;
  int Digital_Max = Highest_Digital;
  double Physical_Min = Lowest_Digital;
  double Physical_Max = Highest_Digital;
  std::vector<short> Samples;  // every record's, padded to whole records
};

// Needs R.Trace set and First no later than R.Trace_At, which the caller's choice of First
// ensures; otherwise Offset would come from a negative number.
Signal_Plan Sensor_Plan(const Night_Edf_Request& R, double First, long Records) {
  Signal_Plan Plan;
  Plan.Label = "Sensor";
  const bool Microvolts = !R.Trace->Choice.empty();
  if (Microvolts) {
    // The counts of an EDF or BDF signal lie in 0..255; their microvolts by the same rule.
    Plan.Unit = "uV";
    Plan.Digital_Min = Lowest_Count;
    Plan.Digital_Max = Highest_Count;
    // The samples stay counts; a reader gets microvolts by scaling between these limits. With
    // Count_At_Zero 128 and Uv_Per_Count 2, counts 0 to 255 would read as -256 to 254.
    Plan.Physical_Min = (Lowest_Count - R.Rules.Count_At_Zero) * R.Rules.Uv_Per_Count;
    Plan.Physical_Max = (Highest_Count - R.Rules.Count_At_Zero) * R.Rules.Uv_Per_Count;
  } else {
    Plan.Unit = "count";
  }
  Plan.Samples.assign(static_cast<std::size_t>(Records * Sensor_Rate), 0);
  // The sample index of the recording's start: 2.5 s after First at 100 samples a second would be
  // index 250.
  const auto Offset = static_cast<std::size_t>(std::lround((R.Trace_At - First) * Sensor_Rate));
  const std::vector<Pc::Integer>& Values = R.Trace->Values;
  for (std::size_t J = 0; J < Values.size() && Offset + J < Plan.Samples.size(); ++J)
    Plan.Samples[Offset + J] = Values[J];
  return Plan;
}

// Used without a recording, so First is the night's own start, a whole second. Seconds before the
// first level stay 0.
Signal_Plan Level_Plan(const Night& Of, double First, long Records) {
  Signal_Plan Plan;
  Plan.Label = "Activity level";
  Plan.Unit = "level";
  Plan.Rate = Level_Rate;
  Plan.Samples.assign(static_cast<std::size_t>(Records), 0);
  std::vector<std::pair<long, int>> Levels;
  // Walked, so that a night read again from its log (nights.hpp) gives its records too.
  Level_Point_Walk Apart(Of);
  while (const Level_Point* P = Apart.Next()) Levels.emplace_back(P->At, P->Level);
  Record_Walk Others(Of);
  while (const Timed_Record* T = Others.Next())
    if (T->Value.Kind == Record_Kind::Level) Levels.emplace_back(T->At, T->Value.Level);
  // The levels come from two walks, so they must be put in time order. The sort is stable: within
  // one second those of the first walk stay ahead, and the last one written below wins.
  std::stable_sort(Levels.begin(), Levels.end(),
                   [](const auto& A, const auto& B) { return A.first < B.first; });
  for (const auto& [At, Level] : Levels) {
    const long From = std::max(0L, static_cast<long>(std::floor(static_cast<double>(At) - First)));
    // Each level fills to the end and later ones overwrite the tail. Level 3 at second 2 and level
    // 5 at second 6, over ten records, give 0 0 3 3 3 3 5 5 5 5.
    for (long S = From; S < Records; ++S)
      Plan.Samples[static_cast<std::size_t>(S)] =
          static_cast<short>(std::clamp(Level, static_cast<int>(Lowest_Digital),
                                        static_cast<int>(Highest_Digital)));
  }
  return Plan;
}

// An EDFlib file being written, closed when it goes (an unfinished one is dropped by its
// caller's temporary file).
class Edf_Writer {
 public:
  explicit Edf_Writer(const std::string& Path) {
    const std::lock_guard<std::mutex> Held(Edflib_Lock());
    Handle_ = edfopen_file_writeonly(Path.c_str(), EDFLIB_FILETYPE_EDFPLUS, 1);
  }
  // Serves the early returns of the writer, where the result of closing no longer matters.
  ~Edf_Writer() { (void)Close(); }
  // A copy would close the same EDFlib handle twice.
  Edf_Writer(const Edf_Writer&) = delete;
  Edf_Writer& operator=(const Edf_Writer&) = delete;
  int Handle() const { return Handle_; }
  bool Close() {
    // Nothing open counts as success, so a caller must test Handle() to learn of a failed open.
    if (Handle_ < 0) return true;
    const std::lock_guard<std::mutex> Held(Edflib_Lock());
    const bool Done = edfclose_file(Handle_) == 0;
    // Cleared even when closing failed, so that the destructor does not close the handle again.
    Handle_ = -1;
    return Done;
  }

 private:
  int Handle_ = -1;
};

// What EDFlib finds in the file written: its data records and annotations, or nothing.
struct Read_Back {
  // No real count is -1, so a file that cannot be opened fails the comparison with what was
  // written.
  long long Records = -1;
  long long Annotations = -1;
};
Read_Back Read_Back_Of(const std::string& Path) {
  // On the heap because EDFlib's header struct, with room for every signal's parameters, is large.
  auto Header = std::make_unique<edf_hdr_struct>();
  const std::lock_guard<std::mutex> Held(Edflib_Lock());
  if (edfopen_file_readonly(Path.c_str(), Header.get(), EDFLIB_READ_ALL_ANNOTATIONS) != 0)
    return {};
  const Read_Back Got{Header->datarecords_in_file, Header->annotations_in_file};
  (void)edfclose_file(Header->handle);
  return Got;
}

}  // namespace

bool Is_Edf_Name(const std::string& Path) {
  const std::size_t Dot = Path.rfind('.');
  // A dot followed by a slash belongs to a folder: "a.edf/night" has no extension.
  if (Dot == std::string::npos || Path.find('/', Dot) != std::string::npos) return false;
  std::string Extension = Path.substr(Dot + 1);
  for (char& C : Extension) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return Extension == "edf";
}

// Gives annotations in the order of the records. One record may give several, all with the same
// onset: a Limits record gives its heading and one for each row of the setting table. A record
// before First is placed at 0.
std::vector<Night_Annotation> Annotations_Of(const Night& Of, long First) {
  std::vector<Night_Annotation> Got;
  Record_Walk Walk(Of);
  while (const Timed_Record* Each = Walk.Next()) {
    const Timed_Record& T = *Each;
    const long Onset = std::max(0L, T.At - First);
    auto Add = [&](std::string Text) { Got.push_back({Onset, std::move(Text)}); };
    const Record& R = T.Value;
    switch (R.Kind) {
      case Record_Kind::Level: break;
      case Record_Kind::Event: Add(std::string(Trim(Event_Text(R.Event)))); break;
      case Record_Kind::Button: Add(Press_Text(R.Mode)); break;
      case Record_Kind::Close: Add("File Closed"); break;
      case Record_Kind::Limits:
        Add("New Limits Are:");
        for (const Monitor::Setting_Row& Row : Monitor::Setting_Table) Add(Setting_Line(Row, R.Values));
        break;
      case Record_Kind::Purge:
        // The purge record carries the first five settings.
        Add("File Purged");
        for (std::size_t I = 0; I < 5 && I < Monitor::Setting_Table.size(); ++I)
          Add(Setting_Line(Monitor::Setting_Table[I], R.Values));
        break;
    }
  }
  return Got;
}

Base::Status Write_Night_Edf(const Night_Edf_Request& Request, Picture_File& Into) {
  const std::string Name = Into.Path();
  if (!Into.Error().empty()) return Base::Failure{Into.Error(), Base::Exit_Failed};
  const Night& Of = *Request.Of;
  const double Night_Start = static_cast<double>(Of.Start());
  const bool From_Trace = Request.Trace != nullptr && Request.Trace_At <= Night_Start;
  const double First = From_Trace ? Request.Trace_At : Night_Start;
  // The last record's second belongs to the file: a night from 100 to 109 needs ten data records.
  double Last = static_cast<double>(Of.End()) + 1;
  if (Request.Trace != nullptr)
    Last = std::max(Last, Request.Trace_At + Request.Trace->Seconds());
  // The small subtraction keeps rounding noise in the difference from adding a data record; there
  // is at least one.
  const long Records = std::max(1L, static_cast<long>(std::ceil(Last - First - 1e-9)));
  const Signal_Plan Plan = Request.Trace != nullptr ? Sensor_Plan(Request, First, Records)
                                                    : Level_Plan(Of, First, Records);
  // Onsets are counted from the whole second at or before First; Fraction is taken off when they
  // are written.
  const std::vector<Night_Annotation> Notes = Annotations_Of(Of, static_cast<long>(std::floor(First)));
  const double Fraction = First - std::floor(First);
  // The notes shared over the data records, rounded up, and one signal more: 25 notes in 10
  // records give 3 + 1 = 4.
  const long Wanted = (static_cast<long>(Notes.size()) + Records - 1) / Records + 1;
  if (Wanted > Most_Annotation_Signals)
    return Base::Failure{Name + ": the night has more records than an EDF+ file of " + std::to_string(Records) +
           " s can hold", Base::Exit_Failed};

  // EDFlib writes to a name of its own: the temporary file's, through the descriptor.
  const std::string Through = "/proc/self/fd/" + std::to_string(Into.Descriptor());
  Edf_Writer Edf(Through);
  const int H = Edf.Handle();
  if (H < 0)
    return Base::Failure{Name + ": EDFlib cannot write the file (error " + std::to_string(H) +
           "; it writes through " + Through + ")", Base::Exit_Failed};
  const long First_Day_Seconds = static_cast<long>(std::floor(First)) % Day;
  std::optional<std::chrono::year_month_day> Date;
  if (Request.Trace != nullptr && !Request.Trace->Date.empty())
    Date = Date_Of(Request.Trace->Date, Day_Of(First) - Day_Of(Request.Trace_At));
  if (!Date) Date = std::chrono::year_month_day{std::chrono::year{1985}, std::chrono::January, std::chrono::day{1}};
  // EDFlib takes header settings only before the first sample is written. The first refusal skips
  // the rest.
  bool Set = edf_set_startdatetime(H, static_cast<int>(Date->year()), static_cast<int>(unsigned(Date->month())),
                                   static_cast<int>(unsigned(Date->day())),
                                   static_cast<int>(First_Day_Seconds / 3600),
                                   static_cast<int>(First_Day_Seconds / 60 % 60),
                                   static_cast<int>(First_Day_Seconds % 60)) == 0;
  // EDFlib counts in 100 ns units: a fraction of 0.5 becomes 500 ms, then 5000000.
  Set = Set && edf_set_subsecond_starttime(H, static_cast<int>(std::lround(Fraction * 1e3)) * 10000) == 0;
  Set = Set && edf_set_number_of_annotation_signals(H, static_cast<int>(Wanted)) == 0;
  Set = Set && edf_set_samplefrequency(H, 0, Plan.Rate) == 0;
  Set = Set && edf_set_digital_minimum(H, 0, Plan.Digital_Min) == 0;
  Set = Set && edf_set_digital_maximum(H, 0, Plan.Digital_Max) == 0;
  Set = Set && edf_set_physical_minimum(H, 0, Plan.Physical_Min) == 0;
  Set = Set && edf_set_physical_maximum(H, 0, Plan.Physical_Max) == 0;
  Set = Set && edf_set_label(H, 0, Plan.Label.c_str()) == 0;
  Set = Set && edf_set_physical_dimension(H, 0, Plan.Unit.c_str()) == 0;
  Set = Set && edf_set_equipment(H, "Somnilumina") == 0;
  if (!Set) return Base::Failure{Name + ": EDFlib refused the file's header", Base::Exit_Failed};
  std::vector<short> Record(static_cast<std::size_t>(Plan.Rate));
  for (long R = 0; R < Records; ++R) {
    const auto From = Plan.Samples.begin() + R * Plan.Rate;
    std::copy(From, From + Plan.Rate, Record.begin());
    // With a single signal, one call fills one whole data record.
    if (edfwrite_digital_short_samples(H, Record.data()) != 0)
      return Base::Failure{Name + ": cannot be written (data record " + std::to_string(R + 1) + ")", Base::Exit_Failed};
  }
  for (const Night_Annotation& A : Notes) {
    // With First at 99.5, a record at 103 has onset 4 and is written at 3.5 s, as 35000. One in
    // the starting second would fall below 0 and is held there.
    const auto Onset = static_cast<long long>(
        std::llround((static_cast<double>(A.Onset) - Fraction) * Annotation_Units));
    // A duration of -1 tells EDFlib that none is given.
    if (edfwrite_annotation_utf8(H, std::max(0LL, Onset), -1, A.Text.c_str()) != 0)
      return Base::Failure{Name + ": EDFlib refused the annotation \"" + A.Text + "\"", Base::Exit_Failed};
  }
  // Closed here rather than by the destructor, so that a failure is reported and the file is
  // complete before it is read back.
  if (!Edf.Close()) return Base::Failure{Name + ": cannot be written (EDFlib could not finish it)", Base::Exit_Failed};
  // Whole or not at all: the file read back holds every data record and every annotation.
  const Read_Back Back = Read_Back_Of(Through);
  if (Back.Records != Records || Back.Annotations != static_cast<long long>(Notes.size()))
    return Base::Failure{Name + ": cannot be written whole (read back: " + std::to_string(Back.Records) +
           " of " + std::to_string(Records) + " data records, " + std::to_string(Back.Annotations) +
           " of " + std::to_string(Notes.size()) + " annotations)", Base::Exit_Failed};
  return Into.Finish();
}

}  // namespace Nightlog
