#include "nightlog/picture/report.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <streambuf>
#include <string>
#include <sstream>
#include <ostream>

#include "base/escaped_text.hpp"
#include "nightlog/picture/night_edf.hpp"
#include "nightlog/picture/night_picture.hpp"
#include "nightlog/picture/picture_file.hpp"
#include "nightlog/log/recording.hpp"

namespace Nightlog {

namespace {

std::string Seconds_Text(double Seconds) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.0f s", Seconds);
  return Text;
}

void Row(std::ostream& Out, const std::string& Name, const std::string& Value) {
  Out << "  " << Name << std::string(Name.size() < 24 ? 24 - Name.size() : 1, ' ') << Value
      << '\n';
}

}  // namespace

void Print_Summary(std::ostream& Out, const Night& Of, const Night_Summary& S,
                   const Rem_Score* Rem) {
  Out << "Night " << Of.Number << " (lines " << Of.First_Line << "-" << Of.Last_Line << ")\n";
  Row(Out, "start", Clock_Text(S.Start));
  Row(Out, "end", Clock_Text(S.End) + (S.Closed ? "" : " (no close record: cut short)"));
  Row(Out, "length", Length_Text(S.End - S.Start));
  Row(Out, "REM detections", std::to_string(S.Detections));
  Row(Out, "cues (LEDs on)", std::to_string(S.Cues));
  Row(Out, "alarms", std::to_string(S.Alarms) +
                         (S.Alarms_Unstopped > 0
                              ? " (" + std::to_string(S.Alarms_Unstopped) + " not stopped by a press)"
                              : ""));
  Row(Out, "alarm to press, median",
      S.Median_Alarm_To_Press ? Seconds_Text(*S.Median_Alarm_To_Press) : "-");
  Row(Out, "alarm to press, longest",
      S.Longest_Alarm_To_Press ? Seconds_Text(static_cast<double>(*S.Longest_Alarm_To_Press)) : "-");
  Row(Out, "time watched", Length_Text(S.Watched));
  std::string Kinds;
  for (int K = 0; K < Press_Kinds; ++K) {
    if (S.Presses_By_Kind[static_cast<std::size_t>(K)] == 0) continue;
    Kinds += (Kinds.empty() ? " (" : ", ") + std::to_string(S.Presses_By_Kind[static_cast<std::size_t>(K)]) +
             " " + std::string(Press_Kind_Name(static_cast<Press_Kind>(K)));
  }
  Row(Out, "button presses", std::to_string(S.Presses) + (Kinds.empty() ? "" : Kinds + ")"));
  Row(Out, "purges", std::to_string(S.Purges));
  if (Rem != nullptr && Rem->Rem_Periods == 0) {
    Row(Out, "REM periods", "none within the night");
    Row(Out, "cues outside REM", std::to_string(Rem->Cues_Outside_Rem));
  } else if (Rem != nullptr) {
    Row(Out, "REM periods cued", std::to_string(Rem->Rem_Periods_Cued) + " of " +
                                     std::to_string(Rem->Rem_Periods));
    Row(Out, "cues in REM", std::to_string(Rem->Cues_In_Rem));
    Row(Out, "cues outside REM", std::to_string(Rem->Cues_Outside_Rem));
  }
  Out << "  settings in force       (" << Setting_Names_Text(" ") << ")\n";
  for (const Settings_Change& Change : S.Settings) {
    const std::string When = Change.Line == 0
                                 ? "from the start (defaults)"
                                 : "from " + Clock_Text(Change.At) + " (line " +
                                       std::to_string(Change.Line) + ")";
    Row(Out, "", When + ": " + Settings_Text(Change.Values));
  }
  Row(Out, "unreadable lines", std::to_string(S.Bad_Count));
  for (const Bad_Line& Bad : S.Bad) Out << "    line " << Bad.Line << ": " << Bad.Reason() << '\n';
  if (S.Bad_Count > S.Bad.size())
    Out << "    (" << S.Bad_Count - S.Bad.size() << " more not listed)\n";
}

