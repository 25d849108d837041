// The start-up table. A step creates what is still missing, so a service a
// program made before its start-up is kept. docs/architecture.md says more.
//
// Adding a step: write one line at its place in kSteps, with a short name,
// the lowest layer whose programs need it, and what it runs (Create<T> for
// a singleton). Adding a class: put it at its place in its list below.
// A step that registers classes must be kEvery and depend on nothing but the
// classes (it runs in every start-up); a list of its own goes in
// RegisterClassList<> like the others.
#include "startup/startup_steps.h"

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
#include "persistence/class_registry.h"
#include "persistence/load_instance.h"
#include "persistence/object_database.h"
#include "persistence/qvl_dynamic.h"
#include "persistence/qvlbin_reader.h"
#include "persistence/qvlbin_startup.h"
#include "persistence/qvlbin_writer.h"
#include "persistence/shared_objects.h"
#include "persistence/universal_stream.h"
#include "persistence/value_lists.h"
#include "persistence/xanb_values.h"
#include "qvl/dependency_file.h"
#include "qvl/mem_qvl.h"
#include "qvl/mem_xanb_values.h"
#include "qvl/parser_state.h"
#include "qvl/qvl_common_table.h"
#include "qvl/qvl_database_load.h"
#include "qvl/qvl_database_save.h"
#include "qvl/qvl_language_startup.h"
#include "qvl/qvl_parser.h"
#include "qvl/ressource_store.h"
#include "qvl/xan_file_loader.h"
#include "startup/named_singletons.h"
#include "vfs/cf_flags.h"
#include "vfs/directory_manager.h"
#include "vfs/new_multi_dat.h"
#include "vfs/pile_current_dir.h"
#include "vfs/virtual_directory.h"

