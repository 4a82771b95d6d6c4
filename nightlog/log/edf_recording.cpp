#include "nightlog/log/edf_recording.hpp"

#include <edflib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

namespace Nightlog {

namespace {

constexpr double Target_Rate_Hz = Pc::Sample_Rate_Hz;
constexpr int Lowest_Count = 0;
constexpr int Highest_Count = 255;
// The physical values read from the file at a time.
constexpr int Chunk_Samples = 4096;
// The fixed part of the header, and each signal's part of it.
constexpr std::size_t Fixed_Header_Bytes = 256;
constexpr std::size_t Signal_Header_Bytes = 256;

std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\0')) Text.remove_suffix(1);
  return Text;
}

std::optional<long long> Whole_Field(std::string_view Field) {
  Field = Trimmed(Field);
  if (Field.empty()) return std::nullopt;
  long long Value = 0;
  bool Negative = false;
  if (Field.front() == '-' || Field.front() == '+') {
    Negative = Field.front() == '-';
    Field.remove_prefix(1);
  }
  if (Field.empty() || Field.size() > 12) return std::nullopt;
  for (const char C : Field) {
    if (C < '0' || C > '9') return std::nullopt;
    Value = Value * 10 + (C - '0');
  }
  return Negative ? -Value : Value;
}

bool Read_At(int Fd, char* To, std::size_t Bytes, off_t At) {
  std::size_t Done = 0;
  while (Done < Bytes) {
    const ssize_t Got = ::pread(Fd, To + Done, Bytes - Done, At + static_cast<off_t>(Done));
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) return false;
    Done += static_cast<std::size_t>(Got);
  }
  return true;
}

// The header's promise against the file's size, so that a cut file and a wrong record count are
// named as such (EDFlib refuses both as "format errors"). Empty when they agree, or when the
// header is not whole enough to tell: EDFlib then says what is wrong with it.
std::string Size_Fault(int Fd, Edf_Kind Kind) {
  struct stat Info {};
  if (::fstat(Fd, &Info) != 0) return {};
  const auto Size = static_cast<unsigned long long>(Info.st_size);
  char Fixed[Fixed_Header_Bytes];
  if (Size < Fixed_Header_Bytes || !Read_At(Fd, Fixed, sizeof Fixed, 0))
    return "cut short inside its header (" + std::to_string(Size) + " bytes)";
  const std::string_view Head(Fixed, sizeof Fixed);
  const auto Records = Whole_Field(Head.substr(236, 8));
  const auto Signals = Whole_Field(Head.substr(252, 4));
  if (!Records || !Signals || *Signals < 1 || *Signals > EDFLIB_MAXSIGNALS || *Records < 1)
    return {};
  const auto Count = static_cast<std::size_t>(*Signals);
  const unsigned long long Header_Bytes = Fixed_Header_Bytes + Count * Signal_Header_Bytes;
  if (Size < Header_Bytes) return "cut short inside its header (" + std::to_string(Size) + " bytes)";
  // Each signal's samples in a data record, 216 bytes a signal into the signals' part.
  std::string Spr(Count * 8, ' ');
  if (!Read_At(Fd, Spr.data(), Spr.size(),
               static_cast<off_t>(Fixed_Header_Bytes + Count * 216)))
    return {};
  unsigned long long Samples = 0;
  for (std::size_t I = 0; I < Count; ++I) {
    const auto In_Record = Whole_Field(std::string_view(Spr).substr(I * 8, 8));
    if (!In_Record || *In_Record < 1) return {};
    Samples += static_cast<unsigned long long>(*In_Record);
  }
  const unsigned long long Record_Bytes = Samples * (Kind == Edf_Kind::Bdf ? 3 : 2);
  const auto Promised = static_cast<unsigned long long>(*Records);
  const unsigned long long Data = Size - Header_Bytes;
  const unsigned long long Whole = Data / Record_Bytes;
  const std::string Said = "its header says " + std::to_string(Promised) + " data records of " +
                           std::to_string(Record_Bytes) + " bytes";
  if (Data % Record_Bytes != 0 && Whole < Promised)
    return "cut short: it ends inside data record " + std::to_string(Whole + 1) + " (" + Said +
           ")";
  if (Data % Record_Bytes != 0)
    return "a wrong record count or size: " + std::to_string(Data - Promised * Record_Bytes) +
           " bytes follow its last data record (" + Said + ")";
  if (Whole != Promised)
    return "a wrong record count: it holds " + std::to_string(Whole) + " data records, " + Said;
  return {};
}

