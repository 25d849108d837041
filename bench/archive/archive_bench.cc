// Archive reading: extracting every entry of a 64 MiB archive (stored, no
// encryption, checksums verified) beside reading the same bytes in the same
// pieces from a plain file; opening an archive of N entries and looking each
// name up once, for N = 10k and 100k (time per entry should not grow).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/data_big_file.h"
#include "codecs/lzo.h"
#include "codecs/serialization_codec.h"
#include "core/memory_stream.h"
#include "platform/host_fs.h"
#include "startup/framework_startup.h"

namespace xan {
namespace {

constexpr size_t kEntrySize = 256 << 10;
constexpr int kBigEntryCount = 256;  // 64 MiB

// A folder for this run's files, removed at exit.
const std::string& BenchFolder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "xanbench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  // Registered after the name exists, so it runs before the name goes.
  static const bool removal_registered = std::atexit([] { std::filesystem::remove_all(BenchFolder()); }) == 0;
  (void)removal_registered;
  return folder;
}

void StartOnce() {
  static const bool started = [] {
    // Released archives and streams are freed at once, not parked until exit.
    ObjectSwitches().free_immediately = true;
    StartFrameworkUpTo(TStartupLayer::kArchive);
    return true;
  }();
  (void)started;
}

std::string EntryName(int index) {
  char name[48];
  std::snprintf(name, sizeof name, "DATA\\CARTES\\MAP%03d\\F%06d.TGA", index % 997, index);
  return name;
}

void RewriteInOneWrite(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string fresh = path + ".fresh";
  std::ofstream(fresh, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::filesystem::rename(fresh, path);
}

// The 64 MiB archive and a plain file of the same bytes.
struct TBigFiles {
  std::string archive;
  std::string plain;
};

const TBigFiles& BigFiles() {
  static const TBigFiles files = [] {
    StartOnce();
    TBigFiles made{BenchFolder() + "/big.dat", BenchFolder() + "/big.bin"};
    std::mt19937 generator(42);
    TXanMemoryStreamPtr all = MakeMemoryStream(kEntrySize * kBigEntryCount);
    for (size_t i = 0; i < all->Size(); ++i) all->Memory()[i] = static_cast<uint8_t>(generator());
    TObjectPtr<TDataBigFile> archive(TDataBigFile::CreateNew(made.archive));
    for (int i = 0; i < kBigEntryCount; ++i) {
      TXanMemoryStreamPtr entry = MakeMemoryStream(kEntrySize);
      std::memcpy(entry->Memory(), all->Memory() + static_cast<size_t>(i) * kEntrySize, kEntrySize);
      archive->AddFile(EntryName(i), *entry, false, 0, entry->Checksum(), etcNoCryptage, false);
    }
    archive->CommitFile();
    archive.reset();
    // The archive's bytes written again to a new file in one write, as the
    // plain file is: the page cache then holds both alike (the same folio
    // sizes), and the peer reads the way extraction reads.
    RewriteInOneWrite(made.archive);
    all->SaveToFile(made.plain);
    return made;
  }();
  return files;
}

void BM_ExtractEveryEntry(benchmark::State& state) {
  TObjectPtr<TDataBigFile> archive(new TDataBigFile(BigFiles().archive));
  TDataFatComponent& fat = *archive->GetFatComponent();
  for (auto _ : state) {
    for (int i = 0; i < fat.EntryCount(); ++i) {
      TXanMemoryStreamPtr content = archive->CopyEntryToMemoryStream(*fat.Entry(i));
      benchmark::DoNotOptimize(content->Memory());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kEntrySize) * kBigEntryCount);
}
BENCHMARK(BM_ExtractEveryEntry)->Unit(benchmark::kMillisecond);

// The peer: the same bytes, the same pieces, each into a new memory stream.
void BM_ReadPlainFile(benchmark::State& state) {
  TFileStream file(BigFiles().plain, host::FileAccess::kRead, host::FileShare::kDenyNone);
  for (auto _ : state) {
    file.SetPosition(0);
    for (int i = 0; i < kBigEntryCount; ++i) {
      TXanMemoryStreamPtr content = MakeMemoryStream(kEntrySize);
      content->ReadInto(file, kEntrySize);
      benchmark::DoNotOptimize(content->Memory());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kEntrySize) * kBigEntryCount);
}
BENCHMARK(BM_ReadPlainFile)->Unit(benchmark::kMillisecond);

// An archive of `count` small entries, made once per count.
const std::string& ManyEntryArchive(int count) {
  static std::map<int, std::string> made;
  auto found = made.find(count);
  if (found != made.end()) return found->second;
  StartOnce();
  const std::string path = BenchFolder() + "/many" + std::to_string(count) + ".dat";
  TObjectPtr<TDataBigFile> archive(TDataBigFile::CreateNew(path));
  for (int i = 0; i < count; ++i) {
    TXanMemoryStreamPtr entry = MemoryStreamFromBytes(EntryName(i));
    archive->AddFile(EntryName(i), *entry, false, 0, entry->Checksum(), etcNoCryptage, false);
  }
  archive->CommitFile();
  return made.emplace(count, path).first->second;
}

void BM_OpenAndLookUpEachEntry(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string& path = ManyEntryArchive(count);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(EntryName(i));
  for (auto _ : state) {
    TObjectPtr<TDataBigFile> archive(new TDataBigFile(path));
    for (const std::string& name : names) benchmark::DoNotOptimize(archive->LookupFileInfo(name));
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_OpenAndLookUpEachEntry)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The serialised table of contents of 100,000 entries, compressed at each
// LZO level (0 = LZO1X-1, else LZO1X-999 at that level), with the ratio and
// the time to decompress it again: what a writer of archives chooses from.
void BM_CompressTableOfContents(benchmark::State& state) {
  static const TXanMemoryStreamPtr serialized = [] {
    TObjectPtr<TDataBigFile> archive(new TDataBigFile(ManyEntryArchive(100000)));
    const std::array<TSuperXanObject*, 1> roots{archive->GetFatComponent()};
    return archive->EncodingCodec()->GetSaver()->Save(roots);
  }();
  TXanLZO& lzo = *EnsureSingleton<TXanLZO>();
  const TLzoLevelScope level(static_cast<int>(state.range(0)));
  TXanMemoryStreamPtr compressed;
  for (auto _ : state) {
    compressed = lzo.Compress(*serialized);
    benchmark::DoNotOptimize(compressed->Memory());
  }
  const TXanMemoryStreamPtr round_trip = MakeMemoryStream(serialized->Size());
  const auto start = std::chrono::steady_clock::now();
  lzo.DecompressInto(*compressed, *round_trip);
  const std::chrono::duration<double, std::milli> decompression = std::chrono::steady_clock::now() - start;
  state.counters["ratio"] = static_cast<double>(compressed->Size()) / static_cast<double>(serialized->Size());
  state.counters["decompress_ms"] = decompression.count();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(serialized->Size()));
}
BENCHMARK(BM_CompressTableOfContents)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace xan
