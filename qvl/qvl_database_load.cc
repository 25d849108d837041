// The object database's text loader: parsed data into live objects.
#include "qvl/qvl_database_load.h"

#include "core/new_string_list.h"
#include "persistence/load_instance.h"
#include "persistence/object_database.h"
#include "qvl/mem_qvl.h"
#include "qvl/qvl_common_table.h"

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

void TQVLDatabase_Load::InstantiateParsedData(const TMemQVL& parsed, TQVLLoadInstance& load) {
  TObjectPtr<TNewStringList> templates(new TNewStringList);
  TObjectPtr<TNewStringList> objects(new TNewStringList);
  for (TSuperXanObject* item : parsed.Declarations()) {
    if (item == nullptr) continue;
    if (item->Is<TMemQVLTemplate>()) {
      auto* found = static_cast<TMemQVLTemplate*>(item);
      if (templates->IndexOfAscii(found->Name()) != -1) {
        // Le template : "x" est défini plusieurs fois"
        ShowMemoryPhaseError("Le template : \"" + found->Name() +
                             "\" est d\xE9"
                             "fini plusieurs fois\"");
        continue;
      }
      templates->Add(found->Name());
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
        if (objects->IndexOfAscii(object->Name()) != -1) {
          ShowMemoryPhaseError("L'objet : \"" + object->Name() +
                               "\" est d\xE9"
                               "fini plusieurs fois\"");
          continue;
        }
        objects->Add(object->Name());
      }
      CreateFromModel(*object, &load);
    }
  }
}

}  // namespace xan
