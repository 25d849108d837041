// xandat: makes, lists, extracts and checks data big files (the archives the
// installer carries), with the same classes and codecs the installer reads
// them with.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "apps/tool_support.h"
#include "archive/data_big_file.h"
#include "archive/entry_extraction.h"
#include "codecs/caesar_code.h"
#include "codecs/codec_registry.h"
#include "codecs/lzo.h"
#include "core/debug_hook.h"
#include "core/file_utils.h"
#include "platform/errors.h"
#include "platform/host_file.h"
#include "platform/host_folder.h"
#include "platform/host_fs.h"
#include "platform/host_replace.h"
#include "platform/host_ui.h"
#include "platform/text_encoding.h"
#include "startup/framework_startup.h"

namespace xan::tools {
namespace {

// Printed as is by --help, before the framework starts.
constexpr const char* kUsage =
    "Usage: xandat [-v] COMMAND ARCHIVE [OPTIONS] [ARGS...]\n"
    "\n"
    "Commands:\n"
    "  create ARCHIVE [--root DIR] [--compress] [--crypt none|simple|blowfish]\n"
    "         [--fat-codecs ENC,COMP,CRYPT,CRYPT2] [--best] PATH...\n"
    "                      a new archive of the files and folders (recursively) named;\n"
    "                      each entry is named by its path relative to DIR (default: the\n"
    "                      current folder), folders separated by \\\n"
    "  add ARCHIVE [same options] PATH...\n"
    "                      adds or replaces entries; an entry with the same checksum,\n"
    "                      encryption and compression is left alone; replaced entries\n"
    "                      leave holes that later entries fill\n"
    "  list ARCHIVE [--json]\n"
    "                      entries with clear size, stored size, storage and date;\n"
    "                      control bytes in names are shown as \\xNN\n"
    "  extract ARCHIVE [-C DIR] [NAME...]\n"
    "                      writes the entries named (all by default) under DIR (default:\n"
    "                      the current folder); names that would leave DIR, or two\n"
    "                      entries landing on one file, are refused before anything is\n"
    "                      written; links below DIR are never followed\n"
    "  verify ARCHIVE      decodes every entry and checks its size and checksum; exit 1\n"
    "                      naming each bad entry\n"
    "  info ARCHIVE        header fields, FAT codecs and layout\n"
    "\n"
    "FAT codecs are given by name or short name (QVLBin_NonOptim or qvlbin, lzo, nocomp,\n"
    "CaesarCode_DemoOnly, CaesarCode, NoCryptage...). create uses those the installer\n"
    "sets at start-up: qvlbin,lzo,Caesarcode_DemoOnly,nocrypt; add keeps the archive's own.\n"
    "The FAT is LZO-compressed at the fastest level; --best compresses it, and the\n"
    "entries of --compress, at the slowest level, for the smallest archive.\n"
    "-v sends the framework's debug lines to standard error.\n"
    "\n"
    "Exit codes: 0 ok, 1 bad entries, 2 usage, 3 file error, 4 malformed archive, 5 other.\n";

// ---- Start-up -----------------------------------------------------------------------

// The framework's whole start-up, with the encryption codecs the installer
// writes archives with: the text format of the FAT is the QVL language's.
void StartXandat(bool verbose) {
  // A tool extracting thousands of entries must not keep every given-up
  // stream until it exits, as the installer's collectors would.
  ObjectSwitches().free_immediately = true;
  // The switch is set before the start-up so it is in force for every object the start-up creates.
  StartFramework();
  // Replaces the start-up's hook either way: with -v each line goes through PrintError to standard
  // error, without it the lines are dropped.
  DebugHooks().debug_line =
      verbose ? [](std::string_view text) { PrintError(text); } : [](std::string_view) {};
}

// ---- Progress -----------------------------------------------------------------------

// A one-line bar on standard error, only on a terminal and only once a run
// has lasted long enough to be worth watching.
class TProgress {
 public:
  // Enabled only when standard error is a terminal; start_ marks the run's beginning for the
  // half-second delay.
  TProgress(std::string_view label, size_t total)
      : label_(label), total_(total), start_(Clock::now()), enabled_(host::StandardErrorIsTerminal()) {}
  ~TProgress() {
    // A carriage return and the terminal's erase-to-end-of-line sequence remove the bar, and only
    // if it was drawn.
    if (shown_) std::fputs("\r\x1B[K", stderr);
  }
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;