namespace {

// The first instant at or after Origin with the time of day of At.
long At_Or_After(const Clock& At, long Origin) {
  constexpr long Day = 24L * 3600;
  return Origin + ((At.Seconds_Of_Day() - Origin) % Day + Day) % Day;
}

// A time as At_Or_After placed it from the night's start: its clock time, and "the next day"
// when it fell past the midnight after that start.
std::string Placed_Text(long At, const Night& N) {
  constexpr long Day = 24L * 3600;
  return Clock_Text(At) + (At / Day > N.Start() / Day ? " the next day" : "");
}

std::string Night_Span(const Night& N) {
  return "night " + std::to_string(N.Number) + " (" + Clock_Text(N.Start()) + " to " +
         Clock_Text(N.End()) + ")";
}

// The periods that reach into the night; those that do not are said on Err.
std::vector<Rem_Period> Rem_Within(const std::vector<Rem_Period>& Periods, const Night& N,
                                   std::ostream& Err) {
  std::vector<Rem_Period> Within;
  std::string Outside;
  std::size_t Outside_Count = 0;
  for (const Rem_Period& P : Periods) {
    if (P.Until > static_cast<double>(N.Start()) && P.From < static_cast<double>(N.End())) {
      Within.push_back(P);
      continue;
    }
    Outside += (Outside.empty() ? "" : ", ") + Clock_Text(static_cast<long>(P.From)) + "-" +
               Clock_Text(static_cast<long>(P.Until));
    ++Outside_Count;
  }
  if (Within.empty())
    Err << "somnilumina-report: note: no REM period lies within " << Night_Span(N)
        << ": no cue can hit one; are the periods those of this night?\n";
  else if (Outside_Count > 0)
    Err << "somnilumina-report: note: " << (Outside_Count == 1 ? "the REM period " : "the REM periods ")
        << Outside << (Outside_Count == 1 ? " lies" : " lie") << " outside " << Night_Span(N) << "\n";
  return Within;
}

}  // namespace

std::string Last_Night_Date(const std::string& Log_Path, long Length) {
  struct stat Status {};
  if (::stat(Log_Path.c_str(), &Status) != 0) return {};
  const std::time_t Began = Status.st_mtime - Length;
  std::tm Local{};
  if (localtime_r(&Began, &Local) == nullptr) return {};
  char Text[64];
  if (std::strftime(Text, sizeof Text, "%a %d %b %Y", &Local) == 0) return {};
  return Text;
}

std::string Picture_Path_Of(const std::string& Path, std::size_t Number, bool Several) {
  if (!Several) return Path;
  const std::size_t Dot = Path.rfind('.');
  const std::size_t Slash = Path.rfind('/');
  const bool Has_Extension = Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash);
  const std::string Suffix = "-" + std::to_string(Number);
  return Has_Extension ? Path.substr(0, Dot) + Suffix + Path.substr(Dot) : Path + Suffix;
}

namespace {

// Text written now and copied out later: its first Limit bytes in memory, the rest in an
// unnamed temporary file (gone with the process, whatever ends it).
class Held_Text final : public std::streambuf {
 public:
  explicit Held_Text(std::size_t Limit) : Limit_(Limit) {}
  Held_Text(const Held_Text&) = delete;
  Held_Text& operator=(const Held_Text&) = delete;
  ~Held_Text() override {
    if (Spill_ != nullptr) std::fclose(Spill_);
  }

  void Add(std::string_view Text) { Put(Text.data(), Text.size()); }

  // The text whole onto Out; a failure when part of it could not be kept or read back.
  Base::Status Copy_To(std::ostream& Out) {
    Out.write(Kept_.data(), static_cast<std::streamsize>(Kept_.size()));
    if (Spill_ != nullptr && Error_.empty()) {
      if (std::fflush(Spill_) != 0 || std::fseek(Spill_, 0, SEEK_SET) != 0) {
        Error_ = std::strerror(errno);
      } else {
        char Buffer[1 << 16];
        std::size_t Got = 0;
        while ((Got = std::fread(Buffer, 1, sizeof Buffer, Spill_)) > 0)
          Out.write(Buffer, static_cast<std::streamsize>(Got));
        if (std::ferror(Spill_) != 0) Error_ = "a read error";
      }
    }
    if (!Error_.empty())
      return Base::Failure{"a night's summary could not be held until its picture was named (" +
                               Error_ + "): it is cut short",
                           Base::Exit_Failed};
    return Base::Done{};
  }

