// The object database's text loader: parsed data into live objects.
#include "qvl/qvl_database_load.h"

#include <string>
#include <unordered_set>

#include "core/debug_hook.h"
#include "persistence/load_instance.h"
#include "persistence/object_database.h"
#include "platform/text_encoding.h"
#include "qvl/desalloc_list.h"
#include "qvl/mem_qvl.h"
#include "qvl/parser_state.h"
#include "qvl/qvl_common_table.h"
#include "qvl/qvl_parser.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TQVLDatabase_Load)

TSuperXanObject* TQVLDatabase_Load::CreateFromModel(TMemQVLObject& object, TQVLLoadInstance* load) {
  TQVLDatabase* database = EnsureSingleton<TQVLDatabase>();
  database->PushObjectName(object.Name());
  TSuperXanObject* live = nullptr;
  try {
    live = object.Instantiate(load);
  } catch (...) {
    database->PopObjectName();
    throw;
  }
  database->PopObjectName();
  if (live == nullptr) return nullptr;
  live->SetFlag(kFlagHeld, true);
  if (object.Name().empty()) {
    if (load != nullptr) load->top_level().Add(live);
  } else {
    if (load != nullptr) load->named().Add(live);
    database->RegisterFromFile(object.Name(), live, 0, load != nullptr ? load->file_name() : std::string());
  }
  return live;
}

TSuperXanObject* TQVLDatabase_Load::InstantiateParsedData(const TMemQVL& parsed, TQVLLoadInstance& load) {
  TSuperXanObject* first = nullptr;
  // Names seen so far, upper-cased: a file may declare a hundred thousand
  // objects, so the duplicate checks are hashed.
  std::unordered_set<std::string> templates;
  std::unordered_set<std::string> objects;
  objects.reserve(static_cast<size_t>(parsed.Declarations().Count()));
  for (TSuperXanObject* item : parsed.Declarations()) {
    if (item == nullptr) continue;
    if (item->Is<TMemQVLTemplate>()) {
      auto* found = static_cast<TMemQVLTemplate*>(item);
      if (!templates.insert(UpperAscii(found->Name())).second) {
        // Le template : "x" est défini plusieurs fois"
        ShowMemoryPhaseError("Le template : \"" + found->Name() +
                             "\" est d\xE9"
                             "fini plusieurs fois\"");
        continue;
      }
      // The template outlives the load in the table; the load record
      // lists it too and gives it up in its turn.
      found->Keep();
      found->AddUse();
      load.top_level().Add(found);
      load.AddCreated(found);
      EnsureSingleton<TQVLTemplateTable>()->Register(found->Name(), found);
    } else if (item->Is<TMemQVLObject>()) {
      auto* object = static_cast<TMemQVLObject*>(item);
      if (!object->Name().empty()) {
        if (!objects.insert(UpperAscii(object->Name())).second) {
          ShowMemoryPhaseError("L'objet : \"" + object->Name() +
                               "\" est d\xE9"
                               "fini plusieurs fois\"");
          continue;
        }
      }
      TSuperXanObject* live = CreateFromModel(*object, &load);
      if (first == nullptr) first = live;
    }
  }
  return first;
}

TNewList& TQVLDatabase_Load::UnclaimedObjects() {
  static TNewList* objects = new TNewList;
  return *objects;
}

TSuperXanObject* TQVLDatabase_Load::LoadText(std::string_view text, TNewList* loaded,
                                             TAfterLoadCallback callback, void* value, std::string* error) {
  TObjectPtr<TQVLLoadInstance> load(new TQVLLoadInstance(kFromString));
  TSuperXanObject* first = nullptr;
  {
    TQVLDesallocScope scope;
    TObjectPtr<TParseResultInfo> result(new TParseResultInfo);
    bool parsed;
    {
      TParserStateScope parsing(true, TParserState::kQVLParserContext);
      parsed = EnsureSingleton<TQVLParser>()->ParseString(text, *result);
    }
    if (parsed && result->result != nullptr && result->result->Is<TMemQVL>()) {
      first = InstantiateParsedData(static_cast<const TMemQVL&>(*result->result), *load);
      load->RunFixUps();
      load->RunAfterLoadHooks(callback, value);
    } else {
      const std::string message = std::to_string(result->error_line) + ":" +
                                  std::to_string(result->error_column) + ": " + result->error_text;
      CoreDebugLine("QVL : " + message);
      if (error != nullptr) *error = message;
    }
    // The constants belong to this text; their values go with the list.
    EnsureSingleton<TQVLConstTable>()->Reset();
  }
  load->HandOverCreated(loaded != nullptr ? *loaded : UnclaimedObjects());
  return first;
}

}  // namespace xan
