/*
 * Checks the full-name compressor against a fixed byte layout: folder codes, a 254 separator, the
 * base name, another 254, then extension codes. A folder or extension missing from its dictionary
 * is spelt out between 255 bytes. The dictionaries are pinned by their sizes, by sample positions
 * and by a checksum of each whole list. Compressed names are compared byte for byte and then read
 * back, and malformed or cut-off input must raise ECorruptData. Folder paths compress to the codes
 * that IsUnderFolder compares against an entry's full name.
 */
#include "archive/file_name_compressor.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "archive/data_fat_component.h"
#include "core/checksum.h"
#include "platform/errors.h"
#include "tests/archive/archive_test_support.h"

namespace xan {
namespace {

// Each int becomes one char, so 253, 254 and 255 wrap into negative chars, the same bytes the
// compressor writes.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int value : values) out.push_back(static_cast<char>(value));
  return out;
}

const TFullFileNameCompressor& Compressor() { return FileNameCompressor(); }

TEST(FileNameCompressorTest, DictionariesHaveTheirFixedCodes) {
  // Positions start at 0 and one-byte codes are the position plus one, as the cases below show:
  // DATA at 0 is code 1, tga at 17 is 18 and WAV at 19 is 20.
  EXPECT_EQ(TFullFileNameCompressor::FolderNames().size(), 379u);
  EXPECT_EQ(TFullFileNameCompressor::ExtensionNames().size(), 20u);
  EXPECT_EQ(TFullFileNameCompressor::FolderPosition("DATA"), 0);
  EXPECT_EQ(TFullFileNameCompressor::FolderPosition("CUT SCENES"), 31);
  EXPECT_EQ(TFullFileNameCompressor::FolderPosition("CHARGE"), 300);
  // Lookups ignore case ("loading", "tga") but need the whole name, so DATAS gives -1 rather than
  // matching DATA.
  EXPECT_EQ(TFullFileNameCompressor::FolderPosition("loading"), 378);
  EXPECT_EQ(TFullFileNameCompressor::FolderPosition("DATAS"), -1);
  EXPECT_EQ(TFullFileNameCompressor::ExtensionPosition("AQVLBIN"), 0);
  EXPECT_EQ(TFullFileNameCompressor::ExtensionPosition("tga"), 17);
  EXPECT_EQ(TFullFileNameCompressor::ExtensionPosition("WAV"), 19);
}

// Each dictionary whole, in order, pinned by the checksum register of its
// names joined by line feeds, computed once from the format's lists: a
// swapped, missing or mistyped name changes it.
TEST(FileNameCompressorTest, DictionariesArePinnedWhole) {
  // Names are joined with a line feed between them and none after the last, so the register covers
  // both order and every character.
  const auto digest = [](std::span<const std::string_view> names) {
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i) joined += (i == 0 ? "" : "\n") + std::string(names[i]);
    return UpdateChecksum(kChecksumStart, joined.data(), joined.size());
  };
  EXPECT_EQ(digest(TFullFileNameCompressor::FolderNames()), 0x5AB8D8B0u);
  EXPECT_EQ(digest(TFullFileNameCompressor::ExtensionNames()), 0x087877AAu);
}

struct TCompressionCase {
  const char* label;
  std::string name;
  std::string compressed;
  // It differs from the name where the drive is dropped or a dictionary name comes back in the
  // dictionary's spelling.
  std::string decompressed;  // the name read back
};

TEST(FileNameCompressorTest, CompressesToTheFixedLayout) {
  // Worked cases: "X.TGA.WAV" has no folder, so it starts at 254, then X, 254, and one code per
  // extension, 18 then 20. "data\\x.tga" matches both dictionaries caselessly, so it reads back as
  // DATA and TGA while the base name keeps its x. In "A\\\\B." the empty folder and the empty
  // extension after the dot are each 255 255, while README, with no dot, ends at its closing 254.
  const TCompressionCase cases[] = {
      {"two folders and an extension", "DATA\\CARTES\\X.TGA", Bytes({1, 6, 254, 'X', 254, 18}),
       "DATA\\CARTES\\X.TGA"},
      {"folder past 251 takes three bytes", "CHARGE\\A", Bytes({253, 49, 2, 254, 'A', 254}), "CHARGE\\A"},
      {"last folder", "LOADING\\A", Bytes({253, 127, 2, 254, 'A', 254}), "LOADING\\A"},
      {"no dot, no extension codes", "DATA\\README", Bytes({1, 254, 'R', 'E', 'A', 'D', 'M', 'E', 254}),
       "DATA\\README"},
      {"two dots, two extension codes", "X.TGA.WAV", Bytes({254, 'X', 254, 18, 20}), "X.TGA.WAV"},
      {"names outside the dictionaries spelt out", "FOO\\A.XYZ",
       Bytes({255, 'F', 'O', 'O', 255, 254, 'A', 254, 255, 'X', 'Y', 'Z', 255}), "FOO\\A.XYZ"},
      {"empty folder and empty extension", "A\\\\B.",
       Bytes({255, 'A', 255, 255, 255, 254, 'B', 254, 255, 255}), "A\\\\B."},
      {"bytes 254 and 255 inside spelt-out names", "F\xFE\\B\xFF.E\xFE",
       Bytes({255, 'F', 254, 255, 254, 'B', 255, 254, 255, 'E', 254, 255}), "F\xFE\\B\xFF.E\xFE"},
      {"drive not stored", "C:\\DATA\\X.TGA", Bytes({1, 254, 'X', 254, 18}), "DATA\\X.TGA"},
      {"dictionary case ignored", "data\\x.tga", Bytes({1, 254, 'x', 254, 18}), "DATA\\x.TGA"},
      {"empty base name", "DATA\\.TGA", Bytes({1, 254, 254, 18}), "DATA\\.TGA"},
  };
  // A field ends only at its own delimiter, so 254 can sit inside a 255-delimited folder or
  // extension and 255 inside the 254-delimited base name.
  for (const TCompressionCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string compressed = Compressor().CompressFullName(c.name);
    EXPECT_EQ(compressed, c.compressed);
    EXPECT_EQ(Compressor().DecompressFullName(compressed), c.decompressed);
  }
}