 protected:
  int_type overflow(int_type C) override {
    if (traits_type::eq_int_type(C, traits_type::eof())) return traits_type::not_eof(C);
    const char Char = traits_type::to_char_type(C);
    Put(&Char, 1);
    return C;
  }
  std::streamsize xsputn(const char* Text, std::streamsize Count) override {
    Put(Text, static_cast<std::size_t>(Count));
    return Count;
  }

 private:
  void Put(const char* Text, std::size_t Count) {
    if (Spill_ == nullptr) {
      const std::size_t Room = Kept_.size() < Limit_ ? Limit_ - Kept_.size() : 0;
      const std::size_t Here = std::min(Room, Count);
      Kept_.append(Text, Here);
      Text += Here;
      Count -= Here;
      if (Count == 0) return;
      if (!Error_.empty()) return;
      Spill_ = Unnamed_File();
      if (Spill_ == nullptr) {
        Error_ = std::strerror(errno);
        return;
      }
    }
    if (Error_.empty() && std::fwrite(Text, 1, Count, Spill_) != Count) Error_ = std::strerror(errno);
  }

  // A file of no name in the temporary folder (where O_TMPFILE is not had, one removed as
  // soon as it is made).
  static std::FILE* Unnamed_File() {
    const int Fd = ::open(P_tmpdir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (Fd < 0) return std::tmpfile();
    std::FILE* File = ::fdopen(Fd, "w+b");
    if (File == nullptr) ::close(Fd);
    return File;
  }

  std::size_t Limit_;
  std::string Kept_;
  std::FILE* Spill_ = nullptr;
  std::string Error_;  // why part of the text was lost
};

// The report's run over a log read night by night: each picked night is summed up and drawn
// into a temporary file as soon as it has been read; the pictures get their names at the end.
class Report_Run {
 public:
  Report_Run(const Report_Options& Options, Picture_Format Format, bool Edf,
             std::span<const std::string> Inputs, const Recording* Trace, std::ostream& Out,
             std::ostream& Err)
      : Options_(Options), Format_(Format), Edf_(Edf), Inputs_(Inputs), Trace_(Trace), Out_(&Out),
        Err_(Err) {}

  // What is printed from now on goes to Out.
  void Print_Into(std::ostream& Out) { Out_ = &Out; }

  void Take(Night& N) {
    if (!Outcome_.Ok()) return;
    if (Options_.Overview) {
      // A night read again from the log keeps only where it lies there, not its periods.
      Overview_Row Row{N.Number, N.Start(), N.End(), {}, {}, Summarise(N), {}, {}};
      if (N.In_File) {
        Row.Walked = std::move(N);
        Row.Walked->Bad.clear();
      } else {
        Row.Periods = Periods_Of(N);
        Row.Beeps = Beeps_Of(N);
      }
      Row.Summary.Bad.clear();  // only the counts are kept, for every night
      Row.Summary.Settings.clear();
      Overview_.push_back(std::move(Row));
      return;
    }
    if (Options_.Last_Night) {
      Last_ = std::move(N);
      return;
    }
    if (Options_.Night && N.Number != *Options_.Night) return;
    Process(N);
  }

