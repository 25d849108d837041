// File loaders: how one requested text data file becomes live objects.
// Parsing QVL is slow, so every data file has a generated twin (its
// objects in the binary object format, LZO-compressed, after a 48-byte
// header: twin_header.h) in a "zzGen" folder beside it, in the data-packer
// archive, or shipped in an archive of the multi-archive manager. A loader
// decides, for one request, whether the twin is current; if so the objects
// are read from it, otherwise the source is parsed and a generation job
// rewrites the twin (with a ".qvlBinTxt" text copy and a dependency file)
// once the load is complete.
//
// A twin is stale when its signature is not the loader's, when it is older
// than its source, when a file it was built from changed (dependency
// files, dependency_file.h), or when it is damaged (it is then parsed
// again and rewritten; a damaged twin without a source fails the load with
// an error naming the twin). A twin served by an archive is shipped data:
// it is neither checked nor regenerated.
//
// Loaders are singletons, one per class; a request record lives from its
// preparation to its completion.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/memory_stream.h"
#include "core/singleton.h"
#include "qvl/twin_header.h"

namespace xan {

class TNewList;
class TQVLBinToGenerate;
class TQVLDatabaseHelperBinaireVersionNonOptim_Load;
class TQVLDatabaseHelperBinaireVersionNonOptim_Save;
class TQVLLoadInstance;
class TSuperDataFatComponent;
class TXanFileLoader;

// One request: what preparing it found out.
class TNewXanFileLoader : public TSuperXanObject {
  XAN_CLASS(TNewXanFileLoader, TSuperXanObject)

 public:
  TXanFileLoader* loader = nullptr;
  std::string name;
  bool needs_generation = false;
  bool preparing = false;
  bool default_used = false;
  TXanMemoryStreamPtr twin;  // the twin's bytes, when one was read
  TTwinStamp stamp;
  std::string source_path;
  std::string twin_path;
  // The table of the multi-archive manager serving the twin, and whether
  // it is an archive (shipped twins are taken as they are).
  TSuperDataFatComponent* twin_table = nullptr;
  bool twin_packed = false;
  bool in_collector_transaction = false;
};

// A QVL request: its load record, its generation jobs and where its
// objects go.
class TNewXanFileLoaderQVL : public TNewXanFileLoader {
  XAN_CLASS(TNewXanFileLoaderQVL, TNewXanFileLoader)

 public:
  using TAfterLoadCallback = void (*)(void* value, TSuperXanObject* object);

  std::vector<TQVLBinToGenerate*> jobs;  // owned
  TQVLLoadInstance* load = nullptr;      // owned
  // The object database's namespace while the file loads.
  std::string name_space = "@ERREUR JHX@";
  // Whether the objects came from the twin (else the source was parsed).
  bool from_twin = false;
  // Receives every created object (else they stay with the process).
  TNewList* loaded = nullptr;
  TAfterLoadCallback callback = nullptr;
  void* callback_value = nullptr;
  // The first object the file declares, once loaded.
  TSuperXanObject* first = nullptr;
  // A source that could not be loaded at all (null load).
  bool failed = false;

  void DestroyContent() override;
};

class TXanFileLoader : public TSuperXanObjectSingleton {
  XAN_CLASS(TXanFileLoader, TSuperXanObjectSingleton)
  XAN_SINGLETON(TXanFileLoader)

 public:
  static constexpr const char* kTwinFolderName = "zzGen";

  // The source of a request for `name` (the name itself).
  virtual std::string SourcePath(std::string_view name) const { return std::string(name); }
  // TwinFolderPath(name) + "." + TwinExtension().
  virtual std::string TwinPath(std::string_view name) const;
  // Every request parses its source (no twin read, none written).
  virtual bool AlwaysParse() const { return always_parse_; }
  void SetAlwaysParse(bool on) { always_parse_ = on; }
  virtual bool TwinWanted(std::string_view /*name*/) const { return true; }
  virtual TNewXanFileLoader* NewRequest() const { return new TNewXanFileLoader; }
  virtual bool TwinsInDataPacker() const { return false; }
  // The twin's bytes, through the directory manager.
  virtual TXanMemoryStreamPtr OpenTwin(const TNewXanFileLoader& request) const;
  virtual bool CompareDates() const { return true; }
  virtual std::string TwinFolderName() const { return kTwinFolderName; }
  virtual std::string DefaultFileForMissingSource(std::string_view /*name*/) const { return {}; }
  // The name's folder, "\", the twin folder, "\", the base name (the name
  // without its extension); without a folder, the twin folder, "\", the
  // base name.
  virtual std::string TwinFolderPath(std::string_view name) const;
  virtual std::string Signature() const { return "Default"; }
  virtual std::string SourceExtension() const { return {}; }
  virtual std::string TwinExtension() const { return {}; }

