// POSIX files behind the virtual PC's file service, shared by the host and the sim.
#pragma once

#include <string>

#include "platform/pc.hpp"

namespace Posix {

// Whether a close waits until the data is on the disk. The host's does, so that a record
// reported as written survives a power cut; the sim has no power to lose and skips it.
enum class Disk_Flush { On_Close, None };

// Names are resolved against Directory at each open: empty means the current directory.
class Posix_Files final : public Pc::Files {
 public:
  explicit Posix_Files(std::string Directory = {}, Disk_Flush Flush = Disk_Flush::On_Close)
      : Directory_(std::move(Directory)), Flush_(Flush) {}
  ~Posix_Files() override;

  Pc::File_Handle Open_Existing(std::string_view Name) override;
  Pc::File_Handle Create(std::string_view Name) override;
  std::uint64_t Size(Pc::File_Handle File) override;
  void Seek(Pc::File_Handle File, std::uint64_t Position) override;
  std::size_t Read(Pc::File_Handle File, std::span<Pc::Byte> Buffer) override;
  void Write(Pc::File_Handle File, std::span<const Pc::Byte> Data) override;
  void Truncate(Pc::File_Handle File) override;
  void Close(Pc::File_Handle& File) override;
  Pc::Word Io_Result() override;

 private:
  std::string Path_Of(std::string_view Name) const;
  bool Failed() const { return Status_ != 0; }
  void Fail(int Error_Number);

  std::string Directory_;
  Disk_Flush Flush_;
  Pc::Word Status_ = 0;
};

}  // namespace Posix
