// Fuzz target of the lexer-table and parse-table readers: the first byte
// chooses the reader, the rest is the table file. A table that loads is
// then run on a short QVL text (with the QVL tables for the other half),
// by the plain recogniser and by the parse loop on elements, so that
// whatever a reader accepts is safe to follow.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/errors.h"
#include "qvl/qvl_parser.h"
#include "qvl/ss_exception.h"
#include "qvl/ss_yacc.h"

namespace {

constexpr const char* kText = "OBJECT a : b x = [1, 2.5, 'c''d', \"e\"] // f\n{ g } END";

// Overrides nothing: runs the parse loop on elements, where SSYacc itself
// runs the recogniser on states.
class TElementYacc : public xan::SSYacc {
 public:
  using SSYacc::SSYacc;
};

void Run(xan::SSLexTable& lexer_table, xan::SSYaccTable& parser_table) {
  for (const bool plain : {true, false}) {
    xan::SSLexStringConsumer consumer(kText);
    xan::SSLex lexer(&consumer, &lexer_table);
    xan::SSYacc* engine =
        plain ? new xan::SSYacc(&lexer, &parser_table) : new TElementYacc(&lexer, &parser_table);
    try {
      engine->Parse();
    } catch (const xan::SSException&) {
      // Any runtime error is a fine outcome for a forged table.
    }
    engine->Free();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  xan::TQVLParser* parser = xan::EnsureSingleton<xan::TQVLParser>();
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  try {
    if ((data[0] & 1) == 0) {
      xan::SSLexTable* table = new xan::SSLexTable(bytes);
      Run(*table, *parser->ParserTable());
      table->Free();
    } else {
      xan::SSYaccTable* table = new xan::SSYaccTable(bytes);
      Run(*parser->LexerTable(), *table);
      table->Free();
    }
  } catch (const xan::ECorruptData&) {
    // A refused table.
  }
  return 0;
}
