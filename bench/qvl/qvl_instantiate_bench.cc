// Making 100,000 named live objects: from QVL text (parse, instantiate,
// register, fix up), from an already parsed model (instantiate, register),
// and from the same objects in the binary object format (its reader).
// Giving the objects up between runs is not timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "persistence/class_registry.h"
#include "persistence/load_instance.h"
#include "persistence/qvlbin_reader.h"
#include "persistence/qvlbin_startup.h"
#include "persistence/qvlbin_writer.h"
#include "qvl/desalloc_list.h"
#include "qvl/mem_qvl.h"
#include "qvl/parser_state.h"
#include "qvl/qvl_database_load.h"
#include "qvl/qvl_language_startup.h"
#include "qvl/qvl_parser.h"

namespace xan {

// The four published properties and the vector field declared through the XANOR descriptor are the
// names the generated text sets (Count, Ratio, Label, Flag, Pos), so the two must change together.
class TBenchItem : public TSuperXanObject {
  XAN_CLASS(TBenchItem, TSuperXanObject)
  XAN_PUBLISHED(TBenchItem) {
    return {XanProp<&TBenchItem::count_>("Count"), XanProp<&TBenchItem::ratio_>("Ratio"),
            XanProp<&TBenchItem::label_>("Label"), XanProp<&TBenchItem::flag_>("Flag")};
  }
  XAN_XANOR(TBenchItem) {
    XanorDescriptor<TBenchItem>().Field<TXanorKind::kVector, &TBenchItem::position_>("Pos");
  }

 public:
  int32_t count_ = 0;
  double ratio_ = 0;
  std::string label_;
  bool flag_ = false;
  TXanorVector position_;
};
XAN_IMPLEMENT_CLASS(TBenchItem)

namespace {

// Every benchmark compares the loaded list's Count() against this.
constexpr int kObjects = 100000;

// Built once per process and shared by the benchmarks; object i is named Item<i> and takes its
// values from i, so i = 7 gives Count = 7, Ratio = 7.5, Label 'item 7' and Pos = VECTOR[1, 2, 7].
const std::string& Text() {
  static const std::string text = [] {
    std::string out;
    for (int i = 0; i < kObjects; ++i) {
      const std::string n = std::to_string(i);
      out += "object Item" + n + " : TBenchItem Count = " + n + " Ratio = " + n + ".5 Label = 'item " + n +
             "' Flag = TRUE Pos = VECTOR[1, 2, " + n + "] end\n";
    }
    return out;
  }();
  return text;
}

// The static initializer runs its body once per process, though each benchmark calls Start;
// free_immediately makes GiveUp destroy objects at once, and RegisterClass lets the loaders find
// TBenchItem by its name.
void Start() {
  static const bool started = [] {
    ObjectSwitches().free_immediately = true;
    InstallBinaryFormat();
    StartQVLLanguage();
    RegisterClass(TBenchItem::StaticClass());
    return true;
  }();
  (void)started;
}

// Clearing after freeing leaves the reused list empty, so the next iteration's Count() check sees
// only that run's objects and no freed pointers.
void GiveUp(TNewList& objects) {
  for (TSuperXanObject* object : objects) FreeObject(object);
  objects.Clear();
}

void BM_LiveObjectsFromQVLText(benchmark::State& state) {
  Start();
  // One list serves every iteration, which is why GiveUp must empty it before the next load.
  TObjectPtr<TNewList> loaded(new TNewList);
  for (auto _ : state) {
    EnsureSingleton<TQVLDatabase_Load>()->LoadText(Text(), loaded.get());
    // Checking the count and freeing the objects stay outside the measured time.
    state.PauseTiming();
    if (loaded->Count() != kObjects) state.SkipWithError("objects missing");
    GiveUp(*loaded);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_LiveObjectsFromQVLText)->Unit(benchmark::kMillisecond);

void BM_LiveObjectsFromQVLModel(benchmark::State& state) {
  Start();
  // The scope keeps the parsed model alive for the whole benchmark, so `parsed` stays valid in
  // every iteration while parsing itself is never timed.
  TQVLDesallocScope scope;
  TObjectPtr<TParseResultInfo> result(new TParseResultInfo);
  {
    TParserStateScope parsing(true, TParserState::kQVLParserContext);
    EnsureSingleton<TQVLParser>()->ParseString(Text(), *result);
  }
  const auto* parsed = static_cast<const TMemQVL*>(result->result);
  TObjectPtr<TNewList> loaded(new TNewList);
  for (auto _ : state) {
    // Each iteration gets a fresh load instance; instantiation and fix-ups are timed, and handing
    // the created objects over to `loaded` is not.
    TObjectPtr<TQVLLoadInstance> load(new TQVLLoadInstance);
    EnsureSingleton<TQVLDatabase_Load>()->InstantiateParsedData(*parsed, *load);
    load->RunFixUps();
    state.PauseTiming();
    load->HandOverCreated(*loaded);
    if (loaded->Count() != kObjects) state.SkipWithError("objects missing");
    GiveUp(*loaded);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_LiveObjectsFromQVLModel)->Unit(benchmark::kMillisecond);

void BM_LiveObjectsFromBinary(benchmark::State& state) {
  Start();
  // The byte image is made once: the text is loaded, the objects are saved in the binary format
  // and the stream copied out, and then the objects are freed before timing starts.
  std::vector<uint8_t> bytes;
  {
    TObjectPtr<TNewList> loaded(new TNewList);
    EnsureSingleton<TQVLDatabase_Load>()->LoadText(Text(), loaded.get());
    const std::vector<TSuperXanObject*> objects(loaded->begin(), loaded->end());
    const TXanMemoryStreamPtr stream =
        TQVLDatabaseHelperBinaireVersionNonOptim_Save::Instance()->Save(objects);
    bytes.assign(stream->Memory(), stream->Memory() + stream->Size());
    GiveUp(*loaded);
  }
  TObjectPtr<TNewList> loaded(new TNewList);
  for (auto _ : state) {
    TQVLDatabaseHelperBinaireVersionNonOptim_Load::Instance()->LoadBytes(bytes, loaded.get());
    state.PauseTiming();
    if (loaded->Count() != kObjects) state.SkipWithError("objects missing");
    GiveUp(*loaded);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
  // Size in mebibytes, e.g. 10,485,760 bytes gives 10.
  state.counters["stream_mb"] = static_cast<double>(bytes.size()) / (1 << 20);
}
BENCHMARK(BM_LiveObjectsFromBinary)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace xan
