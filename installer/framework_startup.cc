// The framework start-up order. Each numbered step is one of the fixed
// sequence; a step whose singletons or classes belong to a subsystem this
// program does not have yet says so where they will go, so that the order
// stays whole in this one function.
#include "installer/framework_startup.h"

#include "archive/data_big_file.h"
#include "archive/data_fat_component.h"
#include "archive/file_name_compressor.h"
#include "codecs/caesar_code.h"
#include "codecs/codec_registry.h"
#include "codecs/lzo.h"
#include "core/collector.h"
#include "core/dictionary.h"
#include "core/memory_allocators.h"
#include "core/new_list.h"
#include "core/new_string_list.h"
#include "crypto/pass_phrase_cipher.h"
#include "diagnostics/diagnostics.h"
#include "installer/named_singletons.h"
#include "persistence/class_registry.h"
#include "persistence/load_instance.h"
#include "persistence/object_database.h"
#include "persistence/property_values.h"
#include "persistence/qvlbin_reader.h"
#include "persistence/qvlbin_startup.h"
#include "persistence/qvlbin_writer.h"
#include "persistence/shared_objects.h"
#include "persistence/universal_stream.h"
#include "persistence/value_lists.h"
#include "vfs/directory_manager.h"
#include "vfs/new_multi_dat.h"
#include "vfs/pile_current_dir.h"

