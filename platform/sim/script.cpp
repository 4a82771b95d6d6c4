#include "platform/sim/script.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <map>

#include "nightlog/log/whole_file.hpp"
#include "platform/sim/sensor_source.hpp"

namespace Sim {

namespace {

constexpr Pc::Byte Enter_Key = Pc::Code_Enter;
constexpr Pc::Byte Esc_Key = Pc::Code_Escape;
constexpr Pc::Byte Tab_Key = Pc::Code_Tab;
constexpr Pc::Byte Backspace_Key = Pc::Code_Backspace;
constexpr std::uint64_t Default_End_After_Ns = 24ULL * 3600ULL * Ns_Per_Second;
constexpr std::uint64_t Default_Answer_Hold_Ns = Ns_Per_Second / 2;
constexpr std::uint64_t Max_Script_Seconds = 10ULL * 365ULL * 24ULL * 3600ULL;
// A script is read whole; its sensor recordings are streamed and may be of any length.
// A script is read a line at a time, each line no longer than this: a typed line or a sensor
// file's path is some tens of bytes, and a file that is no script (random bytes, one long
// line) is refused at its first line without being read whole.
constexpr std::size_t Longest_Script_Line = 64 * 1024;

std::string Lower(std::string_view Text) {
  std::string Result(Text);
  for (auto& C : Result) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return Result;
}

bool Is_Blank(char C) { return C == ' ' || C == '\t' || C == '\r'; }

std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && Is_Blank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && Is_Blank(Text.back())) Text.remove_suffix(1);
  return Text;
}

// Splits off the first blank-separated word of Text.
std::string_view Next_Word(std::string_view& Text) {
  Text = Trim(Text);
  std::size_t End = 0;
  while (End < Text.size() && !Is_Blank(Text[End])) ++End;
  const std::string_view Word = Text.substr(0, End);
  Text.remove_prefix(End);
  return Word;
}

// Seconds as an exact decimal ("12", "0.5", "600.020") into nanoseconds.
std::optional<std::uint64_t> Parse_Seconds(std::string_view Text) {
  if (Text.empty()) return std::nullopt;
  const std::size_t Dot = Text.find('.');
  const std::string_view Whole = Text.substr(0, Dot);
  const std::string_view Fraction = Dot == std::string_view::npos ? "" : Text.substr(Dot + 1);
  if (Whole.empty() && Fraction.empty()) return std::nullopt;
  // Nanoseconds are the finest step: digits beyond the ninth may only be zeros.
  std::string_view Fraction_Digits = Fraction;
  while (Fraction_Digits.size() > 9 && Fraction_Digits.back() == '0') Fraction_Digits.remove_suffix(1);
  if (Fraction_Digits.size() > 9) return std::nullopt;
  std::uint64_t Seconds = 0;
  for (const char C : Whole) {
    if (!std::isdigit(static_cast<unsigned char>(C))) return std::nullopt;
    Seconds = Seconds * 10 + static_cast<std::uint64_t>(C - '0');
    if (Seconds > Max_Script_Seconds) return std::nullopt;
  }
  std::uint64_t Nanos = 0;
  std::uint64_t Scale = 100'000'000ULL;
  for (const char C : Fraction) {
    if (!std::isdigit(static_cast<unsigned char>(C))) return std::nullopt;
  }
  for (const char C : Fraction_Digits) {
    Nanos += static_cast<std::uint64_t>(C - '0') * Scale;
    Scale /= 10;
  }
  return Seconds * Ns_Per_Second + Nanos;
}

template <typename T>
std::optional<T> Parse_Integer(std::string_view Text) {
  long long Value = 0;
  const char* First = Text.data();
  const char* Last = Text.data() + Text.size();
  if (First != Last && *First == '+') ++First;
  // One sign at most, and none at all for a field that cannot be negative.
  if (First != Last && *First == '-' && (First != Text.data() || !std::numeric_limits<T>::is_signed))
    return std::nullopt;
  const auto [End, Error] = std::from_chars(First, Last, Value);
  if (Error != std::errc{} || End != Last || First == Last) return std::nullopt;
  if (Value < static_cast<long long>(std::numeric_limits<T>::min()) ||
      Value > static_cast<long long>(std::numeric_limits<T>::max()))
    return std::nullopt;
  return static_cast<T>(Value);
}

