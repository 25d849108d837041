// Parsing a generated 20 MB QVL data file into the in-memory model (lexer,
// parse engine, reduce actions, model objects and values, released at the
// end of each run) against nlohmann::json parsing a JSON document of the
// same objects and values into its DOM; and the memory each model takes
// relative to its text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "qvl/desalloc_list.h"
#include "qvl/mem_qvl.h"
#include "qvl/parser_state.h"
#include "qvl/qvl_language_startup.h"
#include "qvl/qvl_parser.h"

namespace xan {
namespace {

constexpr size_t kQVLSize = 20u << 20;

// The same objects written as QVL and as JSON, made the same way on every run.
struct TTexts {
  std::string qvl;
  std::string json;
  int64_t objects = 0;
};

const TTexts& Texts() {
  static const TTexts texts = [] {
    TTexts out;
    out.json = "[";
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; out.qvl.size() < kQVLSize; ++i) {
      const std::string n = std::to_string(i);
      const std::string count = std::to_string(next() % 100000);
      const std::string ratio = std::to_string(next() % 1000) + ".25";
      const bool flag = next() % 2 != 0;
      const std::string x = std::to_string(next() % 50);
      const std::string id = std::to_string(next() % 9000 + 1000);
      out.qvl += "object Item" + n + " : TItem\n";
      out.qvl +=
          "  Count = " + count + "\n  Ratio = " + ratio + "\n  Flag = " + (flag ? "TRUE" : "FALSE") + "\n";
      out.qvl += "  Label = 'text of item " + n + "'\n";
      out.qvl += "  Pos = VECTOR[1.5, " + x + ", 3.25]\n";
      out.qvl += "  Ids = INTEGERLIST[1, 2, " + id + "]\n";
      out.qvl += "  Link = Other/Item" + n + "\n";
      out.qvl += "  Child = object : TChild Name = 'child' Values = [1, 2.5, 'x', NIL] end\n";
      out.qvl += "end\n";
      if (i != 0) out.json += ",\n";
      out.json += "{\"name\": \"Item" + n + "\", \"class\": \"TItem\",\n";
      out.json += "  \"Count\": " + count + ", \"Ratio\": " + ratio +
                  ", \"Flag\": " + (flag ? "true" : "false") + ",\n";
      out.json += "  \"Label\": \"text of item " + n + "\",\n";
      out.json += "  \"Pos\": [1.5, " + x + ", 3.25],\n";
      out.json += "  \"Ids\": [1, 2, " + id + "],\n";
      out.json += "  \"Link\": {\"name\": \"Other/Item" + n + "\"},\n";
      out.json +=
          "  \"Child\": {\"class\": \"TChild\", \"Name\": \"child\", \"Values\": [1, 2.5, \"x\", null]}}";
      ++out.objects;
    }
    out.json += "]\n";
    return out;
  }();
  return texts;
}

// Parses the QVL text into the model, which lives until the scope ends.
const TMemQVL* ParseIntoModel(std::string_view text) {
  TObjectPtr<TParseResultInfo> result(new TParseResultInfo);
  TParserStateScope parsing(true, TParserState::kQVLParserContext);
  if (!EnsureSingleton<TQVLParser>()->ParseString(text, *result)) return nullptr;
  return static_cast<const TMemQVL*>(result->result);
}

// Resident memory of the process in bytes: now ("VmRSS:") or at its peak
// since the last ResetPeak ("VmHWM:").
int64_t StatusBytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stoll(line.substr(field.size())) * 1024;
  }
  return 0;
}

// The peak starts again from the resident memory of now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs `parse`, which calls back while its model is alive; counts the
// resident growth at that moment and the peak growth over the whole run,
// both over the size of the text.
template <class TParse>
void MeasureMemory(benchmark::State& state, size_t text_size, TParse parse) {
  double live = 0;
  double peak = 0;
  for (auto _ : state) {
    ResetPeak();
    const int64_t before = StatusBytes("VmRSS:");
    parse(
        [&] { live = static_cast<double>(StatusBytes("VmRSS:") - before) / static_cast<double>(text_size); });
    peak = static_cast<double>(StatusBytes("VmHWM:") - before) / static_cast<double>(text_size);
  }
  state.counters["memory_per_text_byte"] = live;
  state.counters["peak_per_text_byte"] = peak;
  state.counters["text_mb"] = static_cast<double>(text_size) / (1 << 20);
}

// Given-up objects are destroyed at once (as the tools run), so that runs
// do not pile their models up in the collectors.
void Start() {
  ObjectSwitches().free_immediately = true;
  StartQVLLanguage();
}

void BM_ParseIntoModelOurs(benchmark::State& state) {
  Start();
  const TTexts& texts = Texts();
  for (auto _ : state) {
    TQVLDesallocScope scope;
    const TMemQVL* parsed = ParseIntoModel(texts.qvl);
    if (parsed == nullptr || parsed->Declarations().Count() != texts.objects) {
      state.SkipWithError("the text did not parse");
      break;
    }
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * texts.qvl.size()));
  state.SetItemsProcessed(state.iterations() * texts.objects);
}
BENCHMARK(BM_ParseIntoModelOurs)->Unit(benchmark::kMillisecond);

void BM_ParseIntoDomNlohmann(benchmark::State& state) {
  const TTexts& texts = Texts();
  for (auto _ : state) {
    nlohmann::json document = nlohmann::json::parse(texts.json);
    if (document.size() != static_cast<size_t>(texts.objects)) {
      state.SkipWithError("the document did not parse");
      break;
    }
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * texts.json.size()));
  state.SetItemsProcessed(state.iterations() * texts.objects);
}
BENCHMARK(BM_ParseIntoDomNlohmann)->Unit(benchmark::kMillisecond);

// Memory: the resident growth while the model (or the DOM) is alive, and
// at the peak of the parse, over the size of its text. Run each alone
// (--benchmark_filter) for a figure that no earlier run's freed memory
// blurs.
void BM_ModelMemoryOurs(benchmark::State& state) {
  Start();
  const TTexts& texts = Texts();
  MeasureMemory(state, texts.qvl.size(), [&](auto&& while_alive) {
    TQVLDesallocScope scope;
    const TMemQVL* parsed = ParseIntoModel(texts.qvl);
    benchmark::DoNotOptimize(parsed);
    while_alive();
  });
}
BENCHMARK(BM_ModelMemoryOurs)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DomMemoryNlohmann(benchmark::State& state) {
  const TTexts& texts = Texts();
  MeasureMemory(state, texts.json.size(), [&](auto&& while_alive) {
    nlohmann::json document = nlohmann::json::parse(texts.json);
    benchmark::DoNotOptimize(document);
    while_alive();
  });
}
BENCHMARK(BM_DomMemoryNlohmann)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace xan
