// GetFiles of virtual directories over one archive of 25,000 to 100,000
// entries (a quarter generated twins, a quarter QVL sources, a quarter
// textures, a quarter sounds): the QVL-files enumerator, the RegEx one
// (std::regex over every upper-cased full name) and the Extension one
// (no expression) for scale. Time per entry should stay flat.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "archive/data_big_file.h"
#include "core/memory_stream.h"
#include "core/new_string_list.h"
#include "startup/framework_startup.h"
#include "vfs/directory_manager.h"
#include "vfs/new_multi_dat.h"
#include "vfs/virtual_directory.h"
#include "vfs/virtual_directory_enumerator.h"

namespace xan {
namespace {

std::string EntryName(int index) {
  char name[64];
  const int map = index % 250;
  switch (index % 4) {
    case 0: std::snprintf(name, sizeof name, "Data\\Cartes\\Map%03d\\zzGen\\F%06d.qvlBin", map, index); break;
    case 1: std::snprintf(name, sizeof name, "Data\\Cartes\\Map%03d\\F%06d.qvl", map, index); break;
    case 2: std::snprintf(name, sizeof name, "Data\\Cartes\\Map%03d\\T%06d.dds", map, index); break;
    default: std::snprintf(name, sizeof name, "Data\\Sons\\S%06d.wav", index); break;
  }
  return name;
}

const std::string& Folder() {
  static const std::string folder = [] {
    ObjectSwitches().free_immediately = true;
    // The whole start-up: the QVL loader tells the multi-archive manager
    // which twin stands for a QVL file.
    StartFramework();
    std::string made = (std::filesystem::temp_directory_path() / "xanvdbench-XXXXXX").string();
    if (::mkdtemp(made.data()) == nullptr) std::abort();
    static const std::string removed_at_exit = made;
    std::atexit([] { std::filesystem::remove_all(removed_at_exit); });
    std::filesystem::create_directories(made + "/empty");
    return made;
  }();
  return folder;
}

// An archive of `entry_count` one-byte entries, made once per count.
TDataBigFile* Archive(int entry_count) {
  static std::map<int, TDataBigFile*> archives;
  TDataBigFile*& archive = archives[entry_count];
  if (archive != nullptr) return archive;
  const std::string path = Folder() + "/data" + std::to_string(entry_count) + ".dat";
  {
    TObjectPtr<TDataBigFile> made(TDataBigFile::CreateNew(path));
    const TXanMemoryStreamPtr content = MemoryStreamFromBytes("x");
    for (int i = 0; i < entry_count; ++i) {
      made->AddFile(EntryName(i), *content, false, 0, content->Checksum(), etcNoCryptage, false);
    }
    made->CommitFile();
  }
  archive = new TDataBigFile(path);
  return archive;
}

void GetFiles(benchmark::State& state, TVirtualDirectoryEnumerator* enumerator) {
  const auto entry_count = static_cast<int>(state.range(0));
  TDataBigFile* archive = Archive(entry_count);
  TObjectPtr<TDirectoryManager> manager(TDirectoryManager::CreateWithRoot(Folder() + "/empty"));
  MultiDat().AddTable(archive->GetFatComponent());
  TObjectPtr<TVirtualDirectory> directory(new TVirtualDirectory);
  directory->SetStartDir("Data");
  directory->SetEnumerateSubDir(true);
  directory->SetVirtualDirectoryEnumerator(enumerator);
  int64_t listed = 0;
  for (auto _ : state) {
    TObjectPtr<TNewStringList> files(directory->GetFiles());
    listed = files->Count();
  }
  MultiDat().RemoveTable(archive->GetFatComponent());
  state.counters["listed"] = static_cast<double>(listed);
  state.counters["ns_per_entry"] =
      benchmark::Counter(static_cast<double>(entry_count) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_GetFilesQVLFiles(benchmark::State& state) {
  GetFiles(state, new TVirtualDirectoryEnumerator_QVLFiles);
}
BENCHMARK(BM_GetFilesQVLFiles)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_GetFilesRegEx(benchmark::State& state) {
  auto* enumerator = new TVirtualDirectoryEnumerator_RegEx;
  enumerator->SetRegex("DATA\\CARTES\\*.DDS");
  GetFiles(state, enumerator);
}
BENCHMARK(BM_GetFilesRegEx)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_GetFilesExtension(benchmark::State& state) {
  auto* enumerator = new TVirtualDirectoryEnumerator_Extension;
  enumerator->SetExtension("dds");
  GetFiles(state, enumerator);
}
BENCHMARK(BM_GetFilesExtension)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace xan
