// Arbitrary bytes as a binary object stream: the first byte chooses the
// variant (bit 0 set: network), the rest is the stream. Loading must create
// the objects or raise ECorruptData having given up everything it created,
// never touch memory it does not own. A stream that loads is saved again
// and must load again, and the listing must accept exactly what loads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/collector.h"
#include "core/memory_stream.h"
#include "core/new_list.h"
#include "persistence/load_instance.h"
#include "persistence/qvlbin_dump.h"
#include "persistence/qvlbin_reader.h"
#include "persistence/qvlbin_writer.h"
#include "platform/errors.h"
#include "startup/framework_startup.h"
#include "tests/persistence/qvlbin_test_classes.h"

namespace {

void FreeAll(xan::TNewList& loaded) {
  for (int i = 0; i < loaded.Count(); ++i) xan::FreeObject(loaded.Object(i));
  loaded.Clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    xan::StartFrameworkUpTo(xan::TStartupLayer::kPersistence);
    xan::qvlbin_test::RegisterTestClasses();
    // Made now, so that the live-object count only moves with the load.
    xan::TXanGC_SuperXanObject::Ensure();
    xan::TXanGC::Ensure();
    xan::EnsureSingleton<xan::TCorrectorError>();
    return true;
  }();
  static_cast<void>(started);
  if (size == 0) return 0;
  const bool network = (data[0] & 1) != 0;
  const std::span<const uint8_t> stream(data + 1, size - 1);
  xan::TQVLDatabaseHelperBinaireVersionNonOptim_Load& reader =
      network ? *xan::TReseauQVLBin_Load::Instance()
              : *xan::TQVLDatabaseHelperBinaireVersionNonOptim_Load::Instance();
  xan::TQVLDatabaseHelperBinaireVersionNonOptim_Save& writer =
      network ? *xan::TReseauQVLBin_Save::Instance()
              : *xan::TQVLDatabaseHelperBinaireVersionNonOptim_Save::Instance();

  xan::TObjectPtr<xan::TNewList> loaded(new xan::TNewList);
  const xan::TXanMemoryStreamPtr source =
      xan::MemoryStreamFromBytes({reinterpret_cast<const char*>(stream.data()), stream.size()});
  const int64_t live = xan::ObjectSwitches().live_objects;
  xan::TObjectPtr<xan::TQVLLoadInstance> record(new xan::TQVLLoadInstance);
  bool failed = false;
  try {
    reader.LoadInto(*source, "fuzz", *record, failed);
  } catch (const xan::ECorruptData&) {
    // Refused: nothing it created may survive the record.
    if (record->created().Count() != 0) std::abort();
    record.reset();
    if (xan::ObjectSwitches().live_objects != live) std::abort();
    failed = true;
  }
  if (record != nullptr && !failed) {
    record->RunFixUps();
    // What the loader takes, the listing takes (not the other way round: the
    // listing does not know the registry).
    static_cast<void>(xan::DumpQVLBin(stream, network));
    std::vector<xan::TSuperXanObject*> top_level(record->top_level().begin(), record->top_level().end());
    record->HandOverCreated(*loaded);
    try {
      const xan::TXanMemoryStreamPtr again = writer.Save(top_level, nullptr);
      xan::TObjectPtr<xan::TNewList> reloaded(new xan::TNewList);
      reader.LoadBytes({again->Memory(), again->Size()}, reloaded.get());
      FreeAll(*reloaded);
    } catch (const xan::ECallerError&) {
      // A graph the writer refuses: a cycle made by references, a name too
      // long for the network variant.
    }
  }
  record.reset();
  FreeAll(*loaded);
  xan::EnsureSingleton<xan::TCorrectorError>()->Clear();
  xan::DisposeAllCollected();
  return 0;
}