std::optional<Pc::Clock_Time> Parse_Clock(std::string_view Text) {
  // H:MM:SS or H:MM:SS.hh
  Pc::Clock_Time Time;
  const std::size_t C1 = Text.find(':');
  if (C1 == std::string_view::npos) return std::nullopt;
  const std::size_t C2 = Text.find(':', C1 + 1);
  if (C2 == std::string_view::npos) return std::nullopt;
  const std::size_t Dot = Text.find('.', C2 + 1);
  const auto H = Parse_Integer<Pc::Word>(Text.substr(0, C1));
  const auto M = Parse_Integer<Pc::Word>(Text.substr(C1 + 1, C2 - C1 - 1));
  const auto S = Parse_Integer<Pc::Word>(Text.substr(C2 + 1, Dot == std::string_view::npos
                                                                  ? std::string_view::npos
                                                                  : Dot - C2 - 1));
  std::optional<Pc::Word> Hs = Pc::Word{0};
  if (Dot != std::string_view::npos) {
    const std::string_view Hundredths = Text.substr(Dot + 1);
    if (Hundredths.size() != 2) return std::nullopt;
    Hs = Parse_Integer<Pc::Word>(Hundredths);
  }
  if (!H || !M || !S || !Hs || *H > 23 || *M > 59 || *S > 59 || *Hs > 99) return std::nullopt;
  Time.Hour = *H;
  Time.Minute = *M;
  Time.Second = *S;
  Time.Hundredths = *Hs;
  return Time;
}

std::optional<std::vector<Pc::Byte>> Key_Bytes(std::string_view Name) {
  if (Name.size() == 1) {
    const auto C = static_cast<unsigned char>(Name[0]);
    if (C < 0x21 || C > 0x7E) return std::nullopt;
    return std::vector<Pc::Byte>{C};
  }
  const std::string Key = Lower(Name);
  struct Named {
    const char* Name;
    Pc::Byte Code;
    bool Extended;
  };
  static constexpr Named Table[] = {
      {"space", ' ', false},       {"enter", Enter_Key, false},
      {"esc", Esc_Key, false},     {"tab", Tab_Key, false},
      {"backspace", Backspace_Key, false},
      {"f1", Pc::Scan_F1, true},   {"f2", Pc::Scan_F2, true},
      {"f3", Pc::Scan_F3, true},   {"f4", Pc::Scan_F4, true},
      {"f5", Pc::Scan_F5, true},   {"f6", Pc::Scan_F6, true},
      {"f7", Pc::Scan_F7, true},   {"f8", Pc::Scan_F8, true},
      {"f9", Pc::Scan_F9, true},   {"f10", Pc::Scan_F10, true},
      {"f11", Pc::Scan_F11, true}, {"f12", Pc::Scan_F12, true},
      {"up", Pc::Scan_Up, true},   {"down", Pc::Scan_Down, true},
      {"left", Pc::Scan_Left, true}, {"right", Pc::Scan_Right, true},
      {"home", Pc::Scan_Home, true}, {"end", Pc::Scan_End, true},
      {"pgup", Pc::Scan_Page_Up, true}, {"pgdn", Pc::Scan_Page_Down, true},
      {"ins", Pc::Scan_Insert, true}, {"del", Pc::Scan_Delete, true},
  };
  for (const auto& Entry : Table) {
    if (Key == Entry.Name) {
      if (Entry.Extended) return std::vector<Pc::Byte>{0, Entry.Code};
      return std::vector<Pc::Byte>{Entry.Code};
    }
  }
  return std::nullopt;
}

std::string Join_Path(const std::string& Base, std::string_view Path) {
  if (!Path.empty() && Path.front() == '/') return std::string(Path);
  if (Base.empty()) return std::string(Path);
  return Base + "/" + std::string(Path);
}

}  // namespace

