// Installing the binary object format.
#include "persistence/qvlbin_startup.h"

#include "codecs/serialization_codec.h"
#include "persistence/class_registry.h"
#include "persistence/qvlbin_helper.h"
#include "persistence/qvlbin_reader.h"
#include "persistence/qvlbin_writer.h"
#include "persistence/value_lists.h"

namespace xan {
namespace {

void NumberRegisteredClass(const TXanClass& cls) { EnsureSingleton<TQVLBinHelper>()->NumberClass(cls); }

}  // namespace

void InstallBinaryFormat() {
  // Before the numbering starts, so that the string list's content is numbered with it.
  DeclareStringListContent();
  AddClassRegistrationListener(&NumberRegisteredClass);

  auto* writer = EnsureSingleton<TQVLDatabaseHelperBinaireVersionNonOptim_Save>();
  auto* reader = EnsureSingleton<TQVLDatabaseHelperBinaireVersionNonOptim_Load>();
  auto* network_writer = EnsureSingleton<TReseauQVLBin_Save>();
  auto* network_reader = EnsureSingleton<TReseauQVLBin_Load>();
  SetSerializationFormat(2, reader, writer);
  SetSerializationFormat(3, network_reader, network_writer);
  SetClassNamesSource(&RegisteredClassKeys);
}

}  // namespace xan