  // After the whole log: the last night when asked for, the names given. The summaries go out
  // only now, each picture's line once the picture has its name: what stdout says was written
  // was written.
  Base::Status Finish(std::size_t Nights_Read) {
    if (Options_.Overview) return Finish_Overview();
    if (Options_.Last_Night && Last_ && Outcome_.Ok()) Process(*Last_);
    if (Outcome_.Ok() && Options_.Night && *Options_.Night > Nights_Read)
      return Base::Bad_Input(Options_.Log_Path + ": no night " + std::to_string(*Options_.Night) +
                             " (the log has " + std::to_string(Nights_Read) + ")");
    if (!Outcome_.Ok()) {
      Print_Held_Failing(0);
      return Outcome_;
    }
    Flush_Pending();
    // A stretch that misses every night it was held against draws nothing: a mistake, not a
    // report.
    if (Drawn_.empty() && Missed_ > 0) {
      Print_Held_Failing(0);
      return Base::Bad_Input("--from and --to: the stretch lies outside every night of " +
                             Options_.Log_Path + "; no picture was written");
    }
    // Each name checked again now that it is known, then every picture renamed to its name.
    for (Drawn_Night& D : Drawn_) {
      if (const Base::Status Allowed = Check_Picture_Path(D.Name, Inputs_); !Allowed.Ok()) {
        Print_Held_Failing(0);
        return Base::Failure{Allowed.Error() + "; no picture was written", Allowed.Code()};
      }
    }
    for (std::size_t I = 0; I < Drawn_.size(); ++I) {
      if (const Base::Status Named = Drawn_[I].File.Commit(Drawn_[I].Name); !Named.Ok()) {
        std::string Left = I == 0 ? "no picture was written" : "written before it:";
        for (std::size_t J = 0; J < I; ++J) Left += " " + Drawn_[J].Name;
        Print_Held_Failing(I);
        return Base::Failure{Named.Error() + "; " + Left, Named.Code()};
      }
    }
    return Print_Held(Drawn_.size());
  }

 private:
  struct Drawn_Night {
    std::size_t Number;
    Picture_File File;
    std::string Name;
  };
  // A night's summary as it will be printed, with the picture drawn of it (an index into
  // Drawn_), if any.
  struct Held_Summary {
    std::unique_ptr<Held_Text> Text;
    std::optional<std::size_t> Drawn;
  };

  // The summaries held, each drawn night's "picture" line only when its picture is among the
  // first Committed, the ones renamed to their names.
  // A failure when a summary could not be held whole.
  Base::Status Print_Held(std::size_t Committed) {
    Base::Status Held = Base::Done{};
    for (const Held_Summary& H : Held_) {
      if (Base::Status Copied = H.Text->Copy_To(*Out_); !Copied.Ok() && Held.Ok())
        Held = std::move(Copied);
      if (!H.Drawn) continue;
      // The night as EDF+ is a file of records, not a picture.
      const std::string What = Edf_ ? "file" : "picture";
      if (*H.Drawn < Committed)
        *Out_ << "  " << What << std::string(24 - What.size(), ' ')
             << Base::Escaped(Drawn_[*H.Drawn].Name) << "\n\n";
      else
        *Out_ << "  (" << What << " not written)\n\n";
    }
    Held_.clear();
    return Held;
  }

  // The same when the run has failed already: a summary not held whole is only said.
  void Print_Held_Failing(std::size_t Committed) {
    if (const Base::Status Held = Print_Held(Committed); !Held.Ok())
      Err_ << "somnilumina-report: " << Held.Error() << '\n';
  }

  // The table of every night on Out and their picture.
  Base::Status Finish_Overview() {
    if (!Outcome_.Ok()) return Outcome_;
    // The rows dated as the picture dates them: the last night from the log file's time.
    if (!Overview_.empty()) Overview_.back().Date = Last_Night_Date(Options_.Log_Path, Overview_.back().End - Overview_.back().Start);
    *Out_ << "night  date             start     end       length   detections  cues  alarms  presses  unreadable\n";
    for (const Overview_Row& R : Overview_) {
      char Line[200];
      std::snprintf(Line, sizeof Line, "%5zu  %-15s  %-8s  %-8s  %7s  %10d  %4d  %6d  %7d  %10zu%s\n", R.Number,
                    R.Date.empty() ? "not known" : R.Date.c_str(),
                    Clock_Text(R.Start).c_str(), Clock_Text(R.End).c_str(),
                    Length_Text(R.End - R.Start).c_str(), R.Summary.Detections, R.Summary.Cues,
                    R.Summary.Alarms, R.Summary.Presses, R.Summary.Bad_Count,
                    R.Summary.Closed ? "" : "  (cut short)");
      *Out_ << Line;
    }
    Picture_File Into(Options_.Picture_Path, Inputs_);
    if (Base::Status Drawn = Draw_Overview(Overview_, Options_.Log_Path, Into, Format_); !Drawn.Ok())
      return Drawn;
    for (const Overview_Row& R : Overview_)
      if (R.Walked && !R.Walked->Read_Error().empty())
        return Base::Bad_Input(R.Walked->Read_Error() + "; no picture was written");
    if (const Base::Status Named = Into.Commit(); !Named.Ok())
      return Base::Failure{Named.Error() + "; no picture was written", Named.Code()};
    *Out_ << "picture  " << Base::Escaped(Options_.Picture_Path) << '\n';
    return Base::Done{};
  }