namespace xan {
namespace {

constexpr int kStringDictionarySlots = 100;
constexpr int kCollectorSlots = 200;
constexpr int kKillDelay = 2;
constexpr int kFreeDelay = 10;

bool g_started = false;
TXanDico* g_string_dictionary = nullptr;

template <class Class>
const TXanClass* C() {
  return &Class::StaticClass();
}

}  // namespace

bool FrameworkStarted() { return g_started; }

TXanDico* FrameworkStringDictionary() { return g_string_dictionary; }

void StartFramework() {
  if (g_started) return;
  g_started = true;

  // Host services the steps rely on: debug lines and checks, the
  // pass-phrase cipher of memory streams, the page pools.
  InstallDiagnostics();
  InstallPassPhraseCipher();
  TMemoryPageAllocator::CreateWithAdvance();

  // 1.
  EnsureSingleton<TStaticStringCrypter>();
  // 2.
  EnsureSingleton<TXanGCTransactor>();
  // 3. The shared collectors of memory streams and of objects.
  TXanGC::Ensure();
  TXanGC_SuperXanObject::Ensure();
  // 4. The delayed collectors of killed and of freed objects.
  if (TXanGC_ForKillObject::KillCollector() == nullptr) {
    TXanGC_ForKillObject::KillCollector() = new TXanGC_ForKillObject(0, kCollectorSlots, kKillDelay);
  }
  if (TXanGC_ForFreeObject::FreeCollector() == nullptr) {
    TXanGC_ForFreeObject::FreeCollector() = new TXanGC_ForFreeObject(0, kCollectorSlots, kFreeDelay);
  }
  // 5. The shared collector once more (kept from the original order).
  TXanGC::Ensure();
  // 6. The flag object TCFFlags comes here with the file loaders.
  // 7.
  EnsureSingleton<TFullFileNameCompressor>();
  // 8.
  EnsureSingleton<TNewMultiDat>();
  // 9.
  EnsureSingleton<TQVLDatabase_DataPackerEnabler>();
  // 10. The directory manager over the default data root.
  if (TDirectoryManager::Instance() == nullptr) new TDirectoryManager(false);
  TDirectoryManager::Instance()->SetStartUpSwitch(false);
  // 11.
  EnsureSingleton<TPileCurrentDir>();
  // 12.
  EnsureSingleton<TGCForIIEntierForAlgorithme>();
  // 13.
  if (g_string_dictionary == nullptr) g_string_dictionary = new TXanDico(kStringDictionarySlots);
  // 14.
  EnsureSingleton<TModuleFonctionnelQVL>();
  // 15.
  EnsureSingleton<TQVLSaveFilter>()->SetFirstSwitch(true);
  // 16.
  EnsureSingleton<TCaesarCode>();
  EnsureSingleton<TModeExpandedManager>();
  // 17. The parser TQVLParser and its state TParserState follow the logger
  // when the parser runtime exists.
  EnsureSingleton<TQVLDatabase>();
  EnsureSingleton<TXanLogger>();
  // 18.
  EnsureSingleton<TTablePuissance2>();
  EnsureSingleton<TIntegerToNbBitsTable>();
  EnsureSingleton<TStringNibbleEncoding_NativeIdentifier>();
  // 19. TQVLDatabase_Load and TQVLDatabase_Save take their places after
  // TAssertQVLLoadedListNoDoublon when text loading and saving exist.
  EnsureSingleton<TAssertQVLLoadedListNoDoublon>();
  EnsureSingleton<TNonStreambleClassList>();
  EnsureSingleton<TQVLDatabase_FileRequired>();
  EnsureSingleton<TQVLDatabase_SaveQVLBinTxtHelper>();
  // 20. The binary format: its readers, writers and walker, then its start
  // (the serialisation codecs' formats and the class numbering).
  EnsureSingleton<TQVLDatabaseHelperBinaireVersionNonOptim_Load>();
  EnsureSingleton<TQVLDatabaseHelperBinaireVersionNonOptim_Save>();
  EnsureSingleton<TQVLUniversal_Save>();
  EnsureSingleton<TReseauQVLBin_Load>();
  EnsureSingleton<TReseauQVLBin_Save>();
  StartBinaryFormat();
  // 21. The registries create the codec singletons.
  EnsureSingleton<TQVLDatabaseCodec_Initialisation>();
  EnsureSingleton<TCompressionCodec_Initialisation>();
  EnsureSingleton<TCryptageCodec_Initialisation>();
  // 22.
  EnsureSingleton<TDataBigFileConfiguration>();
  // 23.
  EnsureSingleton<TDataCfgReader>();
  // 24. The file loaders TXanFileLoader_Utils, TXanFileLoaderQVL,
  // TXanFileLoaderQVL_NoDependency, TXanFileLoaderQVL_NoQVLBinTxt,
  // TXanFileLoaderQVL_DependencyQVL and TXanFileLoaderQVL_ZZGenInter come here.
  // 25. List A.
  RegisterClasses({C<TNewList>(), C<TNewList_LowMemory>(), C<TNewStringList>(), C<TNewList_QVLExpanded>(),
                   C<TSingleList_QVLExpanded>(), C<TIntegerList>(), C<TIntegerList_QVLExpanded>(),
                   C<TNewStringList_QVLExpanded>(), C<TXanDico_QVLExpanded>()});
  // 26. Profiling lists and dictionary: not part of this program.
  // 27.
  EnsureSingleton<TXanRegedit>();
  // 28. List B (TXanQVLDynamic, TXanQVLDynamicInteger, TXanQVLDynamicString,
  // TXanQVLDynamicExtended, TXanQVLDynamicObject, TXanLigneCommandeQVL) comes
  // here with the value types. List C: the directory manager, then the
  // virtual directories and enumerators and TQVLLoad when they exist.
  RegisterClasses({C<TDirectoryManager>()});
  // 29.
  TQVLDatabase::Instance()->RegisterAbsolute("DirectoryManager", TDirectoryManager::Instance());
  // 30. List D.
  RegisterClasses({C<TProfileAnalysor>(), C<TAuditProfileMauvais>()});
  // 31.
  EnsureSingleton<TXanLZO>();
  // 32. List E, what archives hold first; the object model's classes go in
  // the places marked.
  RegisterClasses({
      C<TDataFatComponent>(), C<TFileInfo>(),
      // TTemplateInstance, TMemQVLTemplate
      C<TSuperXanObject>(),
      // TMemQVLTemplate (again: ignored), TMemQVLObjectContent, TMemQVLElement,
      // TMemQVLName, TMemXANBInteger, TMemXANBExtended, TMemAnyList,
      // TMemQVLObject, TMemXANBBoolean, TMemXANBString, TMemXANBDate,
      // TMemQVLBinaryOperation, TMemQVLObjectWithTemplate, TMemQVLNil,
      // TMemQVLTemplateWithTemplate, TMemStringList, TMemIntegerList,
      // TMemSingleList, TGroupeSemantique, TMemQVLObjectWithPrototype,
      // TMemQVLTemplateWithPrototype, TMemXANBVector, TMemXANBRGB,
      // TMemXANBRGBA, TMemXANBD3DRGB, TMemXANBD3DRGBA, TMemXANBVertex,
      // TMemXANBTripleInteger, TMemBytePacket
      C<TXANBMatrix4x4>(), C<TXANBString>(), C<TXANBVector>(), C<TXANBInteger>(), C<TXANBExtended>(),
      // TNewListForQVL, TMemQVLDoublet, TMemDoubletList
  });
  // 33.
  EnsureSingleton<TDevNameManager>();
}

}  // namespace xan
