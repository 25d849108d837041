// LZO decompression of a 16 MiB archive-like stream: DecompressInto beside a
// direct lzo1x_decompress_safe call on the same bytes (and the unchecked
// decoder for reference); level-8 compression speed and ratio for information.
#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "codecs/lzo.h"

namespace xan {
namespace {

constexpr size_t kDataSize = 16 << 20;
constexpr size_t kBlockSize = 64 << 10;

// Appends exactly `size` bytes drawn from repeated words, giving compressible text. The last word
// is cut by the resize when it overruns `end`.
void AppendText(std::vector<uint8_t>& data, std::mt19937& generator, size_t size) {
  static constexpr std::array<std::string_view, 14> kWords = {
      "The ", "Tarvolians ", "patch ",  "DataZPatch001.dat ", "Version ",     "FileInfo ",   "Criptage ",
      "\r\n", "monstre ",    "niveau ", "Old\\Data\\",        "texture.tga ", "0x00150000 ", "= { } ; "};
  const size_t end = data.size() + size;
  while (data.size() < end) {
    const std::string_view word = kWords[generator() % kWords.size()];
    data.insert(data.end(), word.begin(), word.end());
  }
  data.resize(end);
}

// Fixed-width records as tables and entries hold: counters, sizes, dates,
// padded names.
void AppendRecords(std::vector<uint8_t>& data, std::mt19937& generator, size_t size) {
  const size_t end = data.size() + size;
  auto next = [&generator] { return static_cast<uint32_t>(generator()); };
  uint32_t index = next() % 1000;
  while (data.size() < end) {
    uint8_t record[32] = {};
    // Four 32-bit fields are copied in host byte order into the first 16 bytes of the record: a
    // running index, a value below 200000, a field whose low 16 bits are random, and a value below
    // 8.
    const uint32_t fields[4] = {index++, next() % 200000, 0x5A210000u | (next() & 0xFFFF), next() % 8};
    std::memcpy(record, fields, sizeof fields);
    // The limit of 16 keeps the name inside bytes 16 to 31. With an index below 100000 the text
    // takes 13 characters plus its terminator, and the rest stay zero from the initializer.
    std::snprintf(reinterpret_cast<char*>(record + 16), 16, "file%05u.dat", index % 100000u);
    data.insert(data.end(), record, record + sizeof record);
  }
  // Trims the last 32-byte record so that exactly `size` bytes were added.
  data.resize(end);
}

void AppendRandom(std::vector<uint8_t>& data, std::mt19937& generator, size_t size) {
  // Random bytes that compression cannot shrink, standing in for already-compressed content.
  for (size_t i = 0; i < size; ++i) data.push_back(static_cast<uint8_t>(generator()));
}

// Half text, about a third records, the rest already-compressed (random) blocks.
const std::vector<uint8_t>& Plain() {
  static const std::vector<uint8_t> plain = [] {
    std::vector<uint8_t> data;
    data.reserve(kDataSize);
    std::mt19937 generator(2024);
    while (data.size() < kDataSize) {
      // Of the 20 values of kind, 0 to 9 pick text (half), 10 to 16 records (7 in 20) and 17 to 19
      // random bytes (3 in 20). Each block adds exactly 64 KiB, so 256 blocks fill the 16 MiB.
      const uint32_t kind = static_cast<uint32_t>(generator() % 20);
      if (kind < 10) {
        AppendText(data, generator, kBlockSize);
      } else if (kind < 17) {
        AppendRecords(data, generator, kBlockSize);
      } else {
        AppendRandom(data, generator, kBlockSize);
      }
    }
    data.resize(kDataSize);
    return data;
  }();
  return plain;
}

const TXanMemoryStream& Compressed() {
  // Compressed once at TXanLZO's current level and shared by every decompression benchmark.
  static const TXanMemoryStreamPtr compressed = [] {
    const std::vector<uint8_t>& plain = Plain();
    TXanMemoryStreamPtr source =
        MemoryStreamFromBytes({reinterpret_cast<const char*>(plain.data()), plain.size()});
    return EnsureSingleton<TXanLZO>()->Compress(*source);
  }();
  return *compressed;
}

void BM_DecompressInto(benchmark::State& state) {
  const TXanMemoryStream& compressed = Compressed();
  // The output stream is allocated once outside the loop, so allocation is not part of the timing.
  TXanMemoryStreamPtr out = MakeMemoryStream(kDataSize);
  TXanLZO& lzo = *EnsureSingleton<TXanLZO>();
  for (auto _ : state) {
    lzo.DecompressInto(compressed, *out);
    benchmark::DoNotOptimize(out->Memory());
  }
  // Only the last iteration's output is compared with the source, and only after timing has ended.
  if (std::memcmp(out->Memory(), Plain().data(), kDataSize) != 0) state.SkipWithError("mismatch");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataSize);
}
BENCHMARK(BM_DecompressInto)->Unit(benchmark::kMillisecond);

template <auto Decoder>
void BM_Library(benchmark::State& state) {
  const TXanMemoryStream& compressed = Compressed();
  std::vector<uint8_t> out(kDataSize);
  for (auto _ : state) {
    lzo_uint out_size = out.size();
    // The library takes non-const pointers, hence the cast. out_size goes in as the capacity and
    // comes back as the bytes written, and the work memory is passed as null.
    const int result =
        Decoder(const_cast<uint8_t*>(compressed.Memory()), compressed.Size(), out.data(), &out_size, nullptr);
    // Both the error code and the length must match, or the run is reported as failed.
    if (result != LZO_E_OK || out_size != kDataSize) state.SkipWithError("decoder failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataSize);
}
BENCHMARK(BM_Library<lzo1x_decompress_safe>)->Name("BM_lzo1x_decompress_safe")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Library<lzo1x_decompress>)->Name("BM_lzo1x_decompress_unchecked")->Unit(benchmark::kMillisecond);

void BM_Compress(benchmark::State& state) {
  const std::vector<uint8_t>& plain = Plain();
  TXanMemoryStreamPtr source =
      MemoryStreamFromBytes({reinterpret_cast<const char*>(plain.data()), plain.size()});
  TXanLZO& lzo = *EnsureSingleton<TXanLZO>();
  size_t compressed_size = 0;
  for (auto _ : state) {
    TXanMemoryStreamPtr compressed = lzo.Compress(*source);
    compressed_size = compressed->Size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataSize);
  // Compressed size over plain size, taken from the last iteration. For example, 6 MiB out of 16
  // MiB gives 0.375.
  state.counters["ratio"] = static_cast<double>(compressed_size) / kDataSize;
}
// Fixed at two iterations, whatever time each one takes.
BENCHMARK(BM_Compress)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace xan
