// Fuzz target of the whole text language: the input is QVL text, parsed
// into the model and instantiated into live objects of a test class with a
// property of every kind (a load from a string). Everything the load made
// is given up afterwards, the tables and the kept pool included, so that a
// leak shows. Message boxes are answered Ignore. Any outcome but a crash, a
// leak or a hang is fine.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "persistence/load_instance.h"
#include "persistence/object_database.h"
#include "platform/host_ui.h"
#include "qvl/desalloc_list.h"
#include "qvl/qvl_common_table.h"
#include "qvl/qvl_database_load.h"
#include "qvl/qvl_language_startup.h"
#include "tests/qvl/qvl_live_classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace xan;
  static const bool started = [] {
    ObjectSwitches().free_immediately = true;
    host::SetMessageBoxHandler([](std::string_view, std::string_view, host::MessageIcon,
                                  host::MessageButtons buttons) {
      return buttons == host::MessageButtons::kOk ? host::MessageResult::kOk : host::MessageResult::kIgnore;
    });
    StartQVLLanguage();
    qvl_test::RegisterLiveClasses();
    return true;
  }();
  (void)started;
  TNewList* loaded = new TNewList;
  EnsureSingleton<TQVLDatabase_Load>()->LoadText(std::string_view(reinterpret_cast<const char*>(data), size),
                                                 loaded);
  for (TSuperXanObject* object : *loaded) FreeObject(object);
  loaded->Clear();
  FreeObject(loaded);
  EnsureSingleton<TQVLTemplateTable>()->Clear();
  const std::vector<TGroupeSemantique*> entries = TGroupeSemantique::AllEntries();
  for (TGroupeSemantique* entry : entries) FreeObject(entry);
  TQVLDesallocList_MemQVLObj::ReleaseKeptObjects();
  EnsureSingleton<TCorrectorError>()->Clear();
  return 0;
}
