// The binary object format on a table of contents shaped like an archive's:
// one object holding a list of 100,000 entries of nine integer, boolean,
// enumeration and string properties. Saving and loading in both variants,
// beside a plain memcpy of the same stream bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/new_list.h"
#include "persistence/class_registry.h"
#include "persistence/qvlbin_reader.h"
#include "persistence/qvlbin_writer.h"
#include "startup/framework_startup.h"

namespace bench {

using namespace xan;

// Each load and save is reported as processing this many entries, one per list element the fixture
// builds.
constexpr int kEntryCount = 100000;

// The three values the enumeration property can take; each entry gets either the second or the
// third.
enum class TBenchCryptage : uint8_t { etcNoCryptage, etcSimpleCryptage, etcBlowFish };
// The strings are given in the same order as the enumerators.
XAN_ENUM_TYPE(TBenchCryptage, "etcNoCryptage", "etcSimpleCryptage", "etcBlowFish")

class TBenchEntry : public TSuperXanObject {
  // Each entry publishes nine properties, one per data member below, under the names given in this
  // list.
  XAN_CLASS(TBenchEntry, TSuperXanObject)
  XAN_PUBLISHED(TBenchEntry) {
    // Each XanProp pairs a member pointer with the property name it is stored under.
    return {XanProp<&TBenchEntry::position_>("Position"),
            XanProp<&TBenchEntry::size_>("Size"),
            XanProp<&TBenchEntry::compress_>("Compress"),
            XanProp<&TBenchEntry::criptage_>("Criptage"),
            XanProp<&TBenchEntry::has_crc_>("HasCRC"),
            XanProp<&TBenchEntry::crc_>("XanorCRC"),
            XanProp<&TBenchEntry::size_non_compressed_>("SizeNonCompressed"),
            XanProp<&TBenchEntry::age_>("XanFichierAge"),
            XanProp<&TBenchEntry::name_>("FileNameCompressed")};
  }

 public:
  int32_t position_ = 0;
  int32_t size_ = 0;
  bool compress_ = false;
  TBenchCryptage criptage_ = TBenchCryptage::etcNoCryptage;
  bool has_crc_ = false;
  uint32_t crc_ = 0;
  int32_t size_non_compressed_ = 0;
  int32_t age_ = 0;
  std::string name_;
};
XAN_IMPLEMENT_CLASS(TBenchEntry)

class TBenchToc : public TSuperXanObject {
  XAN_CLASS(TBenchToc, TSuperXanObject)
  XAN_PUBLISHED(TBenchToc) {
    return {XanProp<&TBenchToc::version_>("Version"), XanProp<&TBenchToc::entries_>("FileInfoList")};
  }

 public:
  // Frees the listed entries unless they are held and clears the pointer before the base class
  // runs, so the base never sees a list that is already gone.
  void DestroyContent() override {
    TNewList::FreeAllUnlessHeld(entries_);
    entries_ = nullptr;
    inherited::DestroyContent();
  }

  // Default version text, saved with every table of contents.
  std::string version_ = "1 JHX";
  TNewList* entries_ = nullptr;
};
XAN_IMPLEMENT_CLASS(TBenchToc)

struct TFixture {
  // The table of contents whose saved bytes every load and memcpy benchmark uses.
  TObjectPtr<TBenchToc> toc;
  // The saved stream of each variant, made once in the constructor; the loads read them and the
  // memcpy benchmark copies them.
  std::vector<uint8_t> non_optimised;
  std::vector<uint8_t> network;