std::uint64_t Script::End_Request_Ns() const {
  if (End_Ns) return *End_Ns;
  return Latest_Ns() + Default_End_After_Ns;
}

std::uint64_t Script::Latest_Ns() const {
  std::uint64_t Latest = 0;
  for (const auto& Segment : Sensor) Latest = std::max(Latest, Segment.From_Ns);
  for (const auto& Event : Input) Latest = std::max(Latest, Event.At_Ns);
  for (const auto& Hold : Button) Latest = std::max(Latest, Hold.From_Ns);
  for (const auto& Fault : Faults) Latest = std::max(Latest, Fault.At_Ns);
  for (const auto& Fault : Device_Faults) Latest = std::max(Latest, Fault.At_Ns);
  return Latest;
}

Base::Result<Sensor_Segment> Load_Recording(const std::string& Path,
                                            const Recording_Rules& Rules) {
  const Base::Result<Nightlog::Recording_Facts> Checked = Nightlog::Check_Recording(Path, Rules);
  if (!Checked.Ok()) return Base::Failure{Escaped(Checked.Error())};
  Sensor_Segment Segment;
  Segment.Form = Sensor_Segment::Kind::File;
  Segment.Path = Path;
  Segment.Count = Checked.Value().Count;
  Segment.Rules = Rules;
  Segment.Choice = Checked.Value().Header.Choice;
  if (const std::string& Start = Checked.Value().Header.Start_Text; !Start.empty())
    Segment.Start = Parse_Clock(Start);
  return Segment;
}

namespace {

// A script read a line at a time: each line checked as it comes, the night's parts sorted at
// the end.
class Script_Parser {
 public:
  Script_Parser(std::string_view File_Name, const std::string& Base_Dir)
      : File_Name_(File_Name), Base_Dir_(Base_Dir) {}

