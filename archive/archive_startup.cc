// The archive's share of the framework start-up.
#include "archive/archive_startup.h"

#include "archive/data_big_file.h"
#include "archive/data_fat_component.h"
#include "archive/file_name_compressor.h"
#include "codecs/caesar_code.h"
#include "codecs/codec_registry.h"
#include "codecs/lzo.h"
#include "core/new_list.h"
#include "crypto/pass_phrase_cipher.h"
#include "persistence/class_registry.h"
#include "persistence/object_database.h"
#include "persistence/qvlbin_startup.h"

namespace xan {

void StartArchiveServices() {
  EnsureSingleton<TFullFileNameCompressor>();
  EnsureSingleton<TCaesarCode>();
  // Codecs publish themselves in the database: it comes first.
  EnsureSingleton<TQVLDatabase>();
  StartBinaryFormat();
  EnsureSingleton<TQVLDatabaseCodec_Initialisation>();
  EnsureSingleton<TCompressionCodec_Initialisation>();
  EnsureSingleton<TCryptageCodec_Initialisation>();
  // Made after the database and the codec registries: its constructor takes its default codecs
  // from their singletons and registers itself in the database when one exists.
  EnsureSingleton<TDataBigFileConfiguration>();
  // The classes that a loaded FAT block is built from must be registered before any archive opens.
  RegisterClasses({&TNewList::StaticClass(), &TDataFatComponent::StaticClass(), &TFileInfo::StaticClass()});
  EnsureSingleton<TXanLZO>();
  InstallPassPhraseCipher();
}

}  // namespace xan
