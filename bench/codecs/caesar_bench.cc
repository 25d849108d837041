// Byte substitution of 16 MiB (the decoding of simple-crypted archive
// entries), beside the byte-per-look-up loop and a plain memcpy of the same
// bytes as the ceiling.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "codecs/byte_substitution.h"
#include "codecs/caesar_code.h"
#include "core/singleton.h"

namespace {

std::vector<uint8_t> MakeBuffer() {
  // Sixteen MiB from a fixed-seed generator, so every run and every benchmark here starts from the
  // same bytes.
  std::vector<uint8_t> bytes(16 << 20);
  std::mt19937 random(11);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

void BM_CaesarDecode(benchmark::State& state) {
  std::vector<uint8_t> bytes = MakeBuffer();
  const xan::TCaesarCode* engine = xan::EnsureSingleton<xan::TCaesarCode>();
  for (auto _ : state) {
    // Decoding happens in place, so each iteration works on what the previous one produced.
    engine->DecodeBuffer(bytes);
    // Treats the buffer's memory as observed, so the writes of the pass cannot be dropped as
    // unused.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_CaesarDecode);

void BM_SubstituteByLoop(benchmark::State& state) {
  std::vector<uint8_t> bytes = MakeBuffer();
  xan::TSubstitutionTable table;
  // Copies the engine's forward table, so the loop does the same per-byte substitution through one
  // look-up per byte.
  xan::EnsureSingleton<xan::TCaesarCode>()->GetForwardTable(table);
  for (auto _ : state) {
    xan::SubstituteBytesByLoop(bytes, table);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_SubstituteByLoop);

void BM_MemcpySameBytes(benchmark::State& state) {
  const std::vector<uint8_t> source = MakeBuffer();
  std::vector<uint8_t> target(source.size());
  for (auto _ : state) {
    // A plain copy of the same size, the ceiling the two substitutions are measured against.
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_MemcpySameBytes);

}  // namespace