  void Process(const Night& N) {
    ++Picked_;
    // A later picked night means one picture per night, named by number.
    if (Picked_ == 2) Several_ = true;
    // The numbered names, each checked before its night is drawn (the first once a second
    // night shows that names are numbered).
    if (Picked_ == 2 && !Drawn_.empty() && !Name_Allowed(Drawn_.back().Number)) return;
    Flush_Pending();
    // Where a recording says when it began, REM times count from it; else from the night.
    std::optional<long> Recording_At;
    if (Trace_ != nullptr && Trace_->Start) Recording_At = Clock_On_Night(*Trace_->Start, N.Start());
    std::optional<Rem_Overlay> Rem;
    if (Options_.Rem) {
      Base::Result<std::vector<Rem_Period>> Periods =
          Load_Rem_Periods(*Options_.Rem, Recording_At.value_or(N.Start()));
      if (!Periods.Ok()) {
        Outcome_ = Base::Bad_Input(Periods.Error());
        return;
      }
      Rem = Rem_Overlay{Rem_Within(Periods.Value(), N, Err_), {}};
      Rem->Score = Score_Night_Cues(N, Rem->Periods);
    }
    const Night_Summary Summary = Summarise(N);
    Pending_ = std::make_unique<Held_Text>(Options_.Held_Text_Bytes);
    {
      std::ostream Text(Pending_.get());
      Print_Summary(Text, N, Summary, Rem ? &Rem->Score : nullptr);
    }
    Pending_Drawn_ = false;
    if (N.Empty()) {
      Pending_->Add("  (no records: no picture)\n\n");
      return;
    }
    Sensor_Trace Sensor_Of_Night;
    if (Trace_ != nullptr) {
      Sensor_Of_Night.Values = &Trace_->Values;
      Sensor_Of_Night.Rate = Recording_Rate;
      Sensor_Of_Night.Start_At = static_cast<double>(N.Start());
      if (Recording_At) Sensor_Of_Night.Start_At = static_cast<double>(*Recording_At);
      // A recording of another night is drawn all the same, but said.
      const double Until = Sensor_Of_Night.Start_At + Trace_->Seconds();
      if (Until <= static_cast<double>(N.Start()) ||
          Sensor_Of_Night.Start_At >= static_cast<double>(N.End()))
        Err_ << "somnilumina-report: warning: the recording " << Base::Escaped(Trace_->Path) << " ("
             << Clock_Text(static_cast<long>(Sensor_Of_Night.Start_At)) << " to "
             << Clock_Text(static_cast<long>(Until)) << ") does not overlap night " << N.Number
             << " (" << Clock_Text(N.Start()) << " to " << Clock_Text(N.End()) << ")\n";
    }
    Picture_Request Request;
    Request.Of = &N;
    Request.Sensor = Trace_ != nullptr ? &Sensor_Of_Night : nullptr;
    Request.Rem = Rem ? &*Rem : nullptr;
    Request.Summary = &Summary;
    Request.Log_Name = Options_.Log_Path;
    if (Trace_ != nullptr) Request.Date = Trace_->Date;
    if (Options_.From || Options_.To) {
      // Each time at its first instant at or after the night's start, as the REM stretches.
      const long From = Options_.From ? At_Or_After(*Options_.From, N.Start()) : N.Start();
      const long Until = Options_.To ? At_Or_After(*Options_.To, N.Start()) : N.End();
      const std::string Stretch = Clock_Text(From) + " to " + Clock_Text(Until);
      if (Until <= From) {
        Refuse("--from " + Placed_Text(From, N) + " and --to " + Placed_Text(Until, N) +
               ": the stretch ends before it begins in " + Night_Span(N) +
               ": each time is placed at its first instant at or after the night's start, so a "
               "time before " + Clock_Text(N.Start()) + " falls on the next day");
        return;
      }
      if (From >= N.End()) {
        // A night picked by number must be drawn: its stretch missing it is a mistake.
        if (Options_.Night || Options_.Last_Night) {
          Refuse(Stretch + " lies outside " + Night_Span(N));
          return;
        }
        Pending_->Add("  (" + Stretch + " lies outside this night: no picture)\n\n");
        ++Missed_;
        return;
      }
      Request.Window = {From, Until};
    }
    if (Several_ && !Name_Allowed(N.Number)) return;
    // Drawn beside the name it will have where that is known already (its error names it);
    // the first of several nights learns its number only when a second night comes.
    const std::string Name = Several_ || Options_.Night || Options_.Last_Night
                                 ? Picture_Path_Of(Options_.Picture_Path, N.Number, Several_)
                                 : Options_.Picture_Path;
    Picture_File Into(Name, Inputs_);
    const Base::Status Drawn = Edf_ ? Write_Night_Edf(Edf_Request_Of(N, Sensor_Of_Night), Into)
                                    : Draw_Night(Request, Into, Format_);
    // A night too big to hold is read again as it is drawn: the log must still be there.
    if (Drawn.Ok() && !N.Read_Error().empty()) {
      Outcome_ = Base::Bad_Input(N.Read_Error() + "; no picture was written");
      return;
    }
    if (!Drawn.Ok()) {
      Outcome_ = Base::Failure{
          Drawn.Error() + (Drawn_.empty() ? "" : "; no picture of any night was written"),
          Drawn.Code()};
      return;
    }
    Drawn_.push_back({N.Number, std::move(Into), {}});
    Pending_Drawn_ = true;
  }

