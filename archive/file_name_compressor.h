// Entry names in the archive's compact form: every folder name and every
// extension found in a fixed dictionary becomes a one- or three-byte code,
// anything else is spelt out between two 255 bytes. The FAT block stores
// names this way and the archive's name index is keyed by it, so the two
// dictionaries and the code layout below are part of the archive format.
//
// Compressed text (no zero byte anywhere):
//
//   folder codes   one item code per folder name, in path order
//   254            separator
//   base name      the file name's bytes up to its first "." (may be empty)
//   254            separator
//   ext codes      one item code per further "."-separated part
//
// Item code of dictionary position p, or of a name not in the dictionary:
//
//   p <= 251             one byte p + 1                          (1..252)
//   252 <= p < 63504     253, p mod 252 + 1, p div 252 + 1
//   not in dictionary    255, the name's bytes, 255
//
// A path's drive part is not stored. A folder path alone compresses to its
// folder codes without any separator (used for prefix tests).
//
// Decompression reads untrusted bytes: a code cut short, a missing closing
// 255 or 254, a position past the dictionary or a stray byte raise
// ECorruptData; nothing is read past the text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/singleton.h"

namespace xan {

class TFileInfo;

class TFullFileNameCompressor : public TSuperXanObjectSingleton {
  XAN_CLASS(TFullFileNameCompressor, TSuperXanObjectSingleton)
  XAN_SINGLETON(TFullFileNameCompressor)

 public:
  static constexpr uint8_t kLongCode = 253;
  static constexpr uint8_t kSeparator = 254;
  static constexpr uint8_t kLiteral = 255;
  static constexpr int kFolderCount = 379;
  static constexpr int kExtensionCount = 20;

  // The dictionaries; a name's code is its index.
  static std::span<const std::string_view> FolderNames();
  static std::span<const std::string_view> ExtensionNames();
  // Dictionary position of a name (ASCII case ignored), or -1.
  static int FolderPosition(std::string_view name);
  static int ExtensionPosition(std::string_view name);

  // The compressed text of a full file name; callers pass it upper-cased.
  // A name that the layout cannot carry (a zero byte, a 255 in a folder name
  // or extension spelt out, a 254 in the base name) raises ECallerError.
  std::string CompressFullName(std::string_view name) const;
  // The same, or nothing for a name the layout cannot carry.
  std::optional<std::string> TryCompressFullName(std::string_view name) const;
  // The folder codes of a folder path ("" for the root).
  std::string CompressFolderPath(std::string_view folder) const;
  // The full name back, folders joined with "\"; ECorruptData when malformed.
  std::string DecompressFullName(std::string_view compressed) const;
  // Throws ECorruptData when `compressed` does not follow the layout.
  static void CheckCompressedName(std::string_view compressed);

  // Whether the entry lies under `folder`, whose folder codes are
  // `compressed_folder`; on true, `full_name` holds the entry's full name.
  bool IsUnderFolder(std::string_view compressed_folder, const TFileInfo& entry, std::string& full_name,
                     std::string_view folder) const;
};

// The process-wide compressor; ECallerError before start-up created it.
TFullFileNameCompressor& FileNameCompressor();

}  // namespace xan