std::string Library_Fault(int Code) {
  switch (Code) {
    case EDFLIB_MALLOC_ERROR: return "out of memory while reading its header";
    case EDFLIB_NO_SUCH_FILE_OR_DIRECTORY: return "cannot open: No such file or directory";
    case EDFLIB_FILE_CONTAINS_FORMAT_ERRORS:
      return "not a valid EDF or BDF file (EDFlib finds format errors in its header)";
    case EDFLIB_MAXFILES_REACHED: return "too many EDF files open at once";
    case EDFLIB_FILE_READ_ERROR: return "read error";
    case EDFLIB_FILE_ALREADY_OPENED: return "already open";
    case EDFLIB_FILETYPE_ERROR: return "not an EDF or BDF file";
    case EDFLIB_FILE_IS_DISCONTINUOUS:
      return "a discontinuous recording (EDF+D or BDF+D): its records do not follow each other";
    default: return "cannot be read as EDF or BDF (EDFlib error " + std::to_string(Code) + ")";
  }
}

// An EDFlib file, closed when it goes.
class Edf_File {
 public:
  Edf_File() = default;
  ~Edf_File() {
    if (Handle_ < 0) return;
    const std::lock_guard<std::mutex> Held(Edflib_Lock());
    (void)edfclose_file(Handle_);
  }
  Edf_File(const Edf_File&) = delete;
  Edf_File& operator=(const Edf_File&) = delete;

  // "" when open, else what is wrong.
  std::string Open(const std::string& Path, int Annotations) {
    Header_ = std::make_unique<edf_hdr_struct>();
    const std::lock_guard<std::mutex> Held(Edflib_Lock());
    if (edfopen_file_readonly(Path.c_str(), Header_.get(), Annotations) != 0)
      return Library_Fault(Header_->filetype);
    Handle_ = Header_->handle;
    return {};
  }
  int Handle() const { return Handle_; }
  const edf_hdr_struct& Header() const { return *Header_; }

 private:
  int Handle_ = -1;
  std::unique_ptr<edf_hdr_struct> Header_;
};

// Microvolts in one of the signal's units, or nullopt for a unit that is no voltage.
std::optional<double> Microvolts_Per_Unit(std::string_view Unit) {
  Unit = Trimmed(Unit);
  if (Unit == "uV" || Unit == "\xC2\xB5V" || Unit == "\xB5V" || Unit == "uv" || Unit == "UV")
    return 1.0;
  if (Unit == "mV" || Unit == "mv") return 1e3;
  if (Unit == "V" || Unit == "v") return 1e6;
  if (Unit == "nV") return 1e-3;
  return std::nullopt;
}

std::string Two(int Value) { return (Value < 10 ? "0" : "") + std::to_string(Value); }

class Edf_Source final : public Recording_Reader::Source {
 public:
  Edf_Source(std::string Path, const Recording_Rules& Rules) : Path_(std::move(Path)), Rules_(Rules) {}

