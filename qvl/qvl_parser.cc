// The QVL parser singleton and its tables' resource.
#include "qvl/qvl_parser.h"

#include "platform/host_resources.h"
#include "qvl/parser_state.h"
#include "qvl/qvl_lex_class.h"
#include "qvl/qvl_yacc.h"
#include "qvl/ressource_store.h"

namespace xan {
namespace {

// Hands the generic parser a newly allocated QVL lexer built over the given consumer and table.
SSLex* NewQVLLexer(SSLexConsumer* consumer, SSLexTable* table) { return new TQVLLexClass(consumer, table); }

// The form resource's bytes: the module's own resource when it carries
// one (a tool may have replaced it), else the compiled-in store.
std::vector<uint8_t> FormBytes() {
  if (host::ModuleHasResource(TMD_QVL::kResourceName)) {
    host::THostResourceStream resource(TMD_QVL::kResourceName);
    // The buffer is sized from the resource up front. The loop below fills it, since one Read may
    // return fewer bytes than asked.
    std::vector<uint8_t> bytes(static_cast<size_t>(resource.Size()));
    size_t got = 0;
    while (got < bytes.size()) {
      const size_t read = resource.Read(bytes.data() + got, bytes.size() - got);
      // A zero read before the buffer is full means the resource ends early. The exception carries
      // how many bytes were read by then.
      if (read == 0)
        throw ECorruptData("Ressource TMD_QVL tronqu\xE9"
                           "e",
                           got);
      got += read;
    }
    return bytes;
  }
  // The fallback when the module carries no resource of that name: a copy of the compiled-in
  // store.
  const std::span<const uint8_t> embedded = EmbeddedQVLResourceForm();
  return std::vector<uint8_t>(embedded.begin(), embedded.end());
}

}  // namespace

XAN_IMPLEMENT_CLASS(TQVLParser)

TQVLParser::TQVLParser() : TGenericParser(TDeferredLoad{}) {
  // Set before LoadTables, so that the table load already sees that the tables come from the
  // resource store.
  load_from_resources_ = true;
  LoadTables();
  OnInit();
}

void TQVLParser::OnInit() { current_ = this; }

TRessourceStore* TQVLParser::ResourceStore() {
  if (form_ == nullptr) {
    // The list is stored in form_objects_ only once the read succeeds. On a throw it is freed
    // here, and form_ stays null, so a later call reads the form again.
    TNewList* objects = new TNewList;
    try {
      form_ = ReadRessourceForm(FormBytes(), *objects);
    } catch (...) {
      objects->Free();
      throw;
    }
    form_objects_ = objects;
  }
  return form_->GetRessourceStore();
}

std::string TQVLParser::FullLexFileName() const { return XAN_QVL_TABLE_FOLDER "/parse.dfa"; }

std::string TQVLParser::FullYaccFileName() const { return XAN_QVL_TABLE_FOLDER "/parse.llr"; }

TGenericParser::TLexerClass TQVLParser::LexerClass() const { return &NewQVLLexer; }

TGenericParser::TParserClass TQVLParser::ParserClass() const { return &TQVLYaccClass::Create; }

bool TQVLParser::ParseQVL(std::string_view file_name, TParseResultInfo& result,
                          TSuperXanObject* dependency_packet) {
  // The guard's destructor clears the packet on every exit, a throw from ParseFile included, so
  // DependencyPacket never reports a finished parse's packet.
  dependency_packet_ = dependency_packet;
  struct TClearPacket {
    TSuperXanObject*& packet;
    ~TClearPacket() { packet = nullptr; }
  } clear_packet{dependency_packet_};
  TParserStateScope state(true, TParserState::kQVLParserContext);
  return ParseFile(file_name, result);
}

void TQVLParser::DestroyContent() {
  if (form_objects_ != nullptr) {
    // Each object the form's read created is freed before the list itself. The pointers are then
    // nulled, so ResourceStore would read the form again.
    for (int i = 0; i < form_objects_->Count(); ++i) form_objects_->Object(i)->Free();
    form_objects_->Clear();
    form_objects_->Free();
    form_objects_ = nullptr;
  }
  form_ = nullptr;
  // Only this instance unregisters itself; another parser registered as current stays current.
  if (current_ == this) current_ = nullptr;
  inherited::DestroyContent();
}

}  // namespace xan