  void Step() {
    ++done_;
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    // Nothing is drawn during the first 500 ms, and then at most once per 100 ms; last_ starts at
    // the clock's epoch, so the first check after the delay passes.
    if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    shown_ = true;
    constexpr size_t kWidth = 30;
    // An empty run draws a full bar; 5 of 20 gives 5 * 30 / 20 = 7 cells.
    const size_t filled = total_ == 0 ? kWidth : done_ * kWidth / total_;
    std::fprintf(stderr, "\r%s [%s%s] %zu/%zu", label_.c_str(), std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), done_, total_);
    std::fflush(stderr);
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::string label_;
  size_t total_;
  size_t done_ = 0;
  Clock::time_point start_;
  Clock::time_point last_;
  bool enabled_;
  bool shown_ = false;
};

// ---- Options ------------------------------------------------------------------------

struct TOptions {
  std::string archive;
  std::string root;
  std::string target = ".";
  bool compress = false;
  bool best = false;
  // Entries are stored without encryption unless --crypt says otherwise.
  enumTypeCryptage criptage = etcNoCryptage;
  std::string fat_codecs;
  bool json = false;
  std::vector<std::string> operands;
};

enumTypeCryptage CriptageByName(std::string_view name) {
  if (name == "none") return etcNoCryptage;
  if (name == "simple") return etcSimpleCryptage;
  if (name == "blowfish") return etcBlowFish;
  throw UsageError{"--crypt takes none, simple or blowfish, not '" + std::string(name) + "'"};
}

// The first argument is always the archive; each option is accepted only by the commands it
// belongs to, so "list --compress" is an unknown option, while a lone "-" counts as an operand.
TOptions ParseOptions(const std::string& command, const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError{command + " needs ARCHIVE"};
  TOptions options;
  options.archive = args[0];
  const bool writes = command == "create" || command == "add";
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Consumes the argument after the option, so the loop skips it.
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
      return args[++i];
    };
    if (writes && arg == "--root") {
      options.root = value();
    } else if (writes && arg == "--compress") {
      options.compress = true;
    } else if (writes && arg == "--best") {
      options.best = true;
    } else if (writes && arg == "--crypt") {
      options.criptage = CriptageByName(value());
    } else if (writes && arg == "--fat-codecs") {
      options.fat_codecs = value();
    } else if (command == "list" && arg == "--json") {
      options.json = true;
    } else if (command == "extract" && arg == "-C") {
      options.target = value();
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError{"unknown option '" + arg + "' for " + command};
    } else {
      options.operands.push_back(arg);
    }
  }
  return options;
}

// Matches either the full name or the short name, ignoring case; the first codec of the list that
// matches wins.
template <class Codec>
Codec* CodecNamed(const std::vector<Codec*>& codecs, std::string_view name) {
  for (Codec* codec : codecs) {
    if (SameTextCaseless(codec->GetName(), name) || SameTextCaseless(codec->GetShortName(), name))
      return codec;
  }
  throw UsageError{"no FAT codec named '" + std::string(name) + "' in its place"};
}

