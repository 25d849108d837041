// The object database against a std::unordered_map doing the same work:
// finding 100,000 registered names (keys compared without regard to case,
// so the map is keyed by upper-cased names and each query is upper-cased),
// and answering the name of 100,000 objects.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/singleton.h"
#include "persistence/object_database.h"

namespace {

// Each benchmark reports iterations times this count as items, since every timed pass makes
// exactly one lookup per registered object.
constexpr int kObjectCount = 100000;

// Built once and shared: it registers every object in the database singleton and fills two maps
// with the same pairs, so the database and the map benchmarks answer the same 100,000 lookups.
struct TFixture {
  std::vector<xan::TSuperXanObject*> objects;
  std::vector<std::string> names;    // registration order
  std::vector<std::string> queries;  // the same names, shuffled, in mixed case
  std::vector<xan::TSuperXanObject*> shuffled_objects;
  std::unordered_map<std::string, xan::TSuperXanObject*> map_by_name;
  std::unordered_map<const xan::TSuperXanObject*, std::string> map_by_object;

  TFixture() {
    // Creates the singleton if needed; the Find and NameOf benchmarks call Fixture() before
    // Instance(), so the instance they dereference exists.
    xan::TQVLDatabase* database = xan::EnsureSingleton<xan::TQVLDatabase>();
    char name[64];
    for (int i = 0; i < kObjectCount; ++i) {
      // For i = 45 the name is "Niveau05/Monstres/Orc_00045"; the %05d number keeps all 100,000
      // names distinct while forty folder prefixes repeat.
      std::snprintf(name, sizeof name, "Niveau%02d/Monstres/Orc_%05d", i % 40, i);
      auto* object = new xan::TSuperXanObject;
      database->RegisterAbsolute(name, object);
      objects.push_back(object);
      names.emplace_back(name);
      // The map is keyed by the upper-cased name so that one exact-match lookup can stand in for a
      // case-blind one.
      map_by_name.emplace(Upper(name), object);
      map_by_object.emplace(object, name);
    }
    // A fixed seed gives the same query order and object order on every run.
    std::mt19937 random(7);
    queries = names;
    std::shuffle(queries.begin(), queries.end(), random);
    for (std::string& query : queries) {
      // ASCII lower-casing turns "Niveau05/Monstres/Orc_00045" into "niveau05/monstres/orc_00045",
      // so no query matches a registered name or map key byte for byte and both sides must fold
      // case.
      for (char& c : query) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    shuffled_objects = objects;
    // The same generator, already advanced by the query shuffle, gives the objects an order
    // unrelated to registration order.
    std::shuffle(shuffled_objects.begin(), shuffled_objects.end(), random);
  }

  // Folds only ASCII a to z; the map-side query loop folds the same way, so keys and queries
  // agree.
  static std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return text;
  }
};

// A function-local static, so the fixture is built on the first benchmark's first call, outside
// its timed loop, and then reused.
TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

void BM_DatabaseFind(benchmark::State& state) {
  TFixture& fixture = Fixture();
  xan::TQVLDatabase& database = *xan::TQVLDatabase::Instance();
  for (auto _ : state) {
    for (const std::string& query : fixture.queries) {
      // The second argument is passed empty; only the returned object is kept.
      benchmark::DoNotOptimize(database.Find(query, {}).object);
    }
  }
  state.SetItemsProcessed(state.iterations() * kObjectCount);
}
BENCHMARK(BM_DatabaseFind)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapFind(benchmark::State& state) {
  TFixture& fixture = Fixture();
  std::string key;
  for (auto _ : state) {
    for (const std::string& query : fixture.queries) {
      // The key string is reused so its buffer is kept across queries, while the per-query
      // upper-casing stays inside the timed work as the map's share of case folding.
      key.assign(query);
      for (char& c : key) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      const auto found = fixture.map_by_name.find(key);
      benchmark::DoNotOptimize(found == fixture.map_by_name.end() ? nullptr : found->second);
    }
  }
  state.SetItemsProcessed(state.iterations() * kObjectCount);
}
BENCHMARK(BM_UnorderedMapFind)->Unit(benchmark::kMillisecond);

void BM_DatabaseNameOf(benchmark::State& state) {
  TFixture& fixture = Fixture();
  xan::TQVLDatabase& database = *xan::TQVLDatabase::Instance();
  for (auto _ : state) {
    for (const xan::TSuperXanObject* object : fixture.shuffled_objects) {
      // Objects come in shuffled order, so the lookups do not follow registration order.
      benchmark::DoNotOptimize(database.NameOf(object));
    }
  }
  state.SetItemsProcessed(state.iterations() * kObjectCount);
}
BENCHMARK(BM_DatabaseNameOf)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapNameOf(benchmark::State& state) {
  TFixture& fixture = Fixture();
  for (auto _ : state) {
    for (const xan::TSuperXanObject* object : fixture.shuffled_objects) {
      const auto found = fixture.map_by_object.find(object);
      // Both branches of the conditional yield a std::string prvalue, so each found name is copied
      // into a temporary as part of the timed lookup.
      benchmark::DoNotOptimize(found == fixture.map_by_object.end() ? std::string() : found->second);
    }
  }
  state.SetItemsProcessed(state.iterations() * kObjectCount);
}
BENCHMARK(BM_UnorderedMapNameOf)->Unit(benchmark::kMillisecond);

}  // namespace
