// Fuzzes the log's open for appending: the bytes are the file's contents, held by a file
// service in memory, and the first byte chooses a step of the file service that fails (none,
// the open, the read of the tail, the cut). The open looks for an end-of-file mark (1Ah) among
// the file's last 128 bytes and cuts the file there. Checked on every input:
// - with no fault the status is 0 and the file is its old contents up to the first mark in
//   their last 128 bytes (all of them when there is none);
// - with a fault the status says so and the file is exactly as it was;
// - the handle is closed either way, and nothing is written on the console.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/event_log.hpp"
#include "platform/host/inert_services.hpp"

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

enum class Fault { None, Open, Read, Cut };
constexpr Pc::Word Some_Error = 5;  // access denied, as DOS gives it

// One file in memory, with the DOS run time's pending status: after a failure every step but
// the close is skipped until the status is read.
class Memory_Files final : public Pc::Files {
 public:
  Memory_Files(std::vector<Pc::Byte> Contents, Fault Failing)
      : Contents_(std::move(Contents)), Failing_(Failing) {}

  Pc::File_Handle Open_Existing(std::string_view) override {
    if (!Step(Fault::Open)) return {};
    ++Open_Handles;
    Position_ = 0;
    return {3};
  }
  Pc::File_Handle Create(std::string_view) override {
    Check(false);  // the open for appending never creates
    return {};
  }
  std::uint64_t Size(Pc::File_Handle File) override {
    if (Status_ != 0 || !File.Is_Open()) return 0;
    return Contents_.size();
  }
  void Seek(Pc::File_Handle File, std::uint64_t Position) override {
    if (Status_ != 0 || !File.Is_Open()) return;
    Check(Position <= Contents_.size());
    Position_ = Position;
  }
  std::size_t Read(Pc::File_Handle File, std::span<Pc::Byte> Buffer) override {
    if (!File.Is_Open() || !Step(Fault::Read)) return 0;
    const std::size_t Count = std::min<std::size_t>(Buffer.size(), Contents_.size() - Position_);
    std::copy_n(Contents_.begin() + static_cast<std::ptrdiff_t>(Position_), Count, Buffer.begin());
    Position_ += Count;
    return Count;
  }
  void Write(Pc::File_Handle, std::span<const Pc::Byte>) override { Check(false); }
  void Truncate(Pc::File_Handle File) override {
    if (!File.Is_Open() || !Step(Fault::Cut)) return;
    Contents_.resize(static_cast<std::size_t>(Position_));
  }
  void Close(Pc::File_Handle& File) override {
    if (File.Is_Open()) --Open_Handles;
    File = {};
  }
  Pc::Word Io_Result() override {
    const Pc::Word Status = Status_;
    Status_ = 0;
    return Status;
  }

  const std::vector<Pc::Byte>& Contents() const { return Contents_; }
  int Open_Handles = 0;

 private:
  // False when the step is skipped or fails.
  bool Step(Fault Kind) {
    if (Status_ != 0) return false;
    if (Kind == Failing_) {
      Status_ = Some_Error;
      return false;
    }
    return true;
  }

  std::vector<Pc::Byte> Contents_;
  Fault Failing_;
  std::uint64_t Position_ = 0;
  Pc::Word Status_ = 0;
};

class Silent_Console final : public Pc::Console {
 public:
  void Init() override {}
  void Clear() override {}
  void Write(std::string_view) override { Written = true; }
  void End_Line() override { Written = true; }
  Pc::Key_Test Test_Key() override { return Pc::Key_Test::Ended; }
  Pc::Key_Test Wait_Key() override { return Pc::Key_Test::Ended; }
  Pc::Key_Result Read_Key() override { return {true, 0}; }
  Pc::Line_Result Read_Line() override { return {true, {}}; }
  bool End_Requested() override { return true; }
  bool Written = false;
};

class No_Exit final : public Pc::Exit_Chain {
 public:
  [[noreturn]] void Halt(int) override { std::abort(); }
};

// The file as the open for appending should leave it, worked out from the bytes alone.
std::vector<Pc::Byte> Cut_At_Mark(std::vector<Pc::Byte> Contents) {
  const std::size_t From = Contents.size() > 128 ? Contents.size() - 128 : 0;
  for (std::size_t I = From; I < Contents.size(); ++I) {
    if (Contents[I] == 0x1A) {
      Contents.resize(I);
      break;
    }
  }
  return Contents;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 1) return 0;
  const auto Failing = static_cast<Fault>(Data[0] % 4);
  const std::vector<Pc::Byte> Before(Data + 1, Data + Size);

  Memory_Files Files(Before, Failing);
  Silent_Console Console;
  Host::Inert_Clock Clock;
  Host::Inert_Delay Delay;
  Host::Inert_Interrupts Interrupts;
  Host::Inert_Bios Bios;
  Host::Inert_Speaker Speaker;
  Host::Inert_Ports Ports;
  Host::Inert_Memory Memory;
  No_Exit Exit;
  Pc::Machine Machine{Console, Clock, Delay, Files, Interrupts, Bios, Speaker, Ports, Memory, Bios, Exit};

  Monitor::Event_Log Log(Machine);
  const Pc::Word Status = Log.Check_Append();
  Check(Files.Open_Handles == 0);
  Check(!Console.Written);
  if (Failing == Fault::None) {
    Check(Status == 0);
    Check(Files.Contents() == Cut_At_Mark(Before));
  } else {
    // A file with no mark in its tail is never cut, so the cut cannot fail there.
    const bool Cut_Tried = Cut_At_Mark(Before).size() != Before.size();
    Check(Status != 0 || (Failing == Fault::Cut && !Cut_Tried));
    Check(Files.Contents() == Before);
  }
  return 0;
}