// Splits on commas, the last piece running to the end: "qvlbin,lzo,CaesarCode,nocrypt" gives four
// names, while "qvlbin,lzo" gives two and is refused.
void ApplyFatCodecs(std::string_view list) {
  std::vector<std::string> names;
  for (size_t start = 0;;) {
    const size_t comma = list.find(',', start);
    names.emplace_back(list.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (names.size() != 4) throw UsageError{"--fat-codecs takes four names: ENC,COMP,CRYPT,CRYPT2"};
  TDataBigFileConfiguration& configuration = TDataBigFileConfiguration::Get();
  // Each name is looked up only among the codecs of its own role.
  configuration.SetEncodingCodec(
      CodecNamed(TQVLDatabaseCodec_Initialisation::Instance()->codecs(), names[0]));
  configuration.SetCompressionCodec(
      CodecNamed(TCompressionCodec_Initialisation::Instance()->codecs(), names[1]));
  configuration.SetCryptageCodec(CodecNamed(TCryptageCodec_Initialisation::Instance()->codecs(), names[2]));
  configuration.SetCryptageCodec2(CodecNamed(TCryptageCodec_Initialisation::Instance()->codecs(), names[3]));
}

// ---- Files to pack ---------------------------------------------------------------------

struct TInputFile {
  std::string entry_name;  // relative to the root, "\\" between folders
  size_t folder = 0;       // index in TInputs::folders
  std::string host_name;   // the file's name in its folder, as the walk found it
};

struct TInputs {
  std::vector<std::string> folders;  // host paths of the folders holding inputs
  std::vector<TInputFile> files;     // in the order of their entry names
};

// Every file the operands name, folders walked recursively, by entry name.
TInputs CollectInputs(const TOptions& options) {
  if (options.operands.empty()) throw UsageError{"no PATH to pack"};
  // An empty --root means the current folder; the root is made canonical to compare against the
  // canonical paths of the walk.
  const std::string root = host::CanonicalHostPath(options.root.empty() ? "." : options.root);
  // The trailing slash keeps "/data2/x" from passing as lying under "/data".
  const std::string root_prefix = root.back() == '/' ? root : root + "/";
  // The archive may lie among the files packed: never pack it into itself.
  const std::string archive = host::CanonicalHostPath(options.archive);
  TInputs inputs;
  std::unordered_map<std::string, size_t> folder_index;
  const auto add = [&](const std::string& folder, const std::string& name) {
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
    if (path == archive) return;
    if (path.compare(0, root_prefix.size(), root_prefix) != 0) {
      throw ECallerError("Le fichier \"" + host::FromHostPath(path) + "\" n'est pas sous la racine \"" +
                         host::FromHostPath(root) + "\".");
    }
    // Entry names are upper-cased and use backslashes: root /r and file /r/Data/a.qvl give
    // "DATA\A.QVL".
    std::string entry_name =
        UpperAscii(host::FromHostPath(std::string_view(path).substr(root_prefix.size())));
    std::replace(entry_name.begin(), entry_name.end(), '/', '\\');
    // Each folder gets one index, at its first file; later files of that folder reuse it.
    const auto [at, added] = folder_index.try_emplace(folder, inputs.folders.size());
    if (added) inputs.folders.push_back(folder);
    inputs.files.push_back({std::move(entry_name), at->second, name});
  };
  for (const std::string& operand : options.operands) {
    // A path that cannot be walked raises EPlatformError, exit 3.
    if (!host::ForEachFileBelow(host::CanonicalHostPath(operand), add)) {
      throw EPlatformError("Fichier ou dossier introuvable : \"" + operand + "\".");
    }
  }
  // In the order of the names as stored (upper-cased); names that meet
  // there keep the order of their host names, and the last one wins.
  std::sort(inputs.files.begin(), inputs.files.end(), [&inputs](const TInputFile& a, const TInputFile& b) {
    if (a.entry_name != b.entry_name) return a.entry_name < b.entry_name;
    return std::tie(inputs.folders[a.folder], a.host_name) < std::tie(inputs.folders[b.folder], b.host_name);
  });
  return inputs;
}

// Packs the inputs into an open archive and commits its FAT once.
int Pack(TDataBigFile& archive, const TOptions& options, const TInputs& inputs) {
  // Indexed by AddFile's result: kAdded, kReplaced or kUnchanged.
  int counts[3] = {};
  TProgress progress("xandat", inputs.files.size());
  archive.SetKeepsWriteStreamOpen(true);
  // Files of one folder follow each other in name order: its folder stays
  // open while they are read, each opened by its own name only.
  host::THostFolder folder;
  // Starts past the last index so the first file always opens its folder; a folder is reopened
  // whenever the sorted order comes back to it.
  size_t open_folder = inputs.folders.size();
  for (const TInputFile& input : inputs.files) {
    if (input.folder != open_folder) {
      folder = host::THostFolder::OpenFound(inputs.folders[input.folder]);
      open_folder = input.folder;
    }
    host::THostFile file = folder.OpenFoundFile(input.host_name);
    const host::THostFile::TStatus status = file.Status();
    // The buffer takes the size the file reports, and the read fills exactly that many bytes.
    TXanMemoryStreamPtr content = MakeMemoryStream(static_cast<size_t>(status.size));
    file.ReadExactAt(0, content->Memory(), content->Size());
    // The checksum is computed from the content just read; AddFile compares it, with encryption
    // and compression, to decide whether an existing entry is left alone.
    const int result =
        archive.AddFile(input.entry_name, *content, false, static_cast<int32_t>(status.dos_time),
                        content->Checksum(), options.criptage, options.compress);
    ++counts[result];
    progress.Step();
  }
  // The FAT is written once, after every entry, and only then are the counts printed.
  archive.CommitFile();
  PrintLine(std::to_string(counts[TDataBigFile::kAdded]) + " added, " +
            std::to_string(counts[TDataBigFile::kReplaced]) + " replaced, " +
            std::to_string(counts[TDataBigFile::kUnchanged]) + " unchanged");
  return kExitOk;
}

// Builds the new archive in a temporary file beside it (a copy of it first
// when `copy_first`), which replaces it durably once complete.
template <class Body>
int RewriteArchive(const std::string& archive_path, bool copy_first, Body body) {
  // Everything is written to the temporary file; the archive at archive_path is replaced only when
  // Commit runs after the body has returned.
  host::TReplacement replacement(archive_path);
  if (copy_first) {
    host::THostFile source =
        host::THostFile::Open(archive_path, host::FileAccess::kRead, host::FileShare::kDenyWrite);
    // The existing archive is copied in chunks of 1 MiB, to be opened and extended in place.
    std::vector<char> buffer(1 << 20);
    while (const size_t got = source.Read(buffer.data(), buffer.size()))
      replacement.file().Write(buffer.data(), got);
  }
  const std::string temporary = replacement.temporary_path();
  int result;
  {
    // The archive object lives in its own block so it is destroyed before Commit replaces the
    // file.
    TObjectPtr<TDataBigFile> archive(copy_first ? new TDataBigFile(temporary)
                                                : TDataBigFile::CreateNew(temporary));
    result = body(*archive);
  }
  replacement.Commit();
  return result;
}

// The FAT's LZO level: the fastest, whose FAT reads as fast and is written
// in a fraction of the time (bench/archive: BM_CompressTableOfContents);
// --best takes the slowest level for the FAT and the entries alike.
void ApplyCompressionLevels(const TOptions& options) {
  // Without --best the FAT uses the fastest level and entries the LZO default; with --best both
  // use the slowest.
  TDataBigFileConfiguration::Get().SetFatCompressionLevel(options.best ? kLzoBest : kLzoFastest);
  EnsureSingleton<TXanLZO>()->SetCompressionLevel(options.best ? kLzoBest : kLzoDefaultLevel);
}

int Create(const TOptions& options) {
  ApplyCompressionLevels(options);
  // Codecs and levels are set before packing, since the archive is written with whatever
  // configuration is current.
  if (!options.fat_codecs.empty()) ApplyFatCodecs(options.fat_codecs);
  const TInputs inputs = CollectInputs(options);
  return RewriteArchive(options.archive, false,
                        [&](TDataBigFile& archive) { return Pack(archive, options, inputs); });
}

int Add(const TOptions& options) {
  ApplyCompressionLevels(options);
  // Without --fat-codecs, the header of the existing archive is read in its own block, whose
  // stream is closed before the copy opens the file again.
  if (!options.fat_codecs.empty()) {
    ApplyFatCodecs(options.fat_codecs);
  } else {
    // Keep the archive's own FAT codecs.
    TFileStream file(options.archive, host::FileAccess::kRead, host::FileShare::kDenyNone);
    const TObjectPtr<TDatFileFAT> header = TDatFileFAT::ReadHeader(file);
    TDataBigFileConfiguration& configuration = TDataBigFileConfiguration::Get();
    configuration.SetEncodingCodec(header->EncodingCodec);
    configuration.SetCompressionCodec(header->CompressionCodec);
    configuration.SetCryptageCodec(header->CryptageCodec);
    configuration.SetCryptageCodec2(header->CryptageCodec2);
  }
  const TInputs inputs = CollectInputs(options);
  return RewriteArchive(options.archive, true,
                        [&](TDataBigFile& archive) { return Pack(archive, options, inputs); });
}

// ---- Reading ------------------------------------------------------------------------------

const char* CriptageName(enumTypeCryptage criptage) {
  switch (criptage) {
    case etcNoCryptage: return "none";
    case etcSimpleCryptage: return "simple";
    case etcBlowFish: return "blowfish";
  }
  return "?";
}

// The packed bits run from the top: seven of years since 1980, four of month, five of day, five of
// hour, six of minute and five of two-second units, so a seconds field of 15 reads 30; 0 and -1
// are shown as "-".
std::string FormatDosDate(int32_t packed) {
  if (packed == 0 || packed == -1) return "-";
  const auto value = static_cast<uint32_t>(packed);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (value >> 25), (value >> 21) & 0xF,
                (value >> 16) & 0x1F, (value >> 11) & 0x1F, (value >> 5) & 0x3F, (value & 0x1F) * 2);
  return text;
}

// Eight upper-case hex digits, zero-padded.
std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

int List(const TOptions& options) {
  if (!options.operands.empty()) throw UsageError{"list takes no NAME"};
  TObjectPtr<TDataBigFile> archive(new TDataBigFile(options.archive));
  const TDataFatComponent& fat = *archive->GetFatComponent();
  // The JSON array is written entry by entry; a comma and newline come before every entry but the
  // first, and an empty archive gives "[]".
  if (options.json) Print("[");
  for (int i = 0; i < fat.EntryCount(); ++i) {
    const TFileInfo& entry = *fat.Entry(i);
    const std::string name = entry.GetFullFileName();
    if (options.json) {
      Print(std::string(i == 0 ? "\n" : ",\n") + "  {\"name\": " + JsonString(name) + ", \"size\": " +
            std::to_string(entry.SizeNonCompressed()) + ", \"stored\": " + std::to_string(entry.Size()) +
            ", \"position\": " + std::to_string(entry.Position()) + ", \"compress\": " +
            (entry.Compress() ? "true" : "false") + ", \"crypt\": \"" + CriptageName(entry.Criptage()) +
            "\", \"crc\": " + (entry.HasCRC() ? "\"" + Hex32(entry.XanorCRC()) + "\"" : std::string("null")) +
            ", \"age\": " + JsonString(FormatDosDate(entry.XanFichierAge())) + "}");
    } else {
      char columns[96];
      // Sizes are right-aligned in ten columns; the storage column is "lzo" or "-", then the
      // encryption name and the date.
      std::snprintf(columns, sizeof columns, "%10d %10d  %-4s %-8s %s  ", entry.SizeNonCompressed(),
                    entry.Size(), entry.Compress() ? "lzo" : "-", CriptageName(entry.Criptage()),
                    FormatDosDate(entry.XanFichierAge()).c_str());
      // Names are escaped apart from the columns, so a control byte in a name cannot shift the
      // layout.
      PrintLine(columns + EscapeControlBytes(name));
    }
  }
  if (options.json) PrintLine(fat.EntryCount() == 0 ? "]" : "\n]");
  return kExitOk;
}

int Extract(const TOptions& options) {
  TObjectPtr<TDataBigFile> archive(new TDataBigFile(options.archive));
  const TDataFatComponent& fat = *archive->GetFatComponent();
  std::vector<const TSuperFileInfo*> selected;
  // Without NAMEs every entry is extracted in FAT order; with NAMEs each one is looked up first,
  // so an unknown name stops the run before anything is written.
  if (options.operands.empty()) {
    for (int i = 0; i < fat.EntryCount(); ++i) selected.push_back(fat.Entry(i));
  } else {
    for (const std::string& name : options.operands) {
      const TSuperFileInfo* entry = archive->LookupFileInfo(name);
      if (entry == nullptr)
        throw ECallerError("Pas d'entr\xE9"
                           "e \"" +
                           name + "\" dans l'archive.");
      selected.push_back(entry);
    }
  }
  TProgress progress("xandat", selected.size());
  ExtractEntries(*archive, selected, options.target, [&progress] { progress.Step(); });
  return kExitOk;
}

int Verify(const TOptions& options) {
  if (!options.operands.empty()) throw UsageError{"verify takes no NAME"};
  TObjectPtr<TDataBigFile> archive(new TDataBigFile(options.archive));
  const TDataFatComponent& fat = *archive->GetFatComponent();
  TProgress progress("xandat", static_cast<size_t>(fat.EntryCount()));
  int bad = 0;
  // Decoding each entry into memory checks it; the stream itself is discarded, and a failure is
  // printed and counted while the remaining entries are still checked.
  for (int i = 0; i < fat.EntryCount(); ++i) {
    try {
      archive->CopyEntryToMemoryStream(*fat.Entry(i));
    } catch (const EXanError& error) {
      PrintError(std::string("xandat: ") + error.what());
      ++bad;
    }
    progress.Step();
  }
  if (bad > 0) {
    PrintError("xandat: " + std::to_string(bad) +
               " entr\xE9"
               "e(s) incorrecte(s) sur " +
               std::to_string(fat.EntryCount()));
    // Exit 1 after the count of bad entries against the total.
    return kExitFailed;
  }
  PrintLine(std::to_string(fat.EntryCount()) + " entries verified");
  return kExitOk;
}

std::string CodecLine(const TCodecBase* codec) {
  return std::to_string(codec->GetIdentifier()) + " " + std::string(codec->GetName()) + " (" +
         std::string(codec->GetShortName()) + ")";
}

int Info(const TOptions& options) {
  if (!options.operands.empty()) throw UsageError{"info takes no NAME"};
  TObjectPtr<TDataBigFile> archive(new TDataBigFile(options.archive));
  const TDatFileFAT& header = archive->Header();
  const TDataFatComponent& fat = *archive->GetFatComponent();
  int64_t clear_bytes = 0;
  int64_t stored_bytes = 0;
  for (int i = 0; i < fat.EntryCount(); ++i) {
    clear_bytes += fat.Entry(i)->SizeNonCompressed();
    stored_bytes += fat.Entry(i)->Size();
  }
  // Pads the field name to 24 columns; "FatBlockPosition", 16 characters, gets 8 spaces, and a
  // name of 23 or more gets one space.
  const auto line = [](std::string_view field, const std::string& value) {
    PrintLine(std::string(field) + std::string(24 - std::min<size_t>(field.size(), 23), ' ') + value);
  };
  line("format", header.IsOldFormat ? "old (\"" + header.HeaderVersion + "\")"
                                    : "current (" + header.HeaderVersion + ")");
  line("FatBlockPosition", std::to_string(header.FatBlockPosition));
  line("FatBlockSize", std::to_string(header.FatBlockSize));
  line("SerializedSize", std::to_string(header.SerializedSize));
  line("HeaderCompressedSize", std::to_string(header.HeaderCompressedSize));
  line("FirstCryptSize", std::to_string(header.FirstCryptSize));
  line("EncodingCodec", CodecLine(header.EncodingCodec));
  line("CompressionCodec", CodecLine(header.CompressionCodec));
  line("CryptageCodec", CodecLine(header.CryptageCodec));
  line("CryptageCodec2", CodecLine(header.CryptageCodec2));
  line("FAT version", fat.Version());
  line("entries", std::to_string(fat.EntryCount()));
  line("clear bytes", std::to_string(clear_bytes));
  line("stored bytes", std::to_string(stored_bytes));
  line("end of data", std::to_string(fat.EndOfData()));
  // Bytes after the data start that no entry holds, such as the holes replaced entries leave.
  line("unused bytes", std::to_string(fat.EndOfData() - TDataFatComponent::kDataStart - stored_bytes));
  return kExitOk;
}

int Main(const std::vector<std::string>& all_args) {
  std::vector<std::string> args = all_args;
  bool verbose = false;
  // -v is recognised only before the command.
  if (!args.empty() && args[0] == "-v") {
    verbose = true;
    args.erase(args.begin());
  }
  if (args.empty()) throw UsageError{"missing COMMAND"};
  const std::string command = args[0];
  if (command == "--help" || command == "-h") {
    Print(kUsage);
    return kExitOk;
  }
  static constexpr std::string_view kCommands[] = {"create", "add", "list", "extract", "verify", "info"};
  // The command is checked before its options are parsed and before the framework starts, so a
  // usage error never starts it.
  if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands)) {
    throw UsageError{"unknown command '" + command + "'"};
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  const TOptions options = ParseOptions(command, rest);
  StartXandat(verbose);
  if (command == "create") return Create(options);
  if (command == "add") return Add(options);
  if (command == "list") return List(options);
  if (command == "extract") return Extract(options);
  if (command == "verify") return Verify(options);
  // Every other command has been handled, so only info is left.
  return Info(options);
}

}  // namespace
}  // namespace xan::tools

// RunTool converts the arguments and maps any escaping exception to an exit code.
int main(int argc, char** argv) { return xan::tools::RunTool("xandat", argc, argv, xan::tools::Main); }
