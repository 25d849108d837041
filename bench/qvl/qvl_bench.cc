// Lexing and recognising a generated 20 MB QVL text: our lexer and parse
// engine over the tables the program carries, against a flex scanner and
// a bison parser generated from the same token set and grammar; and the
// grammar compiler's time for the QVL token set and grammar.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "grammar/lalr_builder.h"
#include "grammar/lexer_automaton.h"
#include "grammar/lexer_table_writer.h"
#include "grammar/parser_table_writer.h"
#include "qvl/qvl_lex_class.h"
#include "qvl/qvl_parser.h"
#include "qvl/ss_yacc.h"

extern "C" {
// C-linkage declarations of the generated flex scanner and bison parser, whose names carry the
// qvlflex and qvlbison prefixes the peer sources set.
struct yy_buffer_state;
int qvlflexlex(void);
yy_buffer_state* qvlflex_scan_bytes(const char* bytes, int length);
void qvlflex_delete_buffer(yy_buffer_state* buffer);
int qvlbisonparse(void);
}

namespace {

// Generation stops once the text reaches this size, so it ends a little past it, after a whole
// object.
constexpr size_t kTextSize = 20u << 20;

// Objects with numbers, strings, lists, expressions and comments, made the
// same way on every run.
const std::string& QVLText() {
  // Built once on first use and shared by every benchmark, so all of them work on the same text.
  static const std::string text = [] {
    std::string out = "// Generated benchmark data\nHEADER VERSION = 1.0 COMMENTAIRE = 'bench' END\n"
                      "CONST k1 = 12 k2 = 'name' END\n";
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed; unsigned arithmetic wraps modulo 2^32, so
    // the numbers and the text are the same on every run.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; out.size() < kTextSize; ++i) {
      const std::string n = std::to_string(i);
      out += "OBJECT Item" + n + " : TItem // item " + n + "\n";
      out += "  Count = " + std::to_string(next() % 100000) + " Ratio = " + std::to_string(next() % 1000) +
             "." + std::to_string(next() % 100) + "e-2 Flag = " + (next() % 2 != 0 ? "TRUE" : "false") + "\n";
      out +=
          "  Label = 'text of item " + n + " with ''quotes''' Title = \"double \"\"quoted\"\" " + n + "\"\n";
      out += "  Pos = VECTOR[1.5, -" + std::to_string(next() % 50) + ", 3.25] Ids = INTEGERLIST[1, 2, $" +
             std::to_string(next() % 9000 + 1000) + "]\n";
      out +=
          "  Expr = (1 + k1) * " + std::to_string(next() % 77) + " DIV 3 - -2 Link = Other.Item" + n + "\n";
      // Each object carries a block comment and a nested unnamed child object.
      out += "  { a block comment }\n  OBJECT : TChild Name = 'child' Values = [1, 2.5, 'x', nil] END\n";
      out += "END\n";
    }
    return out;
  }();
  return text;
}

// Throughput is reported in source bytes, so every benchmark's MB/s is measured against the same
// text.
void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * QVLText().size()));
}

void BM_LexOurs(benchmark::State& state) {
  // The parser singleton supplies the lexer and parser tables the benchmarks run on.
  xan::TQVLParser* parser = xan::EnsureSingleton<xan::TQVLParser>();
  int64_t tokens = 0;
  for (auto _ : state) {
    // A new consumer each iteration restarts lexing at the start of the text.
    xan::SSLexStringConsumer consumer(QVLText());
    xan::TQVLLexClass lexer(&consumer, parser->LexerTable());
    while (xan::SSLexLexeme* lexeme = lexer.NextLexeme()) {
      ++tokens;
      // Each lexeme is released as soon as it is counted.
      lexeme->Free();
    }
  }
  // Integer division gives whole tokens per iteration.
  state.counters["tokens"] = static_cast<double>(tokens / static_cast<int64_t>(state.iterations()));
  SetBytes(state);
}
BENCHMARK(BM_LexOurs)->Unit(benchmark::kMillisecond);

// What the flex scanner gives its caller: each token's code, with its text
// and position at hand, no lexeme object.
void BM_LexOursTokens(benchmark::State& state) {
  xan::TQVLParser* parser = xan::EnsureSingleton<xan::TQVLParser>();
  int64_t tokens = 0;
  for (auto _ : state) {
    xan::SSLexStringConsumer consumer(QVLText());
    xan::TQVLLexClass lexer(&consumer, parser->LexerTable());
    // NextToken advances without building a lexeme object, only the token code being read.
    while (lexer.NextToken()) {
      ++tokens;
      benchmark::DoNotOptimize(lexer.TokenCode());
    }
  }
  state.counters["tokens"] = static_cast<double>(tokens / static_cast<int64_t>(state.iterations()));
  SetBytes(state);
}
BENCHMARK(BM_LexOursTokens)->Unit(benchmark::kMillisecond);