namespace xan {
namespace {

constexpr int kStringDictionarySlots = 100;
constexpr int kCollectorSlots = 200;
constexpr int kKillDelay = 2;
constexpr int kFreeDelay = 10;

TXanDico* g_string_dictionary = nullptr;

using TClassOf = const TXanClass& (*)();

// ---- Classes, each list in registration order ----------------------------------
// The order numbers the classes of the network binary format. One class a
// line, so that a class is added at its place.
// clang-format off

constexpr TClassOf kListClasses[] = {
    &TNewList::StaticClass,
    &TNewList_LowMemory::StaticClass,
    &TNewStringList::StaticClass,
    &TNewList_QVLExpanded::StaticClass,
    &TSingleList_QVLExpanded::StaticClass,
    &TIntegerList::StaticClass,
    &TIntegerList_QVLExpanded::StaticClass,
    &TNewStringList_QVLExpanded::StaticClass,
    &TXanDico_QVLExpanded::StaticClass,
};

// Registered with the file loaders: dependency files are data.
constexpr TClassOf kDependencyFileClasses[] = {
    &TDependencyFile::StaticClass,
};

constexpr TClassOf kDynamicValueClasses[] = {
    &TXanQVLDynamic::StaticClass,
    &TXanQVLDynamicInteger::StaticClass,
    &TXanQVLDynamicString::StaticClass,
    &TXanQVLDynamicExtended::StaticClass,
    &TXanQVLDynamicObject::StaticClass,
    &TXanLigneCommandeQVL::StaticClass,
};

constexpr TClassOf kDirectoryClasses[] = {
    &TDirectoryManager::StaticClass,
    &TSuperVirtualDirectory::StaticClass,
    &TVirtualDirectory::StaticClass,
    &TVirtualDirectoryUnion::StaticClass,
    &TVirtualDirectoryUnion_NoSort::StaticClass,
    &TVirtualDirectoryWithExclude::StaticClass,
    &TVirtualDirectoryWithExcludeList::StaticClass,
    &TVirtualDirectoryEnumerator::StaticClass,
    &TVirtualDirectoryEnumerator_RegEx::StaticClass,
    &TVirtualDirectoryEnumerator_Extension::StaticClass,
    &TVirtualDirectoryEnumerator_ExtensionList::StaticClass,
    &TVirtualDirectoryEnumerator_QVLFiles::StaticClass,
    &TVirtualDirectoryEnumerator_FileList::StaticClass,
    &TQVLLoad::StaticClass,
};

constexpr TClassOf kProfileClasses[] = {
    &TProfileAnalysor::StaticClass,
    &TAuditProfileMauvais::StaticClass,
};

// What archives hold first: a FAT block is read back by class name.
constexpr TClassOf kStoredGraphClasses[] = {
    &TDataFatComponent::StaticClass,
    &TFileInfo::StaticClass,
    &TTemplateInstance::StaticClass,
    &TMemQVLTemplate::StaticClass,
    &TSuperXanObject::StaticClass,
    &TMemQVLTemplate::StaticClass,  // a second time: the registry keeps the first
    &TMemQVLObjectContent::StaticClass,
    &TMemQVLElement::StaticClass,
    &TMemQVLName::StaticClass,
    &TMemXANBInteger::StaticClass,
    &TMemXANBExtended::StaticClass,
    &TMemAnyList::StaticClass,
    &TMemQVLObject::StaticClass,
    &TMemXANBBoolean::StaticClass,
    &TMemXANBString::StaticClass,
    &TMemXANBDate::StaticClass,
    &TMemQVLBinaryOperation::StaticClass,
    &TMemQVLObjectWithTemplate::StaticClass,
    &TMemQVLNil::StaticClass,
    &TMemQVLTemplateWithTemplate::StaticClass,
    &TMemStringList::StaticClass,
    &TMemIntegerList::StaticClass,
    &TMemSingleList::StaticClass,
    &TGroupeSemantique::StaticClass,
    &TMemQVLObjectWithPrototype::StaticClass,
    &TMemQVLTemplateWithPrototype::StaticClass,
    &TMemXANBVector::StaticClass,
    &TMemXANBRGB::StaticClass,
    &TMemXANBRGBA::StaticClass,
    &TMemXANBD3DRGB::StaticClass,
    &TMemXANBD3DRGBA::StaticClass,
    &TMemXANBVertex::StaticClass,
    &TMemXANBTripleInteger::StaticClass,
    &TMemBytePacket::StaticClass,
    &TXANBMatrix4x4::StaticClass,
    &TXANBString::StaticClass,
    &TXANBVector::StaticClass,
    &TXANBInteger::StaticClass,
    &TXANBExtended::StaticClass,
    &TNewListForQVL::StaticClass,
    &TMemQVLDoublet::StaticClass,
    &TMemDoubletList::StaticClass,
};
// clang-format on

template <const auto& kClasses>
void RegisterClassList() {
  for (TClassOf class_of : kClasses) RegisterClass(class_of());
}

// ---- Steps that do more than create one singleton --------------------------------

template <class T>
void Create() {
  EnsureSingleton<T>();
}

// Debug lines and checks through the diagnostics channel, the pass-phrase
// cipher of memory streams, the page pools.
void StartHostServices() {
  InstallDiagnostics();
  InstallPassPhraseCipher();
  TMemoryPageAllocator::CreateWithAdvance();
}

// The memory-stream collector, then the object collector.
void CreateSharedCollectors() {
  TXanGC::Ensure();
  TXanGC_SuperXanObject::Ensure();
}

void CreateDelayedCollectors() {
  if (TXanGC_ForKillObject::KillCollector() == nullptr) {
    TXanGC_ForKillObject::KillCollector() = new TXanGC_ForKillObject(0, kCollectorSlots, kKillDelay);
  }
  if (TXanGC_ForFreeObject::FreeCollector() == nullptr) {
    TXanGC_ForFreeObject::FreeCollector() = new TXanGC_ForFreeObject(0, kCollectorSlots, kFreeDelay);
  }
}

// Over the default data root; its start-up switch is turned off.
void CreateDirectoryManager() {
  if (TDirectoryManager::Instance() == nullptr) new TDirectoryManager(false);
  TDirectoryManager::Instance()->SetStartUpSwitch(false);
}

void CreateStringDictionary() {
  if (g_string_dictionary == nullptr) g_string_dictionary = new TXanDico(kStringDictionarySlots);
}

void CreateSaveFilter() { EnsureSingleton<TQVLSaveFilter>()->SetFirstSwitch(true); }

// Archives written from now on are enciphered with the demonstration byte
// substitution, then copied; an archive being read names its own codecs.
void SetArchiveEncryptionCodecs() {
  TDataBigFileConfiguration& configuration = TDataBigFileConfiguration::Get();
  configuration.SetCryptageCodec(TCryptageCodec_CaesarCode_DemoOnly::Instance());
  configuration.SetCryptageCodec2(TNoCryptageCodec::Instance());
}

// The list of every dynamic value lives with the process: made here, before
// the first value, like the other process-wide objects.
void RegisterDynamicValueClasses() {
  TXanQVLDynamic::AllDynamicValues();
  RegisterClassList<kDynamicValueClasses>();
}

// The loaders of data files and their twins; the text format of the
// serialisation codecs; QVL files found through their twins; dependency
// records filled by parses and loads.
void CreateFileLoaders() {
  EnsureSingleton<TXanFileLoader_Utils>();
  EnsureSingleton<TXanFileLoaderQVL>();
  EnsureSingleton<TXanFileLoaderQVL_NoDependency>();
  EnsureSingleton<TXanFileLoaderQVL_NoQVLBinTxt>();
  EnsureSingleton<TXanFileLoaderQVL_DependencyQVL>();
  EnsureSingleton<TXanFileLoaderQVL_ZZGenInter>();
  SetSerializationFormat(1, EnsureSingleton<TQVLDatabase_Load>(), EnsureSingleton<TQVLDatabase_Save>());
  InstallQVLTwinNames();
  InstallDependencyRecording();
}

void NameDirectoryManager() {
  TQVLDatabase::Instance()->RegisterAbsolute("DirectoryManager", TDirectoryManager::Instance());
}

// ---- The table ------------------------------------------------------------------

using enum TStartupLayer;

constexpr TStartupStep kSteps[] = {
    {"host services", kPersistence, &StartHostServices},
    {"string crypter", kFramework, &Create<TStaticStringCrypter>},
    {"collector transactor", kPersistence, &Create<TXanGCTransactor>},
    {"shared collectors", kPersistence, &CreateSharedCollectors},
    {"delayed collectors", kPersistence, &CreateDelayedCollectors},
    {"configuration flags", kVfs, &Create<TCFFlags>},
    {"file-name compressor", kArchive, &Create<TFullFileNameCompressor>},
    {"multi-archive manager", kVfs, &Create<TNewMultiDat>},
    {"data packer", kPersistence, &Create<TQVLDatabase_DataPackerEnabler>},
    {"directory manager", kVfs, &CreateDirectoryManager},
    {"current-directory stack", kVfs, &Create<TPileCurrentDir>},
    {"integer collector", kFramework, &Create<TGCForIIEntierForAlgorithme>},
    {"string dictionary", kFramework, &CreateStringDictionary},
    {"functional module", kPersistence, &Create<TModuleFonctionnelQVL>},
    {"save filter", kFramework, &CreateSaveFilter},
    {"substitution engine", kArchive, &Create<TCaesarCode>},
    {"expanded mode", kPersistence, &Create<TModeExpandedManager>},
    {"object database", kPersistence, &Create<TQVLDatabase>},
    {"error log", kFramework, &Create<TXanLogger>},
    {"power-of-two table", kFramework, &Create<TTablePuissance2>},
    {"bit-count table", kFramework, &Create<TIntegerToNbBitsTable>},
    {"identifier nibble encoding", kFramework, &Create<TStringNibbleEncoding_NativeIdentifier>},
    {"loaded-list check", kPersistence, &Create<TAssertQVLLoadedListNoDoublon>},
    {"text loader", kFramework, &Create<TQVLDatabase_Load>},
    {"text saver", kFramework, &Create<TQVLDatabase_Save>},
    {"non-streamable classes", kPersistence, &Create<TNonStreambleClassList>},
    {"file-required switch", kPersistence, &Create<TQVLDatabase_FileRequired>},
    {"text-copy helper", kPersistence, &Create<TQVLDatabase_SaveQVLBinTxtHelper>},
    {"binary reader", kPersistence, &Create<TQVLDatabaseHelperBinaireVersionNonOptim_Load>},
    {"binary writer", kPersistence, &Create<TQVLDatabaseHelperBinaireVersionNonOptim_Save>},
    {"object walker", kPersistence, &Create<TQVLUniversal_Save>},
    {"network reader", kPersistence, &Create<TReseauQVLBin_Load>},
    {"network writer", kPersistence, &Create<TReseauQVLBin_Save>},
    {"binary format", kPersistence, &InstallBinaryFormat},
    {"serialisation codecs", kPersistence, &Create<TQVLDatabaseCodec_Initialisation>},
    {"compression codecs", kPersistence, &Create<TCompressionCodec_Initialisation>},
    {"encryption codecs", kPersistence, &Create<TCryptageCodec_Initialisation>},
    {"archive configuration", kArchive, &Create<TDataBigFileConfiguration>},
    {"archive encryption codecs", kArchive, &SetArchiveEncryptionCodecs},
    {"configuration reader", kFramework, &Create<TDataCfgReader>},
    {"dependency file class", kEvery, &RegisterClassList<kDependencyFileClasses>},
    {"file loaders", kFramework, &CreateFileLoaders},
    {"list classes", kEvery, &RegisterClassList<kListClasses>},
    {"registry access", kFramework, &Create<TXanRegedit>},
    {"dynamic value classes", kEvery, &RegisterDynamicValueClasses},
    {"directory classes", kEvery, &RegisterClassList<kDirectoryClasses>},
    {"directory manager name", kVfs, &NameDirectoryManager},
    {"profile classes", kEvery, &RegisterClassList<kProfileClasses>},
    {"LZO engine", kArchive, &Create<TXanLZO>},
    {"stored graph classes", kEvery, &RegisterClassList<kStoredGraphClasses>},
    // The parser reads its tables from the resource store the program
    // carries, whose classes must be registered first; registered last, they
    // leave the numbers of every class above as they are.
    {"resource store classes", kEvery, &RegisterRessourceStoreClasses},
    {"QVL parser", kFramework, &Create<TQVLParser>},
    {"text language", kFramework, &StartQVLLanguage},
    {"parser state", kFramework, &Create<TParserState>},
    {"developer names", kPersistence, &Create<TDevNameManager>},
};

}  // namespace

std::span<const TStartupStep> StartupSteps() { return kSteps; }

TXanDico* FrameworkStringDictionary() { return g_string_dictionary; }

}  // namespace xan