  void Refuse(const std::string& Why) { Outcome_ = Base::Bad_Input(Why + "; no picture was written"); }

  Night_Edf_Request Edf_Request_Of(const Night& N, const Sensor_Trace& Sensor) const {
    Night_Edf_Request Asked;
    Asked.Of = &N;
    Asked.Trace = Trace_;
    Asked.Trace_At = Sensor.Start_At;
    Asked.Rules = Options_.Rules;
    return Asked;
  }

  // False (and the run failed) when night Number's numbered picture name is refused.
  bool Name_Allowed(std::size_t Number) {
    const std::string Name = Picture_Path_Of(Options_.Picture_Path, Number, true);
    const Base::Status Allowed = Check_Picture_Path(Name, Inputs_);
    if (Allowed.Ok()) return true;
    Outcome_ = Base::Failure{Allowed.Error() + "; no picture was written", Allowed.Code()};
    return false;
  }

  // The summary of the night before, now that its picture's name is known.
  void Flush_Pending() {
    if (!Pending_) return;
    Held_Summary Held{std::move(Pending_), std::nullopt};
    if (Pending_Drawn_) {
      Drawn_Night& D = Drawn_.back();
      D.Name = Picture_Path_Of(Options_.Picture_Path, D.Number, Several_);
      Held.Drawn = Drawn_.size() - 1;
    }
    Held_.push_back(std::move(Held));
    Pending_.reset();
    Pending_Drawn_ = false;
  }

