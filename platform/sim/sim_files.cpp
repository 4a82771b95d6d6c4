#include "platform/sim/sim_files.hpp"

#include <cerrno>
#include <cstdio>

namespace Sim {

namespace {
// The errors the host's system gives for these faults.
constexpr Pc::Word Disk_Full_Status = ENOSPC;
constexpr Pc::Word Create_Refused_Status = EACCES;
constexpr Pc::Word Read_Refused_Status = EIO;
}  // namespace

Sim_Files::Sim_Files(std::string Directory, std::vector<File_Fault> Faults,
                     std::function<std::uint64_t()> Now)
    : Directory_(Directory),
      Disk_(std::move(Directory), Posix::Disk_Flush::None),
      Faults_(std::move(Faults)),
      Now_(std::move(Now)) {}

void Sim_Files::Catch_Up(std::string_view Name) {
  const std::uint64_t Now = Now_();
  while (Next_Fault_ < Faults_.size() && Faults_[Next_Fault_].At_Ns <= Now) {
    switch (Faults_[Next_Fault_].What) {
      case File_Fault::Kind::Append: Disk_Full_ = true; break;
      case File_Fault::Kind::Create: Create_Refused_ = true; break;
      case File_Fault::Kind::Remove: Remove_Due_ = true; break;
      case File_Fault::Kind::Read: Read_Refused_ = true; break;
      case File_Fault::Kind::Restore: Disk_Full_ = Create_Refused_ = Read_Refused_ = false; break;
    }
    ++Next_Fault_;
  }
  // Every record opens the log afresh and closes it again at one instant of virtual time, so
  // the first open from the fault's time on finds it gone, as if it had vanished at that time.
  if (!Remove_Due_) return;
  Remove_Due_ = false;
  const std::string Path = Directory_.empty() ? std::string(Name) : Directory_ + "/" + std::string(Name);
  std::remove(Path.c_str());
}

Pc::File_Handle Sim_Files::Open_Existing(std::string_view Name) {
  Catch_Up(Name);
  if (Status_ != 0) return {};
  return Disk_.Open_Existing(Name);
}

Pc::File_Handle Sim_Files::Create(std::string_view Name) {
  Catch_Up(Name);
  if (Status_ != 0) return {};
  if (Create_Refused_) {
    Status_ = Create_Refused_Status;
    return {};
  }
  return Disk_.Create(Name);
}

std::uint64_t Sim_Files::Size(Pc::File_Handle File) { return Status_ != 0 ? 0 : Disk_.Size(File); }

void Sim_Files::Seek(Pc::File_Handle File, std::uint64_t Position) {
  if (Status_ == 0) Disk_.Seek(File, Position);
}

std::size_t Sim_Files::Read(Pc::File_Handle File, std::span<Pc::Byte> Buffer) {
  if (Status_ != 0) return 0;
  // A read of nothing touches no sector.
  if (Read_Refused_ && !Buffer.empty()) {
    Status_ = Read_Refused_Status;
    return 0;
  }
  return Disk_.Read(File, Buffer);
}

void Sim_Files::Write(Pc::File_Handle File, std::span<const Pc::Byte> Data) {
  if (Status_ != 0) return;
  if (!Disk_Full_) return Disk_.Write(File, Data);
  // A full disk takes what fits and refuses the rest: here the first half of the bytes.
  Disk_.Write(File, Data.first(Data.size() / 2));
  Status_ = Disk_Full_Status;
}

void Sim_Files::Truncate(Pc::File_Handle File) {
  if (Status_ == 0) Disk_.Truncate(File);
}

void Sim_Files::Close(Pc::File_Handle& File) { Disk_.Close(File); }

Pc::Word Sim_Files::Io_Result() {
  const Pc::Word Own = Status_;
  Status_ = 0;
  const Pc::Word Disk = Disk_.Io_Result();
  return Own != 0 ? Own : Disk;
}

}  // namespace Sim
