// The journal and the manifest: round trips, the exact bytes of one
// manifest, every truncation and forged field refused, and paths that
// would lead out of the game folder.
#include "installer/update_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/checksum.h"
#include "platform/errors.h"

namespace xan {
namespace {

// Three steps with different shapes: one with all four names and both size-checksum pairs; one
// with no staged name, a kept copy and only its old content; and one with only a staged name and
// new content, whose target did not exist before.
TJournal SampleJournal() {
  TJournal journal;
  journal.kind = TUpdateKind::kRestore;
  journal.phase = TUpdatePhase::kCommitting;
  journal.steps.push_back({"The Tarvolians.exe",
                           ".~xanabc0n0",
                           "Old\\The Tarvolians.exe",
                           "Old\\.~xanabc0b0",
                           true,
                           true,
                           false,
                           {1376256, 0xBEB41AE0u},
                           {1377280, 0x12345678u}});
  journal.steps.push_back({"DataZPatch002.dat", "", ".~xanabc0k1", "", true, false, false, {70000, 7}, {}});
  journal.steps.push_back({"Old\\tarvolians-patch.manifest",
                           "Old\\.~xanabc0n2",
                           "",
                           "",
                           false,
                           false,
                           false,
                           {},
                           {195, 0xCAFEu}});
  // Two folders, so the folder count and list are encoded with more than one entry.
  journal.created_folders = {"Old", "Old2"};
  return journal;
}

// Each record is name, backup, old size-checksum, new size-checksum; the second has no backup and
// no old content.
std::vector<TManifestRecord> SampleManifest() {
  return {{"The Tarvolians.exe", "Old2\\The Tarvolians.exe", {5, 1}, {6, 2}},
          {"DataZPatch002.dat", "", {}, {9, 3}}};
}

// Recomputes the trailing checksum after a forged change.
std::vector<uint8_t> Resealed(std::vector<uint8_t> bytes) {
  // Drops the four-byte seal and appends ChecksumOf the rest, lowest byte first; callers pass at
  // least four bytes.
  bytes.resize(bytes.size() - 4);
  const uint32_t checksum = ChecksumOf(bytes);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(checksum >> (8 * i)));
  return bytes;
}

TEST(UpdateRecordsTest, RoundTrips) {
  const TJournal journal = SampleJournal();
  EXPECT_EQ(DecodeJournal(EncodeJournal(journal)), journal);
  // Default-constructed records must survive the round trip too, including the empty manifest.
  EXPECT_EQ(DecodeJournal(EncodeJournal(TJournal())), TJournal());
  EXPECT_EQ(DecodeManifest(EncodeManifest(SampleManifest())), SampleManifest());
  EXPECT_EQ(DecodeManifest(EncodeManifest({})), std::vector<TManifestRecord>());
}

TEST(UpdateRecordsTest, ExactBytesOfAManifest) {
  const std::vector<uint8_t> bytes = EncodeManifest({{"A", "Old\\A", {2, 0x01020304u}, {3, 0xA0B0C0D0u}}});
  // Strings are a two-byte little-endian length and then their bytes, so "Old\\A" is 5 then five
  // bytes; sizes take eight bytes and checksums four, both lowest byte first.
  const std::vector<uint8_t> expected = {
      'X', 'A', 'N', 'M', 'A', 'N',  'I', '1',                       // signature
      1,   0,   0,   0,                                              // one record
      1,   0,   'A',                                                 // name
      5,   0,   'O', 'l', 'd', '\\', 'A',                            // backup
      2,   0,   0,   0,   0,   0,    0,   0,   4,    3,    2,    1,  // old size, checksum
      3,   0,   0,   0,   0,   0,    0,   0,   0xD0, 0xC0, 0xB0, 0xA0};
  ASSERT_EQ(bytes.size(), expected.size() + 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end() - 4), expected);
  // Resealing changes nothing, so the last four bytes are ChecksumOf everything before them,
  // lowest byte first.
  EXPECT_EQ(Resealed(bytes), bytes);
}