  std::string Open(Edf_Kind Kind, int Fd) {
    std::string Fault = Size_Fault(Fd, Kind);
    ::close(Fd);
    if (!Fault.empty()) return Fault;
    if (Fault = File_.Open(Path_, EDFLIB_DO_NOT_READ_ANNOTATIONS); !Fault.empty()) return Fault;
    const edf_hdr_struct& H = File_.Header();
    if (H.edfsignals < 1) return "no signal in the file (annotations only)";
    std::string Labels;
    for (int I = 0; I < H.edfsignals; ++I) {
      const std::string_view Label = Trimmed(H.signalparam[I].label);
      Labels += (I == 0 ? "\"" : ", \"") + std::string(Label) + "\"";
      const bool Chosen = Rules_.Channel.empty() ? Label.starts_with("EOG")
                                                 : Label == Trimmed(Rules_.Channel);
      if (Chosen && Signal_ < 0) Signal_ = I;
    }
    if (Signal_ < 0)
      return (Rules_.Channel.empty() ? std::string("no signal whose label begins with \"EOG\"")
                                     : "no signal labelled \"" + Rules_.Channel + "\"") +
             " (its signals: " + Labels + "; --channel LABEL chooses one)";
    const edf_param_struct& P = H.signalparam[Signal_];
    const std::string Label(Trimmed(P.label));
    if (H.datarecord_duration <= 0 || P.smp_in_datarecord <= 0)
      return "signal \"" + Label + "\" has no sample rate (its data records last " +
             std::to_string(H.datarecord_duration) + " x 100 ns)";
    // Samples a second, as a fraction: smp_in_datarecord per datarecord_duration x 100 ns.
    In_Per_Record_ = static_cast<long double>(P.smp_in_datarecord);
    Record_Ticks_ = static_cast<long double>(H.datarecord_duration);
    const long double Rate = In_Per_Record_ * EDFLIB_TIME_DIMENSION / Record_Ticks_;
    Same_Rate_ = static_cast<long long>(P.smp_in_datarecord) * EDFLIB_TIME_DIMENSION ==
                 static_cast<long long>(Target_Rate_Hz) * H.datarecord_duration;
    char Rate_Text[32];
    std::snprintf(Rate_Text, sizeof Rate_Text, "%.6g Hz", static_cast<double>(Rate));
    if (!Same_Rate_ && Rate < Target_Rate_Hz)
      return "signal \"" + Label + "\" at " + Rate_Text +
             " cannot be resampled to the sensor's 100 Hz (the movements between its samples "
             "are not in the file; at least 100 Hz is needed)";
    const std::optional<double> Scale = Microvolts_Per_Unit(P.physdimension);
    if (!Scale)
      return "signal \"" + Label + "\" is in \"" + std::string(Trimmed(P.physdimension)) +
             "\", not a voltage (uV, mV or V)";
    Microvolts_Per_Unit_ = *Scale;
    In_Count_ = P.smp_in_file;
    if (In_Count_ < 1) return "signal \"" + Label + "\" holds no samples";

    Header_.Start = Clock{H.starttime_hour, H.starttime_minute, H.starttime_second,
                          static_cast<int>(H.starttime_subsecond / (EDFLIB_TIME_DIMENSION / 100))};
    Header_.Start_Text = std::to_string(H.starttime_hour) + ":" + Two(H.starttime_minute) + ":" +
                         Two(H.starttime_second) + "." + Two(Header_.Start->Hundredths);
    Header_.Date = std::to_string(H.startdate_year) + "-" + Two(H.startdate_month) + "-" +
                   Two(H.startdate_day);
    char Rule[160];
    std::snprintf(Rule, sizeof Rule, "%g uV a count around %g", Rules_.Uv_Per_Count,
                  Rules_.Count_At_Zero);
    Header_.Choice = Path_ + ": signal \"" + Label + "\" (" + std::to_string(Signal_ + 1) +
                     " of " + std::to_string(H.edfsignals) + "), " + Rate_Text +
                     (Same_Rate_ ? "" : " taken at 100 Hz by linear interpolation") + ", " + Rule;
    return {};
  }

