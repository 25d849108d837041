// Fuzz target of the QVL lexer and parse engine: the input is QVL text,
// parsed over the tables the program carries. The first byte chooses the
// engine: odd runs error recovery on a syntax error, as a grammar's Error
// does. Any outcome but a crash, a leak or a hang is fine.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qvl/qvl_lex_class.h"
#include "qvl/qvl_parser.h"
#include "qvl/ss_exception.h"
#include "qvl/ss_yacc.h"

namespace {

class TRecoveringYacc : public xan::SSYacc {
 public:
  using SSYacc::SSYacc;
  bool Error(int32_t, xan::SSLexLexeme*) override {
    SyncError();
    return false;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  xan::TQVLParser* parser = xan::EnsureSingleton<xan::TQVLParser>();
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  xan::SSLexStringConsumer consumer(text);
  xan::TQVLLexClass lexer(&consumer, parser->LexerTable());
  xan::SSYacc* engine = (data[0] & 1) != 0 ? new TRecoveringYacc(&lexer, parser->ParserTable())
                                           : new xan::SSYacc(&lexer, parser->ParserTable());
  try {
    engine->Parse();
  } catch (const xan::SSException&) {
    // Lexical errors, recovery that fails, the end of input read twice.
  }
  engine->Free();
  return 0;
}
