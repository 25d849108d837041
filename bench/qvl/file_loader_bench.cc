// Loading a 20 MB QVL data set of 200 files through the QVL file loader:
// from current twins against parsing every source, the same objects
// either way (the figures are MB/s of QVL source).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/new_list.h"
#include "core/new_string_list.h"
#include "persistence/class_registry.h"
#include "qvl/qvl_database_load.h"
#include "qvl/qvl_language_startup.h"
#include "qvl/xan_file_loader.h"
#include "vfs/directory_manager.h"

namespace xan {
namespace {

// A monster object with a number, a float, a label, a link to another monster and a string list it
// owns.
class TBenchMonster : public TSuperXanObject {
  XAN_CLASS(TBenchMonster, TSuperXanObject)
  XAN_PUBLISHED(TBenchMonster) {
    return {XanProp<&TBenchMonster::count_>("Count"), XanProp<&TBenchMonster::ratio_>("Ratio"),
            XanProp<&TBenchMonster::label_>("Label"), XanProp<&TBenchMonster::link_>("Link"),
            XanProp<&TBenchMonster::names_>("Names")};
  }

 public:
  int32_t count_ = 0;
  float ratio_ = 0;
  std::string label_;
  TBenchMonster* link_ = nullptr;
  TNewStringList* names_ = nullptr;