// All 379 × 20 = 7580 pairs must compress with no spelt-out field, so no 255, and read back in the
// dictionary's own spelling.
TEST(FileNameCompressorTest, EveryDictionaryNameReadsBack) {
  for (std::string_view folder : TFullFileNameCompressor::FolderNames()) {
    for (std::string_view extension : TFullFileNameCompressor::ExtensionNames()) {
      const std::string name = std::string(folder) + "\\N." + std::string(extension);
      const std::string compressed = Compressor().CompressFullName(name);
      ASSERT_EQ(compressed.find(static_cast<char>(255)), std::string::npos) << name;
      ASSERT_EQ(Compressor().DecompressFullName(compressed),
                std::string(folder) + "\\N." + std::string(extension));
    }
  }
}

TEST(FileNameCompressorTest, RefusesNamesTheLayoutCannotCarry) {
  // Each name puts into a field the byte that closes it: 255 in a folder or an extension, 254 in
  // the base name. A zero byte is refused too. The Try form answers with an empty optional, the
  // other with ECallerError.
  const std::string names[] = {std::string("A\0B", 3), "F\xFF\\X.TGA", "X.E\xFF", "B\xFE.TGA"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Compressor().TryCompressFullName(name).has_value());
    EXPECT_THROW(Compressor().CompressFullName(name), ECallerError);
  }
}

// Each case ends before a field or code is complete or puts an out-of-range value in it. 21 is one
// past the 20 extension codes, and 200 lies past 127, the middle byte of the last folder's code.
// CheckCompressedName must refuse the same bytes.
TEST(FileNameCompressorTest, MalformedCompressedNamesAreCorrupt) {
  const struct {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"no separator after the folders", Bytes({1})},
      {"three-byte code cut after its first byte", Bytes({253})},
      {"three-byte code cut after its second byte", Bytes({253, 5})},
      {"zero inside a three-byte code", Bytes({253, 0, 1, 254, 254})},
      {"folder position past the dictionary", Bytes({253, 200, 2, 254, 254})},
      {"spelt-out folder never closed", Bytes({255, 'A', 254, 254})},
      {"base name never closed", Bytes({254, 'A'})},
      {"extension code cut short", Bytes({254, 254, 253, 1})},
      {"extension position past the dictionary", Bytes({254, 254, 21})},
      {"stray separator among extensions", Bytes({254, 254, 254})},
      {"spelt-out extension never closed", Bytes({254, 'A', 254, 255, 'X'})},
      {"zero byte", Bytes({1, 254, 'A', 0, 254})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_THROW(Compressor().DecompressFullName(c.bytes), ECorruptData);
    EXPECT_THROW(TFullFileNameCompressor::CheckCompressedName(c.bytes), ECorruptData);
  }
}

TEST(FileNameCompressorTest, EveryPrefixOfANameDecodesOrThrows) {
  // The name holds a three-byte folder code, a spelt-out folder, a one-byte folder code, an
  // extension code and a spelt-out extension, so the cuts land inside every kind of field.
  const std::string compressed = Compressor().CompressFullName("CHARGE\\FOO\\DATA\\X.TGA.BAR");
  for (size_t length = 0; length < compressed.size(); ++length) {
    SCOPED_TRACE(length);
    // A prefix may still decode. Only ECorruptData is caught, so any other exception fails the
    // test.
    try {
      (void)Compressor().DecompressFullName(compressed.substr(0, length));
    } catch (const ECorruptData&) {
    }
  }
}

TEST(FileNameCompressorTest, FolderPathsCompressToTheirFolderCodes) {
  // The codes match the full name above, 1 for DATA and 6 for CARTES, with no separator after
  // them; a trailing backslash adds nothing.
  EXPECT_EQ(Compressor().CompressFolderPath("DATA\\CARTES"), Bytes({1, 6}));
  EXPECT_EQ(Compressor().CompressFolderPath("DATA\\CARTES\\"), Bytes({1, 6}));
  EXPECT_EQ(Compressor().CompressFolderPath(""), "");
}

TEST(FileNameCompressorTest, IsUnderFolderSettlesOnTheFullName) {
  // ZORG is code 0x61 and ARCHIPEL 0x41: a caseless byte prefix test alone
  // would put ZORG\X.TGA under ARCHIPEL.
  TObjectPtr<TFileInfo> zorg(new TFileInfo());
  zorg->SetFileName("ZORG\\X.TGA");
  const struct {
    const char* folder;
    bool under;
  } cases[] = {{"ARCHIPEL", false}, {"ZORG", true}, {"zorg\\", true}, {"ZOR", false}, {"", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    std::string full_name;
    const std::string compressed_folder = Compressor().CompressFolderPath(c.folder);
    EXPECT_EQ(Compressor().IsUnderFolder(compressed_folder, *zorg, full_name, c.folder), c.under);
  }
}

}  // namespace
}  // namespace xan