  Base::Status Take(std::string_view Raw, std::size_t Line_Number) {
    auto Fail = [&](const std::string& What) {
      return Base::Failure{
          Escaped(std::string(File_Name_) + ":" + std::to_string(Line_Number) + ": " + What)};
    };
    std::string_view Line = Raw;
    if (const auto Hash = Line.find('#'); Hash != std::string_view::npos) Line = Line.substr(0, Hash);
    Line = Trim(Line);
    if (Line.empty()) return Base::Done{};
    std::string_view Rest = Line;
    const std::string Command = Lower(Next_Word(Rest));
    if (Command == "start") {
      const auto Time = Parse_Clock(Next_Word(Rest));
      if (!Time) return Fail("start needs a time of day as H:MM:SS.hh");
      Out_.Start = *Time;
      Out_.Start_Given = true;
    } else if (Command == "rate") {
      const auto Rate = Parse_Integer<std::uint32_t>(Next_Word(Rest));
      if (!Rate || *Rate == 0 || *Rate > 100000) return Fail("rate needs whole samples per second from 1 to 100000");
      Out_.Rate = *Rate;
    } else if (Command == "sensor") {
      const auto At = Parse_Seconds(Next_Word(Rest));
      if (!At) return Fail("sensor needs a time in seconds");
      Sensor_Segment Segment;
      Segment.From_Ns = *At;
      const std::string Form = Lower(Next_Word(Rest));
      if (Form == "steady" || Form == "value") {
        const auto Value = Parse_Integer<Pc::Integer>(Next_Word(Rest));
        if (!Value) return Fail("sensor " + Form + " needs a value from -32768 to 32767");
        Segment.Form = Sensor_Segment::Kind::Steady;
        Segment.First = *Value;
      } else if (Form == "alternate") {
        const auto A = Parse_Integer<Pc::Integer>(Next_Word(Rest));
        const auto B = Parse_Integer<Pc::Integer>(Next_Word(Rest));
        if (!A || !B) return Fail("sensor alternate needs two values from -32768 to 32767");
        Segment.Form = Sensor_Segment::Kind::Alternate;
        Segment.First = *A;
        Segment.Second = *B;
      } else if (Form == "file") {
        const std::string_view Path = Trim(Rest);
        Rest = {};
        if (Path.empty()) return Fail("sensor file needs a path");
        Segment.Form = Sensor_Segment::Kind::File;
        Segment.Path = Join_Path(Base_Dir_, Path);
        auto Known = Recordings_.find(Segment.Path);
        if (Known == Recordings_.end())
          Known = Recordings_.emplace(Segment.Path, Nightlog::Check_Recording(Segment.Path)).first;
        if (!Known->second.Ok()) return Fail(Known->second.Error());
        Segment.Count = Known->second.Value().Count;
        Segment.Choice = Known->second.Value().Header.Choice;
      } else {
        return Fail("unknown sensor form '" + Form + "' (steady, alternate, file, value)");
      }
      Out_.Sensor.push_back(std::move(Segment));
    } else if (Command == "at") {
      const auto At = Parse_Seconds(Next_Word(Rest));
      if (!At) return Fail("at needs a time in seconds");
      const std::string What = Lower(Next_Word(Rest));
      if (What == "key") {
        const std::string_view Name = Next_Word(Rest);
        const auto Bytes = Key_Bytes(Name);
        if (!Bytes) return Fail("unknown key '" + std::string(Name) + "'");
        Out_.Input.push_back({*At, *Bytes});
      } else if (What == "line") {
        // The text is what follows "line" and one blank, without trailing blanks.
        std::string_view Typed = Rest;
        if (!Typed.empty() && Is_Blank(Typed.front())) Typed.remove_prefix(1);
        while (!Typed.empty() && Is_Blank(Typed.back())) Typed.remove_suffix(1);
        Rest = {};
        Input_Event Event{*At, {}};
        for (const char C : Typed) Event.Bytes.push_back(static_cast<Pc::Byte>(C));
        Event.Bytes.push_back(Enter_Key);
        Out_.Input.push_back(std::move(Event));
      } else if (What == "button") {
        const auto Duration = Parse_Seconds(Next_Word(Rest));
        if (!Duration) return Fail("button needs a duration in seconds");
        Out_.Button.push_back({*At, *At + *Duration});
      } else if (What == "fault") {
        const std::string_view Name = Next_Word(Rest);
        const auto Kind = Fault_Kind_Named(Name);
        if (!Kind) return Fail("unknown fault '" + std::string(Name) + "' (append, create, remove, read, restore)");
        Out_.Faults.push_back({*At, *Kind});
      } else if (const std::string_view Changes = Device_Fault_Changes(What); !Changes.empty()) {
        const std::string_view Change = Next_Word(Rest);
        const auto Kind = Device_Fault_Named(What, Change);
        if (!Kind)
          return Fail("unknown " + What + " change '" + std::string(Change) + "' (" +
                      std::string(Changes) + ")");
        Out_.Device_Faults.push_back({*At, *Kind});
      } else {
        return Fail("unknown input '" + What +
                    "' (key, line, button, fault, goggles, sound, port, terminal)");
      }
    } else if (Command == "answer") {
      if (Out_.Answer) return Fail("answer is given twice (one rule answers every tone)");
      const auto After = Parse_Seconds(Next_Word(Rest));
      if (!After || *After == 0) return Fail("answer needs a time in seconds above 0");
      Answer_Rule Rule{*After, Default_Answer_Hold_Ns};
      if (const std::string_view Hold_Text = Next_Word(Rest); !Hold_Text.empty()) {
        const auto Hold = Parse_Seconds(Hold_Text);
        if (!Hold || *Hold == 0) return Fail("answer needs a hold in seconds above 0");
        Rule.Hold_Ns = *Hold;
      }
      Out_.Answer = Rule;
    } else if (Command == "end") {
      const auto At = Parse_Seconds(Next_Word(Rest));
      if (!At) return Fail("end needs a time in seconds");
      Out_.End_Ns = *At;
    } else {
      return Fail("unknown command '" + Command + "'");
    }
    if (!Trim(Rest).empty()) return Fail("unexpected '" + std::string(Trim(Rest)) + "'");
    return Base::Done{};
  }