  // Frees the name list unless it is held, then clears the pointer before the base class's own
  // cleanup.
  void DestroyContent() override {
    FreeObjectUnlessHeld(names_);
    names_ = nullptr;
    TSuperXanObject::DestroyContent();
  }
};
XAN_IMPLEMENT_CLASS(TBenchMonster)

constexpr int kFileCount = 200;
// Two hundred files of 570 objects each make up the data set.
constexpr int kObjectsPerFile = 570;

// Files are spread over twenty folders; file 45 gives "Data\Carte05\Monstres045.qvl".
std::string FileName(int file) {
  char name[48];
  // The backslashes are doubled only by C string escaping, so the loader receives single
  // backslashes, which the writer later turns into slashes for the host.
  std::snprintf(name, sizeof name, "Data\\Carte%02d\\Monstres%03d.qvl", file % 20, file);
  return name;
}

// Builds one file's source: every object but the first links to the one before it, so loading
// resolves 569 references per file.
std::string FileText(int file) {
  std::string text;
  char line[256];
  for (int i = 0; i < kObjectsPerFile; ++i) {
    std::snprintf(line, sizeof line,
                  "object M%03d_%04d : TBenchMonster\n"
                  "  Count = %d\n  Ratio = %d.25\n  Label = 'monstre %04d de la carte %03d'\n"
                  "%s  Names = STRINGLIST['orc', 'gobelin', 'troll%d']\nend\n",
                  file, i, file * 1000 + i, i % 7, i, file, i == 0 ? "" : "  Link = M_PREVIOUS\n", i % 10);
    std::string object = line;
    if (i != 0) {
      char previous[16];
      std::snprintf(previous, sizeof previous, "M%03d_%04d", file, i - 1);
      // The ten-character placeholder "M_PREVIOUS" becomes the previous object's name; in file 3,
      // object 2 links to "M003_0001".
      object.replace(object.find("M_PREVIOUS"), 10, previous);
    }
    text += object;
  }
  return text;
}

struct TBenchData {
  std::string root;
  int64_t source_bytes = 0;
};

// Appends one list per file and counts the files the loader reports as read from a twin; the
// caller must empty `per_file` between rounds, as UnloadAll does.
void LoadAll(std::vector<std::unique_ptr<TNewList, TFreeObjectDeleter>>& per_file, int& from_twin) {
  TQVLDatabase_Load& loader = *EnsureSingleton<TQVLDatabase_Load>();
  for (int file = 0; file < kFileCount; ++file) {
    per_file.emplace_back(new TNewList);
    from_twin += loader.LoadFileWithResult(FileName(file), {per_file.back().get()}).from_twin ? 1 : 0;
  }
}

// Frees every loaded object, then clearing the vector releases the lists through their deleter.
void UnloadAll(std::vector<std::unique_ptr<TNewList, TFreeObjectDeleter>>& per_file) {
  for (auto& loaded : per_file) {
    for (TSuperXanObject* object : *loaded) ::xan::FreeObject(object);
  }
  per_file.clear();
}

// The data root with every source, and a first load that wrote the twins.
const TBenchData& BenchData() {
  // Runs once: starts the language, registers the classes, writes the sources to a fresh temporary
  // folder and loads them all once.
  static const TBenchData data = [] {
    ObjectSwitches().free_immediately = true;
    StartQVLLanguage();
    RegisterClasses(
        {&TBenchMonster::StaticClass(), &TNewList::StaticClass(), &TNewStringList::StaticClass()});
    // mkdtemp replaces the trailing XXXXXX in place, which the std::string's writable data()
    // allows; on failure the program aborts.
    std::string folder = (std::filesystem::temp_directory_path() / "xanqvlbench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    // A static copy lets the capture-free lambda that atexit requires reach the folder's name.
    static const std::string removed_at_exit = folder;
    std::atexit([] { std::filesystem::remove_all(removed_at_exit); });
    TBenchData made{folder};
    for (int file = 0; file < kFileCount; ++file) {
      std::string host_name = FileName(file);
      // The loader's names use backslashes; the host files are written with slashes.
      for (char& c : host_name) c = c == '\\' ? '/' : c;
      const std::filesystem::path path = folder + "/" + host_name;
      std::filesystem::create_directories(path.parent_path());
      const std::string text = FileText(file);
      std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
      made.source_bytes += static_cast<int64_t>(text.size());
    }
    // Roots the directory manager at the new folder, so the relative names from FileName resolve
    // to the files just written.
    TDirectoryManager::CreateWithRoot(folder);
    std::vector<std::unique_ptr<TNewList, TFreeObjectDeleter>> per_file;
    int from_twin = 0;
    // This untimed first load writes the twins, so the timed twin benchmark can find them on every
    // file.
    LoadAll(per_file, from_twin);
    UnloadAll(per_file);
    return made;
  }();
  return data;
}

// Runs one benchmark variant: `always_parse` makes the loader parse every source instead of
// reading twins.
void Load(benchmark::State& state, bool always_parse) {
  const TBenchData& data = BenchData();
  TXanFileLoaderQVL& loader = *EnsureSingleton<TXanFileLoaderQVL>();
  // The setting is put back to false after the loop, so the other benchmark starts from the
  // default.
  loader.SetAlwaysParse(always_parse);
  std::vector<std::unique_ptr<TNewList, TFreeObjectDeleter>> per_file;
  int from_twin = 0;
  int64_t objects = 0;
  for (auto _ : state) {
    LoadAll(per_file, from_twin);
    state.PauseTiming();
    // Objects are counted and freed with the clock paused, so only loading is timed.
    for (const auto& loaded : per_file) objects += loaded->Count();
    UnloadAll(per_file);
    state.ResumeTiming();
  }
  loader.SetAlwaysParse(false);
  // Parsing must read no file from a twin, and the twin run must read every file of every
  // iteration from one: with 10 iterations that is 2000.
  if (from_twin != (always_parse ? 0 : kFileCount * static_cast<int>(state.iterations()))) {
    state.SkipWithError("files not read from where they should be");
  }
  state.SetBytesProcessed(data.source_bytes * static_cast<int64_t>(state.iterations()));
  state.counters["objects"] = static_cast<double>(objects) / static_cast<double>(state.iterations());
  state.counters["source_MB"] = static_cast<double>(data.source_bytes) / 1e6;
}

void BM_LoadDataSetFromTwins(benchmark::State& state) { Load(state, false); }
// Whole-data-set loads are slow, so iteration counts are fixed: ten here, three when parsing.
BENCHMARK(BM_LoadDataSetFromTwins)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_LoadDataSetParsingSources(benchmark::State& state) { Load(state, true); }
BENCHMARK(BM_LoadDataSetParsingSources)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace xan