  Recording_Reader::Step Next(Pc::Integer& Value, std::string& Error) override {
    long double Physical = 0;
    if (Same_Rate_) {
      double Got = 0;
      switch (Sample(Out_Index_, Got, Error)) {
        case Recording_Reader::Step::Value: Physical = Got; break;
        case Recording_Reader::Step::End: return Recording_Reader::Step::End;
        case Recording_Reader::Step::Bad: return Recording_Reader::Step::Bad;
      }
    } else {
      // Sensor sample k lies at k / 100 s: between input samples I and I + 1.
      const long double At = static_cast<long double>(Out_Index_) * In_Per_Record_ *
                             EDFLIB_TIME_DIMENSION / (Target_Rate_Hz * Record_Ticks_);
      const auto I = static_cast<long long>(std::floor(At));
      if (I >= In_Count_) return Recording_Reader::Step::End;
      double A = 0;
      if (const auto S = Sample(I, A, Error); S != Recording_Reader::Step::Value) return S;
      const long double Part = At - static_cast<long double>(I);
      if (Part > 0 && I + 1 < In_Count_) {
        double B = 0;
        if (const auto S = Sample(I + 1, B, Error); S != Recording_Reader::Step::Value) return S;
        Physical = A + (static_cast<long double>(B) - A) * Part;
      } else if (Part > 0) {
        return Recording_Reader::Step::End;  // no sample after the last one to lean on
      } else {
        Physical = A;
      }
    }
    ++Out_Index_;
    const long double Count =
        Rules_.Count_At_Zero + Physical * Microvolts_Per_Unit_ / Rules_.Uv_Per_Count;
    const long double Clipped =
        std::clamp(std::round(Count), static_cast<long double>(Lowest_Count),
                   static_cast<long double>(Highest_Count));
    Value = static_cast<Pc::Integer>(std::isnan(Clipped) ? Lowest_Count : Clipped);
    return Recording_Reader::Step::Value;
  }

  Recording_Header Header() const override { return Header_; }

 private:
  // Input sample Index (never before the chunk in hand), read forward a chunk at a time.
  Recording_Reader::Step Sample(long long Index, double& Value, std::string& Error) {
    if (Index >= In_Count_) return Recording_Reader::Step::End;
    if (Index < Chunk_From_) {
      // Never: the sensor's instants go forward at least one input sample each.
      Error = Path_ + ": read back to sample " + std::to_string(Index + 1);
      return Recording_Reader::Step::Bad;
    }
    while (Index >= Chunk_From_ + Chunk_Size_) {
      Chunk_From_ += Chunk_Size_;
      const long long Left = In_Count_ - Chunk_From_;
      const int Want = static_cast<int>(std::min<long long>(Chunk_Samples, Left));
      const int Got = edfread_physical_samples(File_.Handle(), Signal_, Want, Chunk_);
      if (Got != Want) {
        Error = Path_ + ": read error at sample " + std::to_string(Chunk_From_ + 1) + " of " +
                std::to_string(In_Count_) + " (the file changed or is damaged)";
        return Recording_Reader::Step::Bad;
      }
      Chunk_Size_ = Got;
    }
    Value = Chunk_[Index - Chunk_From_];
    return Recording_Reader::Step::Value;
  }

  std::string Path_;
  Recording_Rules Rules_;
  Edf_File File_;
  Recording_Header Header_;
  int Signal_ = -1;
  bool Same_Rate_ = true;
  long double In_Per_Record_ = 0;
  long double Record_Ticks_ = 0;
  double Microvolts_Per_Unit_ = 1;
  long long In_Count_ = 0;
  long long Out_Index_ = 0;
  long long Chunk_From_ = 0;
  long long Chunk_Size_ = 0;
  double Chunk_[Chunk_Samples] = {};
};

}  // namespace

std::mutex& Edflib_Lock() {
  static std::mutex Lock;
  return Lock;
}

Edf_Kind Edf_Kind_Of(const unsigned char (&First)[8]) {
  if (std::memcmp(First, "0       ", 8) == 0) return Edf_Kind::Edf;
  if (First[0] == 0xFF && std::memcmp(First + 1, "BIOSEMI", 7) == 0) return Edf_Kind::Bdf;
  return Edf_Kind::None;
}

