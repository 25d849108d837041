// Reading 10,000 small data files through the directory manager, served
// from a mounted archive or from the data folder on disk. "archives only"
// is the archive again with the disk table silenced, which shows what the
// disk table's existence test costs each read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/data_big_file.h"
#include "core/memory_stream.h"
#include "startup/framework_startup.h"
#include "vfs/directory_manager.h"
#include "vfs/new_multi_dat.h"

namespace xan {
namespace {

constexpr int kFileCount = 10000;

std::string FileName(int index) {
  char name[48];
  std::snprintf(name, sizeof name, "Data\\Cartes\\Map%03d\\F%05d.qvl", index % 100, index);
  return name;
}

std::string FileContent(int index) {
  std::string content(512 + static_cast<size_t>(index % 1537), 'x');
  for (size_t i = 0; i < content.size(); i += 7) content[i] = static_cast<char>('a' + (index + i) % 26);
  return content;
}

// A data root holding every file, an empty one, and an archive of every file.
struct TBenchData {
  std::string disk_root;
  std::string empty_root;
  std::string archive;
};

const TBenchData& BenchData() {
  static const TBenchData data = [] {
    ObjectSwitches().free_immediately = true;
    StartFrameworkUpTo(TStartupLayer::kArchive);

    std::string folder = (std::filesystem::temp_directory_path() / "xanvfsbench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    static const std::string removed_at_exit = folder;
    std::atexit([] { std::filesystem::remove_all(removed_at_exit); });
    TBenchData made{folder + "/disk", folder + "/empty", folder + "/data.dat"};
    std::filesystem::create_directories(made.empty_root);
    TObjectPtr<TDataBigFile> archive(TDataBigFile::CreateNew(made.archive));
    for (int i = 0; i < kFileCount; ++i) {
      const TXanMemoryStreamPtr content = MemoryStreamFromBytes(FileContent(i));
      archive->AddFile(FileName(i), *content, false, 0, content->Checksum(), etcNoCryptage, false);
      std::string host_name = FileName(i);
      for (char& c : host_name) c = c == '\\' ? '/' : c;
      content->SaveToFileForcingFolders(made.disk_root + "/" + host_name);
    }
    archive->CommitFile();
    return made;
  }();
  return data;
}

// Reads every file once per iteration through a directory manager over `root`.
void ReadAll(benchmark::State& state, const std::string& root, TDataBigFile* archive) {
  TObjectPtr<TDirectoryManager> manager(TDirectoryManager::CreateWithRoot(root));
  if (archive != nullptr) MultiDat().AddTable(archive->GetFatComponent());
  std::vector<std::string> names;
  for (int i = 0; i < kFileCount; ++i) names.push_back(FileName(i));
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& name : names) {
      const TXanMemoryStreamPtr stream = manager->OpenFile(name);
      bytes += static_cast<int64_t>(stream->Size());
      benchmark::DoNotOptimize(stream->Memory());
    }
  }
  if (archive != nullptr) MultiDat().RemoveTable(archive->GetFatComponent());
  state.SetItemsProcessed(state.iterations() * kFileCount);
  state.SetBytesProcessed(bytes);
}

void BM_ReadFromArchive(benchmark::State& state) {
  TObjectPtr<TDataBigFile> archive(new TDataBigFile(BenchData().archive));
  ReadAll(state, BenchData().empty_root, archive.get());
}
BENCHMARK(BM_ReadFromArchive)->Unit(benchmark::kMillisecond);

void BM_ReadFromArchiveOnly(benchmark::State& state) {
  TObjectPtr<TDataBigFile> archive(new TDataBigFile(BenchData().archive));
  MultiDat().SetArchivesOnly(true);
  ReadAll(state, BenchData().empty_root, archive.get());
  MultiDat().SetArchivesOnly(false);
}
BENCHMARK(BM_ReadFromArchiveOnly)->Unit(benchmark::kMillisecond);

// The peer: the same files as plain files in the data folder.
void BM_ReadFromDiskFolder(benchmark::State& state) { ReadAll(state, BenchData().disk_root, nullptr); }
BENCHMARK(BM_ReadFromDiskFolder)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace xan
