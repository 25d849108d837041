// Shared set-up of the archive tests.
#include "tests/archive/archive_test_support.h"

#include <algorithm>

#include "codecs/caesar_code.h"
#include "codecs/codec_registry.h"
#include "codecs/lzo.h"
#include "codecs/serialization_codec.h"
#include "startup/framework_startup.h"

namespace xan::testing {
namespace {

// A FAT is both written and read back, so a codec counts only when it has a loader and a saver.
bool CanCarryFat(const TQVLDatabaseCodec* codec) {
  return codec->GetLoader() != nullptr && codec->GetSaver() != nullptr;
}

class TArchiveEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Set before start-up, so the switch already holds for any object freed while the framework
    // starts.
    ObjectSwitches().free_immediately = true;
    StartFrameworkUpTo(TStartupLayer::kArchive);
  }
};

// Registered during static initialisation, so the environment's SetUp runs once before the first
// test; gtest owns and deletes the object.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new TArchiveEnvironment);

}  // namespace

std::vector<TQVLDatabaseCodec*> UsableEncodingCodecs() {
  std::vector<TQVLDatabaseCodec*> usable;
  // Keeps the registry's order, which is the order in which the combination tests iterate.
  for (TQVLDatabaseCodec* codec : TQVLDatabaseCodec_Initialisation::Instance()->codecs()) {
    if (CanCarryFat(codec)) usable.push_back(codec);
  }
  return usable;
}

TQVLDatabaseCodec* DefaultEncodingCodec() { return TQVLDatabaseCodec_QVLBin_NonOptim::Instance(); }

void ConfigureFatCodecs(TQVLDatabaseCodec* encoding, TCompressionCodec* compression, TCryptageCodec* first,
                        TCryptageCodec* second) {
  TDataBigFileConfiguration& configuration = TDataBigFileConfiguration::Get();
  // Each null argument falls back to a default; the configuration is process-wide, so a change
  // outlasts the test that made it until the next call, such as the one in ArchiveTest's SetUp.
  configuration.SetEncodingCodec(encoding != nullptr ? encoding : DefaultEncodingCodec());
  configuration.SetCompressionCodec(compression != nullptr ? compression : TCompressionCodec_LZO::Instance());
  configuration.SetCryptageCodec(first != nullptr ? first : TCryptageCodec_CaesarCode_DemoOnly::Instance());
  configuration.SetCryptageCodec2(second != nullptr ? second : TNoCryptageCodec::Instance());
}

std::string SampleBytes(size_t size, uint32_t seed, bool compressible) {
  static constexpr std::string_view kWords[] = {"unit ", "terrain ", "DATA\\CARTES ", "0.5 ", "texture "};
  std::string bytes;
  bytes.reserve(size);
  // Mixing the seed first gives seed 0 the state 1 instead of 0.
  uint32_t state = seed * 2654435761u + 1;
  while (bytes.size() < size) {
    state = state * 1664525u + 1013904223u;
    if (compressible) {
      // Bits 16 and up pick one of the five words; noise takes the top eight bits of each state.
      bytes += kWords[(state >> 16) % std::size(kWords)];
    } else {
      bytes.push_back(static_cast<char>(state >> 24));
    }
  }
  // Cuts the last word to the exact size: if "unit " and "0.5 " were drawn for size 7, the 9 bytes
  // become "unit 0."; size 0 draws nothing.
  bytes.resize(size);
  return bytes;
}

int ArchiveTest::Add(TDataBigFile& archive, std::string_view name, std::string_view content,
                     enumTypeCryptage criptage, bool compress, bool commit) {
  const TXanMemoryStreamPtr stream = MemoryStreamFromBytes(content);
  // Every entry gets the same fixed age, which the round-trip test reads back, along with the
  // checksum of its own content.
  return archive.AddFile(name, *stream, commit, 0x5A2B3C4D, stream->Checksum(), criptage, compress);
}

std::string ArchiveTest::Extract(TDataBigFile& archive, std::string_view name) {
  const TXanMemoryStreamPtr stream = archive.CopyToMemoryStream(name);
  // The copy must come back rewound; a failure is recorded, and the bytes are still returned.
  EXPECT_EQ(stream->Position(), 0u);
  return StreamBytes(*stream);
}

}  // namespace xan::testing
