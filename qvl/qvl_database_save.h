// The object database's saver: live objects written back as QVL text that
// the text loader reads back to equal objects, and data files saved as
// text, as generated binary files, or into the data-packer archive.
//
// Text of one object:
//
//   object NAME: CLASS            (NAME empty for an anonymous object)
//      Property = value           (published properties, then Xanor ones)
//   end
//
// A property is left out under the binary writer's default rules (its
// default, 0, empty, nil, empty lists). Values: integers in decimal,
// floats with every digit needed to read back the same value (always with
// a "." or an exponent), booleans TRUE/FALSE, enumerations by value name,
// strings between single quotes with quotes doubled, owner references
// "@fatherLink@", lists INTEGERLIST[...], SINGLELIST[...], STRINGLIST[...]
// (double-quoted items, single-quoted when they hold a line break),
// dictionaries MAP[(key, value), ...], object lists [...], named objects
// by name (the save helper's namespace cut off), a value that was loaded
// from a reference by that reference, any other object in full, nested.
// Nesting past qvlbin::kMaxNestingDepth (a cycle of anonymous objects)
// raises ECallerError.
#pragma once

#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "codecs/serialization_codec.h"
#include "core/singleton.h"

namespace xan {

class TDataBigFile;
class TNewList;
class TQVLLoadInstance;

class TQVLDatabase_Save : public TSuperXanObjectSingleton, public IIQVLSaver {
  XAN_CLASS(TQVLDatabase_Save, TSuperXanObjectSingleton)
  XAN_SINGLETON(TQVLDatabase_Save)

 public:
  // Type code of the file-loader header framing a data-packer save.
  static constexpr uint32_t kPackedSaveValue = 0x30;

  // Every top-level object's text block, joined. Objects written in full
  // are appended to `collector` (marked held) when it is given.
  std::string SaveToText(std::span<TSuperXanObject* const> objects, TNewList* collector = nullptr);
  // The text codec's saver: the same text in a new stream at position 0.
  TXanMemoryStreamPtr Save(std::span<TSuperXanObject* const> objects) override;

  // Saves a data file: into the data-packer archive when it is on (binary
  // framed as a twin), else as text at `file_name` when files are required,
  // else as the generated binary file (the name's folder, "\zzGen\", its
  // base name, ".qvlBin"). A relative name lies under the data root. Never
  // leaves a half-written file. A failure is reported (the save error
  // dialog) and answers false.
  bool SaveFile(std::string_view file_name, std::span<TSuperXanObject* const> objects,
                TNewList* collector = nullptr);
  // The same with the save helper set to `record` and `name` (the
  // namespace that names are written relative to) for the save.
  bool SaveFileWithLoadRecord(std::string_view file_name, std::span<TSuperXanObject* const> objects,
                              std::string_view name, TQVLLoadInstance& record);
};

// The data packer's archive when saves and twins go there, else null.
TDataBigFile* DataPackerArchive();

// Where a data file name lies on disk: under the data root unless rooted.
std::string DataFilePath(std::string_view file_name);

// The save error report of `file_name` (`error` may be null): what
// failed, the exception's class and message when known, and the likely
// cause (unknown when the file does not exist, read-only, or space).
std::string SaveErrorReport(std::string_view file_name, const std::exception* error);

// Writes `bytes` to the data file, replacing it in one step; a lazy write
// (left to the system's flushing) suits files that can be made again.
void WriteDataFile(std::string_view file_name, std::string_view bytes, bool lazy = false);

}  // namespace xan