Base::Result<std::unique_ptr<Recording_Reader::Source>> Open_Edf_Source(
    int Fd, const std::string& Path, const Recording_Rules& Rules) {
  const Edf_Kind Kind = Edf_Kind_Of_File(Fd);
  auto Source = std::make_unique<Edf_Source>(Path, Rules);
  if (std::string Fault = Source->Open(Kind, Fd); !Fault.empty())
    return Base::Failure{Path + ": " + Fault};
  return std::unique_ptr<Recording_Reader::Source>(std::move(Source));
}

Edf_Kind Edf_Kind_Of_File(int Fd) {
  char Head[Fixed_Header_Bytes] = {};
  std::size_t Got = 0;
  while (Got < sizeof Head) {
    const ssize_t Read = ::pread(Fd, Head + Got, sizeof Head - Got, static_cast<off_t>(Got));
    if (Read < 0 && errno == EINTR) continue;
    if (Read <= 0) break;
    Got += static_cast<std::size_t>(Read);
  }
  unsigned char First[8] = {};
  if (Got < sizeof First || std::find(Head, Head + Got, '\n') != Head + Got) return Edf_Kind::None;
  std::memcpy(First, Head, sizeof First);
  return Edf_Kind_Of(First);
}

bool Is_Edf_File(const std::string& Path) {
  const Base::Result<int> File = Open_Regular_File(Path);
  if (!File.Ok()) return false;
  const Edf_Kind Kind = Edf_Kind_Of_File(File.Value());
  ::close(File.Value());
  return Kind != Edf_Kind::None;
}

Base::Result<Edf_Annotations> Load_Edf_Annotations(const std::string& Path, std::uint64_t Max_Bytes) {
  const Base::Result<int> Opened = Open_Regular_File(Path);
  if (!Opened.Ok()) return Base::Failure{Opened.Error()};
  const int Fd = Opened.Value();
  const Edf_Kind Kind = Edf_Kind_Of_File(Fd);
  struct stat Info {};
  const bool Sized = ::fstat(Fd, &Info) == 0;
  std::string Fault = Kind == Edf_Kind::None ? "not an EDF+ or BDF+ file" : Size_Fault(Fd, Kind);
  ::close(Fd);
  if (Fault.empty() && Sized && static_cast<std::uint64_t>(Info.st_size) > Max_Bytes)
    Fault = "too large for annotations (more than " + std::to_string(Max_Bytes) + " bytes)";
  if (!Fault.empty()) return Base::Failure{Path + ": " + Fault};
  Edf_File File;
  if (Fault = File.Open(Path, EDFLIB_READ_ALL_ANNOTATIONS); !Fault.empty())
    return Base::Failure{Path + ": " + Fault};
  const edf_hdr_struct& H = File.Header();
  if (H.filetype != EDFLIB_FILETYPE_EDFPLUS && H.filetype != EDFLIB_FILETYPE_BDFPLUS)
    return Base::Failure{Path + ": an EDF or BDF file without annotations (EDF+ or BDF+ holds them)"};
  Edf_Annotations Got;
  Got.Start_Of_Day = (H.starttime_hour * 60.0 + H.starttime_minute) * 60 + H.starttime_second +
                     static_cast<double>(H.starttime_subsecond) / EDFLIB_TIME_DIMENSION;
  for (long long N = 0; N < H.annotations_in_file; ++N) {
    edf_annotation_struct A {};
    if (edf_get_annotation(File.Handle(), static_cast<int>(N), &A) != 0)
      return Base::Failure{Path + ": annotation " + std::to_string(N + 1) + " cannot be read"};
    Edf_Annotation One;
    One.Onset = static_cast<double>(A.onset) / EDFLIB_TIME_DIMENSION;
    if (A.duration_l >= 0) One.Duration = static_cast<double>(A.duration_l) / EDFLIB_TIME_DIMENSION;
    One.Text = std::string(Trimmed(A.annotation));
    Got.List.push_back(std::move(One));
  }
  return Got;
}

}  // namespace Nightlog
