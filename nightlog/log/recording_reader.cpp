/*
 * Reads a recording one value at a time. Open checks the file, gets a source for it and reads
 * ahead to the first value; Next hands out that held value before it asks the source for more. For
 * the text format, Text_Source cuts the file into lines in a fixed buffer, and Text_Lines judges
 * each line and gathers the header. An error found by Open or Next is kept, the source is dropped,
 * and later calls of Next give Bad until the reader is opened again.
 */
#include "nightlog/log/recording_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "nightlog/log/recording_source.hpp"

namespace Nightlog {

namespace {

// Enough for many thousand lines a read; a line longer than this can be no value.
constexpr std::size_t Buffer_Bytes = 64 * 1024;

// The carriage return counts as blank, so lines that end in "\r\n" read like those that end in
// "\n".
bool Is_Blank(char C) { return C == ' ' || C == '\t' || C == '\r'; }

std::string_view Trim_Line(std::string_view Text) {
  while (!Text.empty() && Is_Blank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && Is_Blank(Text.back())) Text.remove_suffix(1);
  return Text;
}

std::string Errno_Text(int Error) { return std::strerror(Error); }

std::string Kind_Of(mode_t Mode) {
  if (S_ISDIR(Mode)) return "is a directory";
  if (S_ISCHR(Mode) || S_ISBLK(Mode)) return "is a device";
  if (S_ISFIFO(Mode)) return "is a FIFO (named pipe)";
  if (S_ISSOCK(Mode)) return "is a socket";
  return "is not a regular file";
}

// The cast is needed because isdigit is undefined for the negative values that a plain char can
// have.
bool Is_Digit(char C) { return std::isdigit(static_cast<unsigned char>(C)) != 0; }

// The first "H:MM:SS" in a comment.
std::optional<Clock> Clock_In(std::string_view Text) {
  for (std::size_t I = 0; I < Text.size(); ++I) {
    if (!Is_Digit(Text[I])) continue;
    if (I > 0 && Is_Digit(Text[I - 1])) continue;
    std::size_t J = I;
    while (J < Text.size() && (Is_Digit(Text[J]) || Text[J] == ':' || Text[J] == '.')) ++J;
    const std::string_view Word = Text.substr(I, J - I);
    // A word needs two colons to be tried. In "# date 2024-03-05 23:10:07" the words 2024, 03 and
    // 05 are passed over and 23:10:07 goes to Parse_Clock; if that refuses a word, the search goes
    // on behind it.
    if (Word.find(':') != std::string_view::npos && Word.find(':') != Word.rfind(':')) {
      if (auto Got = Parse_Clock(Word)) return Got;
    }
    I = J;
  }
  return std::nullopt;
}

// "YYYY-MM-DD" of a comment "# date YYYY-MM-DD".
std::string Date_In(std::string_view Text) {
  constexpr std::string_view Mark = "# date ";
  if (!Text.starts_with(Mark)) return {};
  const std::string_view Date = Trim_Line(Text.substr(Mark.size()));
  // The date must be all that follows the mark: "# date 2024-03-05 23:10:07" gives no date, though
  // Clock_In still looks for a time in it. Only the shape is checked, not whether the day exists.
  if (Date.size() != 10 || Date[4] != '-' || Date[7] != '-') return {};
  for (const unsigned I : {0U, 1U, 2U, 3U, 5U, 6U, 8U, 9U})
    if (!Is_Digit(Date[I])) return {};
  return std::string(Date);
}

// The text format from a file: lines through a fixed buffer.
class Text_Source final : public Recording_Reader::Source {
 public:
  // Takes Fd over and closes it at the end of the file, on an error or on destruction. Path_ is
  // declared before Lines_, so Path is copied before it is moved from; swapping the two members
  // would break that.
  Text_Source(int Fd, std::string Path)
      : Fd_(Fd), Path_(Path), Lines_(std::move(Path)), Buffer_(new char[Buffer_Bytes]) {}
  ~Text_Source() override { Close(); }
  Text_Source(const Text_Source&) = delete;
  Text_Source& operator=(const Text_Source&) = delete;

  Recording_Reader::Step Next(Pc::Integer& Value, std::string& Error) override {
    for (;;) {
      // The view points into Buffer_ and holds only until the next call, which may move or
      // overwrite those bytes.
      const std::optional<std::string_view> Line = Next_Line(Error);
      // Error must be empty when Next is called, as its emptiness is what tells the end of the
      // file from a failure.
      if (!Line) return Error.empty() ? Recording_Reader::Step::End : Recording_Reader::Step::Bad;
      switch (Lines_.Take(*Line, Line_, Value)) {
        case Text_Lines::Kind::Value: return Recording_Reader::Step::Value;
        case Text_Lines::Kind::Skip: continue;
        case Text_Lines::Kind::Bad: Error = Lines_.Error(); return Recording_Reader::Step::Bad;
      }
    }
  }
  Recording_Header Header() const override { return Lines_.Header(); }

 private:
  void Close() {
    if (Fd_ >= 0) ::close(Fd_);
    Fd_ = -1;
  }

