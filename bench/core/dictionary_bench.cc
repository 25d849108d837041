// Dictionary lookups, fills and walks against std::unordered_map with the
// same key upper-casing, and the fixed-block allocator against malloc/free.
// Key sets: identifier-like keys, and numbered names ("Object0" ..
// "Object99999"), which the chain hash folds onto a few hundred values.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/dictionary.h"
#include "core/memory_allocators.h"
#include "platform/text_encoding.h"

namespace xan {
namespace {

// One hundred thousand keys per set. Every dictionary and map below is sized for twice this.
constexpr int kKeyCount = 100000;

// Identifier-like keys of 6 to 16 characters, mixed case.
const std::vector<std::string>& IdentifierKeys() {
  static const std::vector<std::string> keys = [] {
    std::mt19937 random(42);
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    std::vector<std::string> made;
    made.reserve(kKeyCount);
    for (int i = 0; i < kKeyCount; ++i) {
      // A random part of 6 to 16 characters, followed by the index, which keeps the keys distinct
      // even when two random parts match.
      std::string key(6 + random() % 11, ' ');
      // Subtracting one leaves out the array's terminating null, so characters come from the 63
      // listed.
      for (char& c : key) c = alphabet[random() % (sizeof alphabet - 1)];
      made.push_back(key + std::to_string(i));  // unique
    }
    return made;
  }();
  return keys;
}

// Numbered names: "Object12345" and the like, a weak case for a rotate-xor hash.
const std::vector<std::string>& NumberedKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> made;
    made.reserve(kKeyCount);
    for (int i = 0; i < kKeyCount; ++i) made.push_back("Object" + std::to_string(i));
    return made;
  }();
  return keys;
}

// The order of lookups: every key once, shuffled.
const std::vector<int>& LookupOrder() {
  static const std::vector<int> order = [] {
    std::vector<int> made(kKeyCount);
    for (int i = 0; i < kKeyCount; ++i) made[static_cast<size_t>(i)] = i;
    // The fixed seed gives the same order on every run, and both lookup benchmarks probe their
    // keys in that one order.
    std::shuffle(made.begin(), made.end(), std::mt19937(7));
    return made;
  }();
  return order;
}

// Set 0 picks the identifier-like keys, and any other value picks the numbered ones.
const std::vector<std::string>& KeysFor(int64_t set) { return set == 0 ? IdentifierKeys() : NumberedKeys(); }

