// The checksum register against zlib's crc32 on the same buffer: 16 MiB
// (from memory) and 128 KiB (a piece the archive checks while it is in the
// cache). zlib returns the complement of our register; both do the same work.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "core/checksum.h"

namespace {

const std::vector<uint8_t>& Buffer() {
  static const std::vector<uint8_t> buffer = [] {
    std::vector<uint8_t> bytes(16 << 20);
    std::mt19937 random(42);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
  }();
  return buffer;
}

void BM_Checksum(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const uint8_t* bytes = Buffer().data();
  for (auto _ : state) benchmark::DoNotOptimize(xan::UpdateChecksum(xan::kChecksumStart, bytes, size));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_Checksum)->Arg(16 << 20)->Arg(128 << 10);

void BM_ZlibCrc32(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const uint8_t* bytes = Buffer().data();
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, bytes, static_cast<uInt>(size)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_ZlibCrc32)->Arg(16 << 20)->Arg(128 << 10);

void BM_ChecksumBytewise(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = Buffer();
  for (auto _ : state) {
    benchmark::DoNotOptimize(xan::UpdateChecksumBytewise(xan::kChecksumStart, bytes.data(), bytes.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ChecksumBytewise);

}  // namespace
