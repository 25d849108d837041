// What the archive tests share: the framework started as far as archives
// go, given-up objects destroyed at once (so the sanitizers see any later
// use), and a fixture with a temporary folder and a few archive helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "archive/data_big_file.h"
#include "codecs/codec.h"
#include "tests/support/temp_dir.h"

namespace xan::testing {

// The serialisation codecs whose format is installed: those that can write
// and read a FAT.
std::vector<TQVLDatabaseCodec*> UsableEncodingCodecs();
// The codec FATs are written with by default: the binary object format.
TQVLDatabaseCodec* DefaultEncodingCodec();

// Sets the configuration's four FAT codecs (the defaults of the tools:
// DefaultEncodingCodec, LZO, CaesarCode_DemoOnly, NoCryptage when omitted).
void ConfigureFatCodecs(TQVLDatabaseCodec* encoding = nullptr, TCompressionCodec* compression = nullptr,
                        TCryptageCodec* first = nullptr, TCryptageCodec* second = nullptr);

// Deterministic bytes: text-like when `compressible`, else noise.
std::string SampleBytes(size_t size, uint32_t seed, bool compressible);

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { ConfigureFatCodecs(); }

  std::string ArchivePath() const { return dir_.File("test.dat"); }
  // A new empty archive at ArchivePath(), open.
  TObjectPtr<TDataBigFile> CreateArchive() {
    return TObjectPtr<TDataBigFile>(TDataBigFile::CreateNew(ArchivePath()));
  }
  TObjectPtr<TDataBigFile> OpenArchive() { return TObjectPtr<TDataBigFile>(new TDataBigFile(ArchivePath())); }
  // AddFile with the content's own checksum.
  static int Add(TDataBigFile& archive, std::string_view name, std::string_view content,
                 enumTypeCryptage criptage = etcNoCryptage, bool compress = false, bool commit = true);
  static std::string Extract(TDataBigFile& archive, std::string_view name);

  TTempDir dir_;
};

}  // namespace xan::testing