  TFixture() {
    // Given-up objects are destroyed at once, so that loads do not pile up.
    ObjectSwitches().free_immediately = true;
    // The framework is started up to the persistence layer before the classes are registered and
    // any object is saved.
    StartFrameworkUpTo(TStartupLayer::kPersistence);
    // Both bench classes are registered before the first save, so the saves below and every later
    // load have them.
    RegisterClasses({&TBenchToc::StaticClass(), &TBenchEntry::StaticClass()});
    toc.reset(new TBenchToc);
    toc->entries_ = new TNewList;
    // A fixed seed makes sizes, CRCs and ages, and so the stream bytes, the same on every run.
    std::mt19937 random(7);
    // Positions pack entries end to end from offset 100: if the first entry's size is 5000, the
    // second sits at 5100.
    int32_t position = 100;
    char name[64];
    for (int i = 0; i < kEntryCount; ++i) {
      auto* entry = new TBenchEntry;
      entry->size_non_compressed_ = static_cast<int32_t>(random() % 200000);
      // Two entries in three are marked compressed (i = 0, 3, 6 … are not), and a compressed size
      // is half the uncompressed one by integer division, so 199999 gives 99999.
      entry->compress_ = i % 3 != 0;
      entry->size_ = entry->compress_ ? entry->size_non_compressed_ / 2 : entry->size_non_compressed_;
      entry->position_ = position;
      position += entry->size_;
      // Every fourth entry, starting with the first, is marked Blowfish; the others are marked
      // simple.
      entry->criptage_ = i % 4 == 0 ? TBenchCryptage::etcBlowFish : TBenchCryptage::etcSimpleCryptage;
      entry->has_crc_ = true;
      entry->crc_ = static_cast<uint32_t>(random());
      entry->age_ = 0x5A000000 + static_cast<int32_t>(random() % 0x1000000);
      // Four leading bytes, the third a letter cycling A to Z with i, then the text; for i = 27
      // the letter is 'B' and the text "TEXTURE_000027.TGA".
      std::snprintf(name, sizeof name, "\x01\x07%c\x02TEXTURE_%06d.TGA", 'A' + i % 26, i);
      entry->name_ = name;
      toc->entries_->Add(entry);
    }
    // Both variants are saved once here; their bytes feed the load and memcpy benchmarks.
    non_optimised = Save(false);
    network = Save(true);
  }

  // Picks the writer singleton for the variant; the network writer is used through the
  // non-optimised writer's type, and the stream's bytes are copied into a vector, so each timed
  // save includes that copy.
  std::vector<uint8_t> Save(bool network_variant) const {
    TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer =
        network_variant ? *TReseauQVLBin_Save::Instance()
                        : *TQVLDatabaseHelperBinaireVersionNonOptim_Save::Instance();
    const std::vector<TSuperXanObject*> roots{toc.get()};
    const TXanMemoryStreamPtr stream = writer.Save(roots, nullptr);
    return {stream->Memory(), stream->Memory() + stream->Size()};
  }
};

// Built on the first call, before any benchmark's timed loop begins.
TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

// Reports bytes and entries per iteration, and the stream's size as a counter so the two variants
// can be compared.
void Report(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEntryCount);
  state.counters["stream_bytes"] = static_cast<double>(bytes);
}

void BM_Save(benchmark::State& state) {
  // Arg(0) and Arg(1) below select the non-optimised and the network variant.
  const bool network = state.range(0) != 0;
  TFixture& fixture = Fixture();
  size_t bytes = 0;
  // Only the last save's size is kept; every save of the same tree gives the same bytes.
  for (auto _ : state) bytes = fixture.Save(network).size();
  Report(state, bytes);
}
BENCHMARK(BM_Save)->ArgName("network")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
  const bool network = state.range(0) != 0;
  TFixture& fixture = Fixture();
  const std::vector<uint8_t>& bytes = network ? fixture.network : fixture.non_optimised;
  TQVLDatabaseHelperBinaireVersionNonOptim_Load& reader =
      network ? *TReseauQVLBin_Load::Instance() : *TQVLDatabaseHelperBinaireVersionNonOptim_Load::Instance();
  // One result list is reused; each load adds the loaded roots to it.
  TObjectPtr<TNewList> loaded(new TNewList);
  for (auto _ : state) {
    // After each timed load, the loaded objects are freed and the list cleared with the clock
    // paused, so the next load starts from an empty list and only loading is timed.
    benchmark::DoNotOptimize(reader.LoadBytes(bytes, loaded.get()));
    state.PauseTiming();
    for (int i = 0; i < loaded->Count(); ++i) FreeObject(loaded->Object(i));
    loaded->Clear();
    state.ResumeTiming();
  }
  Report(state, bytes.size());
}
BENCHMARK(BM_Load)->ArgName("network")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The peer: copying the stream's bytes, the least any reader or writer does.
void BM_Memcpy(benchmark::State& state) {
  // Copies the same bytes the load benchmark for that variant reads.
  const std::vector<uint8_t>& source = state.range(0) != 0 ? Fixture().network : Fixture().non_optimised;
  std::vector<uint8_t> target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    // Forces the copy to memory so the compiler cannot drop it.
    benchmark::ClobberMemory();
  }
  Report(state, source.size());
}
BENCHMARK(BM_Memcpy)->ArgName("network")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace bench