  Base::Result<Script> Finish() && {
    std::stable_sort(Out_.Sensor.begin(), Out_.Sensor.end(),
                     [](const auto& A, const auto& B) { return A.From_Ns < B.From_Ns; });
    std::stable_sort(Out_.Input.begin(), Out_.Input.end(),
                     [](const auto& A, const auto& B) { return A.At_Ns < B.At_Ns; });
    std::stable_sort(Out_.Faults.begin(), Out_.Faults.end(),
                     [](const auto& A, const auto& B) { return A.At_Ns < B.At_Ns; });
    std::stable_sort(Out_.Device_Faults.begin(), Out_.Device_Faults.end(),
                     [](const auto& A, const auto& B) { return A.At_Ns < B.At_Ns; });
    return std::move(Out_);
  }

 private:
  std::string_view File_Name_;
  const std::string& Base_Dir_;
  Script Out_;
  // A recording named on several lines is checked once.
  std::map<std::string, Base::Result<Nightlog::Recording_Facts>> Recordings_;
};

}  // namespace

Base::Result<Script> Parse_Script(std::string_view Text, std::string_view File_Name,
                                  const std::string& Base_Dir) {
  Script_Parser Parser(File_Name, Base_Dir);
  std::size_t Line_Number = 0;
  while (!Text.empty()) {
    const std::size_t End = Text.find('\n');
    if (Base::Status Taken = Parser.Take(Text.substr(0, End), ++Line_Number); !Taken.Ok())
      return Base::Failure{Taken.Error()};
    Text.remove_prefix(End == std::string_view::npos ? Text.size() : End + 1);
  }
  return std::move(Parser).Finish();
}

Base::Result<Script> Load_Script(const std::string& Path) {
  const Base::Result<int> Fd = Nightlog::Open_Regular_File(Path);
  if (!Fd.Ok()) return Base::Failure{Escaped(Fd.Error())};
  const std::size_t Slash = Path.rfind('/');
  const std::string Base = Slash == std::string::npos ? std::string() : Path.substr(0, Slash);
  Script_Parser Parser(Path, Base);
  const Base::Result<std::size_t> Read = Nightlog::Read_Lines(
      Fd.Value(), Path, Longest_Script_Line,
      [&Parser](std::string_view Line, std::size_t Number) { return Parser.Take(Line, Number); });
  ::close(Fd.Value());
  if (!Read.Ok()) return Base::Failure{Escaped(Read.Error())};
  return std::move(Parser).Finish();
}

std::vector<std::string> Seeded_Faults::Lines() const {
  std::vector<std::pair<std::uint64_t, std::string>> Timed;
  for (const File_Fault& Fault : Files) Timed.emplace_back(Fault.At_Ns, Fault_Line(Fault));
  for (const Device_Fault& Fault : Devices) Timed.emplace_back(Fault.At_Ns, Device_Fault_Line(Fault));
  std::stable_sort(Timed.begin(), Timed.end(),
                   [](const auto& A, const auto& B) { return A.first < B.first; });
  std::vector<std::string> Out;
  for (auto& Line : Timed) Out.push_back(std::move(Line.second));
  return Out;
}

Seeded_Faults Add_Random_Faults(Script& Night, std::uint64_t Seed, const Fault_Services& Services) {
  const std::uint64_t Span = Night.End_Ns.value_or(Night.Latest_Ns());
  Night.End_Ns = Night.End_Request_Ns();
  Seeded_Faults Added;
  if (Services.Files) Added.Files = Random_Faults(Seed, Span);
  Added.Devices = Random_Device_Faults(Seed, Span, Services);
  Night.Faults.insert(Night.Faults.end(), Added.Files.begin(), Added.Files.end());
  std::stable_sort(Night.Faults.begin(), Night.Faults.end(),
                   [](const File_Fault& A, const File_Fault& B) { return A.At_Ns < B.At_Ns; });
  Night.Device_Faults.insert(Night.Device_Faults.end(), Added.Devices.begin(), Added.Devices.end());
  std::stable_sort(Night.Device_Faults.begin(), Night.Device_Faults.end(),
                   [](const Device_Fault& A, const Device_Fault& B) { return A.At_Ns < B.At_Ns; });
  return Added;
}

}  // namespace Sim