  // Fills the request for `name`: paths, stamp, the twin when a table
  // serves a current one, else needs_generation. A quick request only
  // compares signatures and never asks about a missing source. Opens a
  // collector transaction that Release closes.
  void Prepare(std::string_view name, TNewXanFileLoader& request, bool quick = false);
  void PrepareWithStamp(std::string_view name, const TTwinStamp& stamp, bool quick,
                        TNewXanFileLoader& request);
  // Drops the twin's bytes and ends the collector transaction.
  virtual void Release(TNewXanFileLoader& request) const;

  // Whether a twin with this stamp is current for the request's stamp.
  bool TwinIsCurrent(const TTwinStamp& twin, const TTwinStamp& wanted, bool quick) const;

 private:
  // Asks until the source exists or the default is taken; Abort ends the
  // process. Answers whether a default replaced the source.
  bool AskForMissingSource(TNewXanFileLoader& request) const;
  void PrepareTwin(TNewXanFileLoader& request, bool quick, const TTwinStamp* given_stamp);

  bool always_parse_ = false;
};

// Text data files (".qvl"); their twins are ".qvlBin" (".Aqvlbin" for a
// ".qvlnozzgen" source, which is twinned only when twins are forced).
class TXanFileLoaderQVL : public TXanFileLoader {
  XAN_CLASS(TXanFileLoaderQVL, TXanFileLoader)
  XAN_SINGLETON(TXanFileLoaderQVL)

 public:
  static constexpr const char* kSignature = "35 JHX";

  std::string TwinPath(std::string_view name) const override;
  // Off for ".qvlNoZZGEN" sources unless the configuration forces twins.
  bool TwinWanted(std::string_view name) const override;
  TNewXanFileLoader* NewRequest() const override { return new TNewXanFileLoaderQVL; }
  bool TwinsInDataPacker() const override;
  // From the data packer when it is on; else, when packed twins are
  // preferred, the source's name with ".dpQvlBin" if that file exists;
  // else the twin path.
  TXanMemoryStreamPtr OpenTwin(const TNewXanFileLoader& request) const override;
  std::string Signature() const override { return kSignature; }
  std::string SourceExtension() const override { return "qvl"; }
  std::string TwinExtension() const override { return "qvlBin"; }

  TQVLDatabaseHelperBinaireVersionNonOptim_Load& BinaryReader() const;
  TQVLDatabaseHelperBinaireVersionNonOptim_Save& BinaryWriter() const;
  virtual bool WritesTextCopy() const { return true; }
  virtual bool ChecksDependencies() const { return true; }

  // Loads the prepared request: its twin, or its source parsed with a
  // generation job queued. The load record is the request's.
  void Load(TNewXanFileLoaderQVL& request);
  // Fix-ups and after-load hooks, the callback, then the generation jobs;
  // hands the created objects over and releases the request.
  void Complete(TNewXanFileLoaderQVL& request);
  void RunJobs(TNewXanFileLoaderQVL& request);
  // Load then Complete; the request is released also when the load throws.
  void LoadAndComplete(TNewXanFileLoaderQVL& request);

 private:
  // Reads the twin into a new load record; false (with a debug line) when
  // it is damaged or names what no longer exists.
  bool ReadTwin(TNewXanFileLoaderQVL& request);
  void ParseSource(TNewXanFileLoaderQVL& request);
};

class TXanFileLoaderQVL_NoDependency : public TXanFileLoaderQVL {
  XAN_CLASS(TXanFileLoaderQVL_NoDependency, TXanFileLoaderQVL)
  XAN_SINGLETON(TXanFileLoaderQVL_NoDependency)