  // Moves what is left to the front and reads more behind it; false at the end or on an error.
  bool Fill(std::string& Error) {
    if (At_Eof_ || Fd_ < 0) return false;
    // Moving the rest to the front makes room to read. Next_Line deals with a full buffer before
    // it calls Fill; otherwise read would be asked for 0 bytes and its 0 taken for the end of the
    // file.
    if (Begin_ > 0) {
      std::memmove(Buffer_.get(), Buffer_.get() + Begin_, End_ - Begin_);
      End_ -= Begin_;
      Begin_ = 0;
    }
    for (;;) {
      const ssize_t Got = ::read(Fd_, Buffer_.get() + End_, Buffer_Bytes - End_);
      if (Got < 0 && errno == EINTR) continue;
      if (Got < 0) {
        // The message is made before Close, which may change errno.
        Error = Path_ + ": read error after line " + std::to_string(Line_) + ": " +
                Errno_Text(errno);
        At_Eof_ = true;
        Close();
        return false;
      }
      if (Got == 0) {
        At_Eof_ = true;
        Close();
        return false;
      }
      End_ += static_cast<std::size_t>(Got);
      return true;
    }
  }

  // The next line's text without its end, nullopt at the end of the file (or on an error).
  std::optional<std::string_view> Next_Line(std::string& Error) {
    for (;;) {
      const char* Start = Buffer_.get() + Begin_;
      const auto* Newline = static_cast<const char*>(std::memchr(Start, '\n', End_ - Begin_));
      if (Newline != nullptr) {
        const std::size_t Length = static_cast<std::size_t>(Newline - Start);
        Begin_ += Length + 1;
        if (Skipping_Long_Comment_) {
          // The rest of a comment that did not fit the buffer.
          Skipping_Long_Comment_ = false;
          continue;
        }
        ++Line_;
        return std::string_view(Start, Length);
      }
      if (End_ - Begin_ == Buffer_Bytes) {
        // A whole buffer without a line end: a long comment is passed over, anything else is
        // no value.
        if (!Skipping_Long_Comment_) {
          // A long line is counted once, when it first fills the buffer. Its tail is dropped later
          // without a count, so the numbers of the lines after it stay right.
          ++Line_;
          const std::string_view Text = Trim_Line(std::string_view(Start, End_ - Begin_));
          if (Text.empty() || Text.front() != '#') {
            Error = Path_ + ":" + std::to_string(Line_) + ": a line too long for a sensor value";
            At_Eof_ = true;
            Close();
            return std::nullopt;
          }
          Skipping_Long_Comment_ = true;
        }
        // The comment's bytes are dropped without reaching Lines_, so no clock time or date is
        // taken from a comment this long.
        Begin_ = End_ = 0;
        continue;
      }
      if (!Fill(Error)) {
        // After a read error the bytes left over may be half a value, so they are not handed on.
        if (!Error.empty() || Begin_ == End_) return std::nullopt;
        // The last line has no line end.
        const std::string_view Last(Buffer_.get() + Begin_, End_ - Begin_);
        Begin_ = End_;
        if (Skipping_Long_Comment_) {
          Skipping_Long_Comment_ = false;
          return std::nullopt;
        }
        ++Line_;
        return Last;
      }
    }
  }