void BM_XanDicoLookup(benchmark::State& state) {
  const std::vector<std::string>& keys = KeysFor(state.range(0));
  TXanDico dico(kKeyCount * 2);
  // A nonzero second argument swaps in SpreadHash before any key is added. ArgsProduct runs all
  // four combinations of key set and hash.
  if (state.range(1) != 0) dico.SetHashRoutine(&TStDictionary::SpreadHash);
  // The value is just a non-null pointer, the dictionary's own address; only the keys matter to
  // the lookups.
  for (int i = 0; i < kKeyCount; ++i) dico.Add(keys[static_cast<size_t>(i)], &dico);
  const std::vector<int>& order = LookupOrder();
  for (auto _ : state) {
    for (int index : order) benchmark::DoNotOptimize(dico.Get(keys[static_cast<size_t>(index)]));
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}
BENCHMARK(BM_XanDicoLookup)->ArgNames({"numbered", "spread"})->ArgsProduct({{0, 1}, {0, 1}});

void BM_UnorderedMapLookup(benchmark::State& state) {
  const std::vector<std::string>& keys = KeysFor(state.range(0));
  std::unordered_map<std::string, void*> map;
  map.reserve(kKeyCount * 2);
  // Keys are stored upper-cased, so each lookup must upper-case its key the same way before
  // finding it.
  for (int i = 0; i < kKeyCount; ++i) map.emplace(UpperAscii(keys[static_cast<size_t>(i)]), &map);
  const std::vector<int>& order = LookupOrder();
  std::string upper;  // reused, as the dictionary reuses its key buffer
  for (auto _ : state) {
    for (int index : order) {
      const std::string& key = keys[static_cast<size_t>(index)];
      upper.assign(key);
      // Upper-cases byte by byte into the reused buffer, so the map pays for case folding on every
      // lookup as the dictionary does.
      for (char& c : upper) c = static_cast<char>(UpperAscii(static_cast<uint8_t>(c)));
      const auto found = map.find(upper);
      benchmark::DoNotOptimize(found == map.end() ? nullptr : found->second);
    }
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}
BENCHMARK(BM_UnorderedMapLookup)->ArgName("numbered")->Arg(0)->Arg(1);

// Filling a dictionary sized for its keys, then emptying it.
void BM_XanDicoFill(benchmark::State& state) {
  const std::vector<std::string>& keys = KeysFor(state.range(0));
  for (auto _ : state) {
    // Built inside the loop, so both the fill and the teardown at the end of each iteration are
    // timed.
    TXanDico dico(kKeyCount * 2);
    for (const std::string& key : keys) dico.Add(key, &dico);
    benchmark::DoNotOptimize(dico.Count());
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}
BENCHMARK(BM_XanDicoFill)->ArgName("numbered")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapFill(benchmark::State& state) {
  const std::vector<std::string>& keys = KeysFor(state.range(0));
  std::string upper;
  for (auto _ : state) {
    std::unordered_map<std::string, void*> map;
    map.reserve(kKeyCount * 2);
    for (const std::string& key : keys) {
      upper.assign(key);
      for (char& c : upper) c = static_cast<char>(UpperAscii(static_cast<uint8_t>(c)));
      map.emplace(upper, &map);
    }
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}
BENCHMARK(BM_UnorderedMapFill)->ArgName("numbered")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A walk in the dictionary's order (what a save of a dictionary does).
void BM_XanDicoWalk(benchmark::State& state) {
  const std::vector<std::string>& keys = KeysFor(state.range(0));
  TXanDico dico(kKeyCount * 2);
  for (const std::string& key : keys) dico.Add(key, &dico);
  for (auto _ : state) {
    size_t length = 0;
    // The callback returns true to carry on, so every node is visited and its key length summed.
    dico.Iterate([&length](TStDictNode* node) {
      length += node->key().size();
      return true;
    });
    benchmark::DoNotOptimize(length);
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}
BENCHMARK(BM_XanDicoWalk)->ArgName("numbered")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapWalk(benchmark::State& state) {
  const std::vector<std::string>& keys = KeysFor(state.range(0));
  std::unordered_map<std::string, void*> map;
  map.reserve(kKeyCount * 2);
  // Stored upper-cased, as the dictionary walk sees its keys.
  for (const std::string& key : keys) map.emplace(UpperAscii(key), &map);
  for (auto _ : state) {
    size_t length = 0;
    for (const auto& [key, value] : map) length += key.size();
    benchmark::DoNotOptimize(length);
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}
BENCHMARK(BM_UnorderedMapWalk)->ArgName("numbered")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Bursts of 256 allocations then their release, so pages are reused
// rather than returned each time.
constexpr int kBurst = 256;

void BM_FixedBlock16AllocFree(benchmark::State& state) {
  // Sixteen-byte blocks, the same size the malloc peer asks for.
  TBlocMem_Manager blocks(16, true);
  void* keep_page = blocks.AllocBlock();  // keeps one page alive between bursts
  std::vector<void*> held(kBurst);
  for (auto _ : state) {
    // A burst of 256 allocations, all freed again before the next iteration begins.
    for (void*& block : held) block = blocks.AllocBlock();
    benchmark::DoNotOptimize(held.data());
    for (void* block : held) blocks.FreeBlock(block);
  }
  // Freed only after timing has ended.
  blocks.FreeBlock(keep_page);
  state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_FixedBlock16AllocFree);

void BM_Malloc16AllocFree(benchmark::State& state) {
  std::vector<void*> held(kBurst);
  for (auto _ : state) {
    // The same burst through the C heap, as the peer of the fixed-block allocator.
    for (void*& block : held) block = std::malloc(16);
    benchmark::DoNotOptimize(held.data());
    for (void* block : held) std::free(block);
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_Malloc16AllocFree);

}  // namespace
}  // namespace xan