 public:
  bool ChecksDependencies() const override { return false; }
};

class TXanFileLoaderQVL_NoQVLBinTxt : public TXanFileLoaderQVL {
  XAN_CLASS(TXanFileLoaderQVL_NoQVLBinTxt, TXanFileLoaderQVL)
  XAN_SINGLETON(TXanFileLoaderQVL_NoQVLBinTxt)

 public:
  bool WritesTextCopy() const override { return false; }
};

// Dependency files (".Q$V$L"); their twins are ".Q$V$LBin".
class TXanFileLoaderQVL_DependencyQVL : public TXanFileLoaderQVL {
  XAN_CLASS(TXanFileLoaderQVL_DependencyQVL, TXanFileLoaderQVL)
  XAN_SINGLETON(TXanFileLoaderQVL_DependencyQVL)

 public:
  bool TwinWanted(std::string_view) const override { return true; }
  std::string Signature() const override { return std::string(kSignature) + "Vux 1"; }
  std::string SourceExtension() const override { return "Q$V$L"; }
  std::string TwinExtension() const override { return "Q$V$LBin"; }
};

// A further QVL loader the start-up creates; it loads as the QVL loader.
class TXanFileLoaderQVL_ZZGenInter : public TXanFileLoaderQVL {
  XAN_CLASS(TXanFileLoaderQVL_ZZGenInter, TXanFileLoaderQVL)
  XAN_SINGLETON(TXanFileLoaderQVL_ZZGenInter)
};

// Rewrites the twin of a parsed source once its load is complete.
class TQVLBinToGenerate : public TSuperXanObject {
  XAN_CLASS(TQVLBinToGenerate, TSuperXanObject)

 public:
  TQVLBinToGenerate() = default;
  TQVLBinToGenerate(TXanFileLoaderQVL* loader, std::string source, std::string twin_path,
                    const TTwinStamp& stamp, uint32_t value);

  // Writes the twin of the load's top-level objects (names relative to
  // `name_space`), its text copy, and the source's dependency file. A
  // load whose fix-ups failed gets neither.
  virtual void Run(TQVLLoadInstance& load, std::string_view name_space);

  const std::string& source() const { return source_; }
  const std::string& twin_path() const { return twin_path_; }

 private:
  TXanFileLoaderQVL* loader_ = nullptr;
  std::string source_;
  std::string twin_path_;
  TTwinStamp stamp_;
  uint32_t value_ = 0;
};

// The job of a source that declares no named object: its twin holds the
// templates, anonymous objects and semantic-group entries it does declare.
class TQVLBinToGenerate_Vide : public TQVLBinToGenerate {
  XAN_CLASS(TQVLBinToGenerate_Vide, TQVLBinToGenerate)

 public:
  using TQVLBinToGenerate::TQVLBinToGenerate;
};

// What the loaders share: framing and storing twins, dependency files.
class TXanFileLoader_Utils : public TSuperXanObjectSingleton {
  XAN_CLASS(TXanFileLoader_Utils, TSuperXanObjectSingleton)
  XAN_SINGLETON(TXanFileLoader_Utils)

 public:
  // A whole twin file: the 48-byte header then `binary` compressed.
  TXanMemoryStreamPtr FrameTwin(const TTwinStamp& stamp, uint32_t value,
                                const TCustomMemoryStream& binary) const;
  // Frames `binary` and stores it under `twin_name`: in the data packer
  // when it is on, else as a file of the data root (replaced in one step).
  void StoreTwin(std::string_view twin_name, const TTwinStamp& stamp, uint32_t value,
                 const TCustomMemoryStream& binary) const;
  std::string DependencyFileName(std::string_view name) const;
  bool DependenciesCurrent(std::string_view name) const;
};

// The data-relative name of a file name recorded by a load (a table's root
// followed by the name): the root of whichever table of the multi-archive
// manager, or the data root, it begins with is cut off.
std::string DataRelativeName(std::string_view recorded_name);

// The name's folder in the object database's form ("Data\Cartes\a.qvl" is
// in "Data/Cartes"), the namespace a file's objects are registered in.
std::string FileNamespace(std::string_view name);

// Makes the QVL loader answer the multi-archive manager's question about a
// QVL file's other name (its twin).
void InstallQVLTwinNames();

}  // namespace xan