TEST(UpdateRecordsTest, EveryTruncationIsRefused) {
  const std::vector<uint8_t> journal = EncodeJournal(SampleJournal());
  const std::vector<uint8_t> manifest = EncodeManifest(SampleManifest());
  // Every proper prefix, from empty to one byte short, is refused.
  for (size_t length = 0; length < journal.size(); ++length) {
    EXPECT_THROW(DecodeJournal(std::span(journal).first(length)), ECorruptData) << length;
    // Sealed again, so that the fields themselves are read short.
    if (length >= 4) {
      std::vector<uint8_t> cut(journal.begin(), journal.begin() + static_cast<long>(length));
      EXPECT_THROW(DecodeJournal(Resealed(cut)), ECorruptData) << length;
    }
  }
  for (size_t length = 0; length < manifest.size(); ++length) {
    EXPECT_THROW(DecodeManifest(std::span(manifest).first(length)), ECorruptData) << length;
  }
}

TEST(UpdateRecordsTest, ForgedFieldsAreRefused) {
  // Each forge edits a valid journal; the encoder accepts the edit and only the decoder refuses
  // it.
  struct Case {
    const char* name;
    void (*forge)(TJournal& journal);
  };
  // Paths that leave the folder, or steps recovery could not act on.
  const Case cases[] = {
      {"parent folder", [](TJournal& j) { j.steps[0].target = "..\\The Tarvolians.exe"; }},
      {"rooted", [](TJournal& j) { j.steps[0].staged = "\\etc\\passwd"; }},
      {"drive", [](TJournal& j) { j.steps[0].keep = "C:\\x"; }},
      {"three components", [](TJournal& j) { j.steps[0].keep = "Old\\a\\b"; }},
      {"slash inside", [](TJournal& j) { j.steps[1].keep = "Old/x"; }},
      {"dot component", [](TJournal& j) { j.created_folders[0] = "."; }},
      {"empty component", [](TJournal& j) { j.steps[0].keep_staged = "Old\\\\x"; }},
      {"zero byte", [](TJournal& j) { j.steps[0].target = std::string("a\0b", 3); }},
      {"removal of a file that was not there", [](TJournal& j) { j.steps[1].existed = false; }},
      {"backup without its staging name", [](TJournal& j) { j.steps[0].keep_staged.clear(); }},
      {"kept content without the file", [](TJournal& j) { j.steps[2].keep = ".~xanabc0k2"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TJournal journal = SampleJournal();
    c.forge(journal);
    EXPECT_THROW(DecodeJournal(EncodeJournal(journal)), ECorruptData);
  }
  struct ByteCase {
    const char* name;
    size_t offset;
    uint8_t value;
  };
  const std::vector<uint8_t> valid = EncodeJournal(SampleJournal());
  // The first step's flags follow its four paths.
  size_t flags_at = 20;
  // The header takes 20 bytes; then each path is a two-byte length plus its bytes: 20 + 2 + 18 =
  // 40, + 2 + 11 = 53, + 2 + 22 = 77, + 2 + 15 = 94, so flags_at ends at 94.
  for (int path = 0; path < 4; ++path) flags_at += 2 + (valid[flags_at] | (valid[flags_at + 1] << 8));
  // Offsets 8 and 9 hold kind and phase, 10 a reserved byte that must stay 0, 12 and 16 the step
  // and folder counts; each forged value is resealed, so only the field check can refuse it.
  const ByteCase byte_cases[] = {{"signature", 0, 'Y'},
                                 {"kind", 8, 4},
                                 {"phase", 9, 0},
                                 {"reserved", 10, 1},
                                 {"step count", 12, 65},
                                 {"folder count", 16, 200},
                                 {"unknown flag", flags_at, 0x83}};
  for (const ByteCase& c : byte_cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> forged = valid;
    forged[c.offset] = c.value;
    EXPECT_THROW(DecodeJournal(Resealed(forged)), ECorruptData);
  }
  std::vector<uint8_t> flipped = valid;
  flipped[25] ^= 1;  // not resealed: the checksum no longer matches
  EXPECT_THROW(DecodeJournal(flipped), ECorruptData);
  // One zero byte past the last field, resealed, must still be refused: nothing may follow the
  // records.
  std::vector<uint8_t> longer = valid;
  longer.insert(longer.end() - 4, 0);
  EXPECT_THROW(DecodeJournal(Resealed(longer)), ECorruptData);

  // A manifest's file is a file of the game folder itself.
  EXPECT_THROW(DecodeManifest(EncodeManifest({{"Old\\A", "", {}, {1, 1}}})), ECorruptData);
  // A backup path may not climb out with "..".
  EXPECT_THROW(DecodeManifest(EncodeManifest({{"A", "..\\A", {1, 1}, {1, 1}}})), ECorruptData);
}

}  // namespace
}  // namespace xan