  const Report_Options& Options_;
  Picture_Format Format_;
  bool Edf_ = false;  // the night as EDF+, not a picture
  std::span<const std::string> Inputs_;
  const Recording* Trace_;
  std::ostream* Out_;
  std::ostream& Err_;
  std::optional<Night> Last_;
  std::vector<Overview_Row> Overview_;
  std::vector<Drawn_Night> Drawn_;
  std::vector<Held_Summary> Held_;
  std::unique_ptr<Held_Text> Pending_;  // the last night's summary, until its picture's name is known
  bool Pending_Drawn_ = false;
  std::size_t Missed_ = 0;  // nights that the --from/--to stretch missed
  std::size_t Picked_ = 0;
  bool Several_ = false;
  Base::Status Outcome_ = Base::Done{};  // the run's failure, once it has failed
};

}  // namespace

Base::Status Run_Report(const Report_Options& Options, std::ostream& Out, std::ostream& Err) {
  auto Fail = [](std::string Message) -> Base::Status { return Base::Bad_Input(std::move(Message)); };
  // The night as EDF+ goes by the same rules as a picture: only its writer differs.
  const bool Edf = Is_Edf_Name(Options.Picture_Path);
  const std::optional<Picture_Format> Format =
      Edf ? std::optional<Picture_Format>(Picture_Format::Png) : Format_Of(Options.Picture_Path);
  if (!Format)
    return Fail(Options.Picture_Path +
                ": the picture's name must end in .png, .svg or .pdf (or .edf for EDF+)");
  if (Edf && Options.Overview)
    return Fail("--overview draws a picture of every night: .png, .svg or .pdf, not .edf");
  // The picture's name before anything is read or drawn: never one of the inputs, never a
  // folder or a device, in a folder that exists.
  std::vector<std::string> Inputs{Options.Log_Path};
  if (Options.Recording_Path) Inputs.push_back(*Options.Recording_Path);
  if (Base::Status Allowed = Check_Picture_Path(Options.Picture_Path, Inputs); !Allowed.Ok())
    return Allowed;

  if (Options.Overview && (Options.Night || Options.Last_Night || Options.From || Options.To ||
                           Options.Rem || Options.Recording_Path))
    return Fail("--overview draws every night whole: no --night, --from, --to, --rem or --recording with it");
  if (Options.Rem) {
    if (const auto Periods = Load_Rem_Periods(*Options.Rem, 0); !Periods.Ok())
      return Fail(Periods.Error());
  }
  std::optional<Recording> Trace;
  if (Options.Recording_Path) {
    Base::Result<Recording> Got = Load_Recording(*Options.Recording_Path, Options.Rules);
    if (!Got.Ok()) return Fail(Got.Error());
    if (!Got.Value().Choice.empty())
      Err << "somnilumina-report: " << Base::Escaped(Got.Value().Choice) << '\n';
    Trace = std::move(Got).Value();
    if (Options.Recording_Start) Trace->Start = Options.Recording_Start;
  }

  // The summaries go out as the nights are read; one with no record is held back until the
  // log is known to hold a record at all (such a night is the first or the last).
  std::ostringstream Held;
  Report_Run Run(Options, *Format, Edf, Inputs, Trace ? &*Trace : nullptr, Held, Err);
  std::optional<Bad_Line> First_Bad;
  std::size_t Records_Seen = 0;
  // The level records, the bulk of a night, kept small; a night whose records would take more
  // than Options.Held_Bytes is read again from the log each time it is walked.
  const bool Levels_Apart = true;
  Night_Splitter Splitter([&](Night& N) {
    Run.Take(N);
    if (Records_Seen > 0) {
      Out << std::move(Held).str();
      Held.str({});
    }
  }, Levels_Apart, Options.Log_Path, Options.Held_Bytes);
  struct Counting_Sink final : Log_Reader::Sink {
    Night_Splitter& To;
    std::optional<Bad_Line>& First_Bad;
    std::size_t& Records;
    Counting_Sink(Night_Splitter& S, std::optional<Bad_Line>& B, std::size_t& R)
        : To(S), First_Bad(B), Records(R) {}
    void Take(const Record& R) override {
      ++Records;
      To.Take(R);
    }
    void Take(const Bad_Line& B) override {
      if (!First_Bad) First_Bad = B;
      To.Take(B);
    }
    void Fed_By(const Log_Reader& Reader) override { To.Fed_By(Reader); }
  } Reader_Sink(Splitter, First_Bad, Records_Seen);
  const Base::Result<std::size_t> Lines = Scan_Log_File(Options.Log_Path, Reader_Sink);
  if (!Lines.Ok()) return Fail(Lines.Error());
  Splitter.Finish();
  if (Lines.Value() == 0) return Fail(Options.Log_Path + ": empty log, no night to report");
  if (Records_Seen == 0)
    return Fail(Options.Log_Path + ":" + std::to_string(First_Bad->Line) +
                ": not a somni.out: no line is a record (" + First_Bad->Reason() + ")");
  // The log holds a record: what is held goes out, and the rest straight after it.
  Out << std::move(Held).str();
  Held.str({});
  Run.Print_Into(Out);
  return Run.Finish(Splitter.Nights_Read());
}

}  // namespace Nightlog
