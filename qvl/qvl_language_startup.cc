// The text language's classes and singletons.
#include "qvl/qvl_language_startup.h"

#include "qvl/mem_xanb_values.h"
#include "qvl/qvl_common_table.h"
#include "qvl/qvl_database_load.h"

namespace xan {

// The static flag makes repeated calls return at once. Model flavours are declared first, then the
// three tables and the loader are ensured.
void StartQVLLanguage() {
  static bool started = false;
  if (started) return;
  started = true;
  DeclareModelFlavours();
  EnsureSingleton<TQVLConstTable>();
  EnsureSingleton<TQVLTemplateTable>();
  EnsureSingleton<TQVLGroupeSemantiqueTable>();
  EnsureSingleton<TQVLDatabase_Load>();
}

}  // namespace xan
