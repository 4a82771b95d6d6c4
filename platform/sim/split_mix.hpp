// SplitMix64: a small generator whose sequence is fixed by its arithmetic alone, unlike the
// standard library's distributions, so that a seed gives the same faults on every machine.
#pragma once

#include <cstdint>

namespace Sim {

class Split_Mix {
 public:
  explicit Split_Mix(std::uint64_t Seed) : State_(Seed) {}
  std::uint64_t Next() {
    std::uint64_t Z = (State_ += 0x9E3779B97F4A7C15ULL);
    Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBULL;
    return Z ^ (Z >> 31);
  }
  // A number from 0 to Limit - 1 (Limit > 0). The modulo bias is far below what matters here.
  std::uint64_t Below(std::uint64_t Limit) { return Next() % Limit; }

 private:
  std::uint64_t State_;
};

}  // namespace Sim