// As ParseFile reads: a 16 KB buffer refilled from the stream.
void BM_LexOursFileConsumer(benchmark::State& state) {
  xan::TQVLParser* parser = xan::EnsureSingleton<xan::TQVLParser>();
  for (auto _ : state) {
    // The text is wrapped in a memory stream, so the file consumer's buffered refill path is timed
    // without disk input.
    xan::SSLexFileConsumer consumer(xan::MemoryStreamFromBytes(QVLText()));
    xan::TQVLLexClass lexer(&consumer, parser->LexerTable());
    while (xan::SSLexLexeme* lexeme = lexer.NextLexeme()) lexeme->Free();
  }
  SetBytes(state);
}
BENCHMARK(BM_LexOursFileConsumer)->Unit(benchmark::kMillisecond);

void BM_LexFlex(benchmark::State& state) {
  int64_t tokens = 0;
  for (auto _ : state) {
    // Flex's scan_bytes scans its own copy of the bytes, so that copy is part of each timed
    // iteration.
    yy_buffer_state* buffer = qvlflex_scan_bytes(QVLText().data(), static_cast<int>(QVLText().size()));
    while (qvlflexlex() != 0) ++tokens;
    qvlflex_delete_buffer(buffer);
  }
  state.counters["tokens"] = static_cast<double>(tokens / static_cast<int64_t>(state.iterations()));
  SetBytes(state);
}
BENCHMARK(BM_LexFlex)->Unit(benchmark::kMillisecond);

void BM_RecogniseOurs(benchmark::State& state) {
  xan::TQVLParser* parser = xan::EnsureSingleton<xan::TQVLParser>();
  for (auto _ : state) {
    xan::SSLexStringConsumer consumer(QVLText());
    xan::TQVLLexClass lexer(&consumer, parser->LexerTable());
    // The engine is made with new and released with Free() once the parse ends.
    xan::SSYacc* engine = new xan::SSYacc(&lexer, parser->ParserTable());
    // A true result from Parse is treated as a failed parse.
    if (engine->Parse()) state.SkipWithError("the text does not parse");
    engine->Free();
  }
  SetBytes(state);
}
BENCHMARK(BM_RecogniseOurs)->Unit(benchmark::kMillisecond);

// An engine class of its own that overrides nothing: the parse loop on
// stack elements and lexemes, as grammars that build something run it.
class TElementYacc : public xan::SSYacc {
 public:
  using SSYacc::SSYacc;
};

void BM_RecogniseOursElements(benchmark::State& state) {
  xan::TQVLParser* parser = xan::EnsureSingleton<xan::TQVLParser>();
  for (auto _ : state) {
    xan::SSLexStringConsumer consumer(QVLText());
    xan::TQVLLexClass lexer(&consumer, parser->LexerTable());
    // The same tables, run through the derived class TElementYacc.
    xan::SSYacc* engine = new TElementYacc(&lexer, parser->ParserTable());
    if (engine->Parse()) state.SkipWithError("the text does not parse");
    engine->Free();
  }
  SetBytes(state);
}
BENCHMARK(BM_RecogniseOursElements)->Unit(benchmark::kMillisecond);

void BM_RecogniseBison(benchmark::State& state) {
  for (auto _ : state) {
    yy_buffer_state* buffer = qvlflex_scan_bytes(QVLText().data(), static_cast<int>(QVLText().size()));
    // The parser pulls its tokens from the flex buffer set up on the previous line.
    if (qvlbisonparse() != 0) state.SkipWithError("the text does not parse");
    qvlflex_delete_buffer(buffer);
  }
  SetBytes(state);
}
BENCHMARK(BM_RecogniseBison)->Unit(benchmark::kMillisecond);

// The directory comes from the build-defined XAN_QVL_GRAMMAR_DIR; a file that cannot be opened
// yields empty text without an error.
std::string ReadGrammarFile(const char* name) {
  std::ifstream in(std::string(XAN_QVL_GRAMMAR_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The sources are read once outside the loop; each iteration parses both definitions, builds the
// lexer automaton and the LALR tables, and writes both tables.
void BM_CompileQVLTables(benchmark::State& state) {
  const std::string tokens = ReadGrammarFile("qvl.tokens");
  const std::string productions = ReadGrammarFile("qvl.grammar");
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        grammar::WriteLexerTable(grammar::CompileLexer(grammar::ParseLexerDefinition(tokens, "qvl.tokens"))));
    benchmark::DoNotOptimize(grammar::WriteParserTable(
        grammar::BuildLalrTables(grammar::ParseParserDefinition(productions, "qvl.grammar"))));
  }
}
BENCHMARK(BM_CompileQVLTables)->Unit(benchmark::kMillisecond);

}  // namespace