  int Fd_ = -1;
  std::string Path_;
  Text_Lines Lines_;
  std::unique_ptr<char[]> Buffer_;
  // The bytes from Begin_ up to End_ are read but not yet handed on.
  std::size_t Begin_ = 0;
  std::size_t End_ = 0;
  bool At_Eof_ = false;
  bool Skipping_Long_Comment_ = false;
  std::uint64_t Line_ = 0;
};

}  // namespace

std::optional<Pc::Integer> Sensor_Value(std::string_view Text) {
  bool Negative = false;
  if (!Text.empty() && (Text.front() == '+' || Text.front() == '-')) {
    Negative = Text.front() == '-';
    Text.remove_prefix(1);
  }
  if (Text.empty()) return std::nullopt;
  long Value = 0;
  for (const char C : Text) {
    if (C < '0' || C > '9') return std::nullopt;
    Value = Value * 10 + (C - '0');
    // Checking after each digit keeps a long run of digits from overflowing. 32768 must pass here
    // because the sign is applied later: "-32768" is valid, and "32768" is refused by the last
    // check.
    if (Value > 32768) return std::nullopt;
  }
  if (Negative) Value = -Value;
  if (Value > 32767) return std::nullopt;
  return static_cast<Pc::Integer>(Value);
}

// On success the caller owns the descriptor; on a refusal it is already closed.
Base::Result<int> Open_Regular_File(const std::string& Path) {
  // Without O_NONBLOCK opening a FIFO waits for a writer, maybe for ever.
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (Fd < 0) return Base::Failure{Path + ": cannot open: " + Errno_Text(errno)};
  struct stat Info {};
  if (::fstat(Fd, &Info) != 0) {
    Base::Failure Failed{Path + ": cannot open: " + Errno_Text(errno)};
    ::close(Fd);
    return Failed;
  }
  // The open descriptor is checked, not the path, so the file checked is the one that is read.
  if (!S_ISREG(Info.st_mode)) {
    ::close(Fd);
    return Base::Failure{Path + ": " + Kind_Of(Info.st_mode) + ", not a file of text"};
  }
  const int Flags = ::fcntl(Fd, F_GETFL);
  if (Flags >= 0) (void)::fcntl(Fd, F_SETFL, Flags & ~O_NONBLOCK);
  return Fd;
}

Text_Lines::Kind Text_Lines::Take(std::string_view Line, std::uint64_t Number,
                                  Pc::Integer& Value) {
  const std::string_view Text = Trim_Line(Line);
  if (Text.empty()) {
    if (First_Blank_ == 0) First_Blank_ = Number;
    return Kind::Skip;
  }
  if (Text.front() == '#') {
    // The header closes at the first line that is neither empty nor a comment. Until then each
    // field keeps the first text found for it.
    if (!Any_Value_) {
      constexpr std::string_view Start_Mark = "# start ";
      if (Header_.Start_Text.empty() && Text.starts_with(Start_Mark))
        Header_.Start_Text = Trim_Line(Text.substr(Start_Mark.size()));
      if (Header_.Date.empty()) Header_.Date = Date_In(Text);
      if (!Header_.Start) Header_.Start = Clock_In(Text);
    }
    return Kind::Skip;
  }
  Any_Value_ = true;
  if (First_Blank_ != 0) {
    Error_ = Path_ + ":" + std::to_string(First_Blank_) +
             ": an empty line among the values (one value per line, one line per sample)";
    return Kind::Bad;
  }
  const std::optional<Pc::Integer> Parsed = Sensor_Value(Text);
  if (!Parsed) {
    Error_ = Path_ + ":" + std::to_string(Number) + ": not a sensor value from -32768 to 32767";
    return Kind::Bad;
  }
  Value = *Parsed;
  return Kind::Value;
}

// These are defaulted where Source is a complete type, as deleting the held source requires.
Recording_Reader::Recording_Reader() = default;
Recording_Reader::~Recording_Reader() = default;
Recording_Reader::Recording_Reader(Recording_Reader&&) noexcept = default;
Recording_Reader& Recording_Reader::operator=(Recording_Reader&&) noexcept = default;

Recording_Reader::Step Recording_Reader::Fail(std::string What) {
  Error_ = std::move(What);
  Source_.reset();
  return Step::Bad;
}

bool Recording_Reader::Open(const std::string& Path, const Recording_Rules& Rules) {
  Source_.reset();
  Header_ = {};
  Held_.reset();
  Held_End_ = false;
  // The source is handed Error_ below and may judge by its emptiness, so an old message must not
  // stay.
  Error_.clear();
  Base::Result<int> File = Open_Regular_File(Path);
  if (!File.Ok()) {
    Error_ = File.Error();
    return false;
  }
  Base::Result<std::unique_ptr<Source>> Opened = Open_Source(File.Value(), Path, Rules);
  if (!Opened.Ok()) {
    Error_ = Opened.Error();
    return false;
  }
  Source_ = std::move(Opened).Value();
  // The text format's header is the comments before its first value: read up to it, and hold it.
  Pc::Integer First = 0;
  switch (Source_->Next(First, Error_)) {
    case Step::Value: Held_ = First; break;
    // A recording without values still opens, and the first Next gives End; refusing it is left to
    // the caller.
    case Step::End: Held_End_ = true; break;
    case Step::Bad: Source_.reset(); return false;
  }
  Header_ = Source_->Header();
  return true;
}

Recording_Reader::Step Recording_Reader::Next(Pc::Integer& Value) {
  if (!Error_.empty()) return Step::Bad;
  if (Held_) {
    Value = *Held_;
    Held_.reset();
    return Step::Value;
  }
  // A reader that was never opened has no source and gives End too.
  if (Held_End_ || !Source_) return Step::End;
  std::string Error;
  const Step Got = Source_->Next(Value, Error);
  if (Got == Step::Bad) return Fail(std::move(Error));
  if (Got == Step::End) {
    Held_End_ = true;
    Source_.reset();
  }
  return Got;
}

// Reads to the end and keeps only the header and the number of values, so a fault anywhere in the
// recording shows. A count of 0 is not an error here.
Base::Result<Recording_Facts> Check_Recording(const std::string& Path,
                                              const Recording_Rules& Rules) {
  Recording_Reader Reader;
  if (!Reader.Open(Path, Rules)) return Base::Failure{Reader.Error()};
  Recording_Facts Facts;
  Facts.Header = Reader.Header();
  Pc::Integer Value = 0;
  for (;;) {
    switch (Reader.Next(Value)) {
      case Recording_Reader::Step::Value: ++Facts.Count; break;
      case Recording_Reader::Step::End: return Facts;
      case Recording_Reader::Step::Bad: return Base::Failure{Reader.Error()};
    }
  }
}

// The source owns Fd from here on, so the caller must not close it.
std::unique_ptr<Recording_Reader::Source> Text_Source_Of(int Fd, const std::string& Path) {
  return std::make_unique<Text_Source>(Fd, Path);
}

}  // namespace Nightlog
