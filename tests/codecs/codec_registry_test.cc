// The three registries: lookups, the codecs' names and identifiers, the
// processing objects each codec holds (interfaces, positions), and round
// trips through every codec as an archive runs them.
#include "codecs/codec_registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "codecs/caesar_code.h"
#include "codecs/lzo.h"
#include "codecs/serialization_codec.h"
#include "platform/errors.h"
#include "tests/codecs/sample_data.h"

namespace xan {
namespace {

// Chooses the registry a lookup goes to.
enum class Family { kSerialization, kCompression, kEncryption };

// Returns the codec as TCodecBase, so one table can test all three families; an unknown identifier
// gives null.
TCodecBase* Find(Family family, int32_t identifier) {
  switch (family) {
    case Family::kSerialization:
      return EnsureSingleton<TQVLDatabaseCodec_Initialisation>()->FindByIdentifier(identifier);
    case Family::kCompression:
      return EnsureSingleton<TCompressionCodec_Initialisation>()->FindByIdentifier(identifier);
    case Family::kEncryption:
      return EnsureSingleton<TCryptageCodec_Initialisation>()->FindByIdentifier(identifier);
  }
  // Reached only for a value outside the three enumerators.
  return nullptr;
}

// Unlike Find, a missing codec throws std::logic_error naming the identifier, which fails the
// calling test instead of dereferencing null. The tables below call this while building their
// rows.
TCompressionCodec& Compression(int32_t identifier) {
  TCompressionCodec* codec =
      EnsureSingleton<TCompressionCodec_Initialisation>()->FindByIdentifier(identifier);
  if (codec == nullptr) throw std::logic_error("no compression codec " + std::to_string(identifier));
  return *codec;
}

TCryptageCodec& Cryptage(int32_t identifier) {
  TCryptageCodec* codec = EnsureSingleton<TCryptageCodec_Initialisation>()->FindByIdentifier(identifier);
  if (codec == nullptr) throw std::logic_error("no encryption codec " + std::to_string(identifier));
  return *codec;
}

// Serialization codecs are 1 to 3, compression 0 and 1, encryption 2 to 4; identifiers on either
// side, and -1, find nothing.
TEST(CodecRegistryTest, FindByIdentifier) {
  const struct {
    Family family;
    int32_t identifier;
    const char* expected;  // class name, or null for none
  } kCases[] = {
      {Family::kSerialization, 0, nullptr},
      {Family::kSerialization, 1, "TQVLDatabaseCodec_QVLText"},
      {Family::kSerialization, 3, "TQVLDatabaseCodec_QVLBin_Reseau"},
      {Family::kSerialization, 4, nullptr},
      {Family::kCompression, 0, "TNoCompressionCodec"},
      {Family::kCompression, 1, "TCompressionCodec_LZO"},
      {Family::kCompression, 2, nullptr},
      {Family::kCompression, -1, nullptr},
      {Family::kEncryption, 0, nullptr},
      {Family::kEncryption, 1, nullptr},
      {Family::kEncryption, 4, "TCryptageCodec_CaesarCode_DemoOnly"},
      {Family::kEncryption, 5, nullptr},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.identifier);
    const TCodecBase* codec = Find(test_case.family, test_case.identifier);
    if (test_case.expected == nullptr) {
      EXPECT_EQ(codec, nullptr);
    } else {
      ASSERT_NE(codec, nullptr);
      EXPECT_STREQ(codec->ClassName(), test_case.expected);
    }
  }
}

TEST(CodecRegistryTest, NamesAndIdentifiers) {
  const struct {
    Family family;
    int32_t identifier;
    const char* class_name;
    const char* parent;
    const char* database_name;
    const char* short_name;
    const char* name;
  } kCodecs[] = {
      {Family::kSerialization, 1, "TQVLDatabaseCodec_QVLText", "TQVLDatabaseCodec",
       "QVLDatabaseCodec/QVLText", "qvl", "QVLText"},
      {Family::kSerialization, 2, "TQVLDatabaseCodec_QVLBin_NonOptim", "TQVLDatabaseCodec",
       "QVLDatabaseCodec/QVLBin_NonOptim", "qvlbin", "QVLBin_NonOptim"},
      {Family::kSerialization, 3, "TQVLDatabaseCodec_QVLBin_Reseau", "TQVLDatabaseCodec",
       "QVLDatabaseCodec/QVLBin_Reseau", "qvlbinreseau", "QVLBin_Reseau"},
      {Family::kCompression, 0, "TNoCompressionCodec", "TCompressionCodec",
       "CompressionCodec/NoCompressionCodec", "nocomp", "NoCompressionCodec"},
      {Family::kCompression, 1, "TCompressionCodec_LZO", "TCompressionCodec",
       "CompressionCodec/CompressionCodec_LZO", "lzo", "CompressionCodec_LZO"},
      {Family::kEncryption, 2, "TCryptageCodec_CaesarCode", "TCryptageCodec",
       "CryptageCodec/CryptageCodec_CaesarCode", "caesarcode", "CaesarCode"},
      {Family::kEncryption, 3, "TNoCryptageCodec", "TCryptageCodec", "CryptageCodec/NoCryptageCodec",
       "nocrypt", "NoCryptage"},
      {Family::kEncryption, 4, "TCryptageCodec_CaesarCode_DemoOnly", "TCryptageCodec_CaesarCode",
       "CryptageCodec/CryptageCodec_CaesarCode_DemoOnly", "Caesarcode_DemoOnly", "CaesarCode_DemoOnly"},
  };
  // The table is the reference. The DemoOnly codec's parent is TCryptageCodec_CaesarCode, not
  // TCryptageCodec, and short names and names are fixed strings rather than built from the class
  // name: NoCryptage has no Codec suffix, and Caesarcode_DemoOnly is capitalised only at its
  // start.
  for (const auto& expected : kCodecs) {
    SCOPED_TRACE(expected.class_name);
    const TCodecBase* codec = Find(expected.family, expected.identifier);
    ASSERT_NE(codec, nullptr);
    EXPECT_STREQ(codec->ClassName(), expected.class_name);
    EXPECT_STREQ(codec->ClassType().ClassParent()->ClassName(), expected.parent);
    EXPECT_EQ(codec->DatabaseName(), expected.database_name);
    EXPECT_EQ(codec->GetShortName(), expected.short_name);
    EXPECT_EQ(codec->GetName(), expected.name);
    EXPECT_EQ(codec->GetIdentifier(), expected.identifier);
  }
}

TEST(CodecRegistryTest, ListsKeepTheirOrder) {
  auto class_names = [](const auto& codecs) {
    std::vector<std::string> names;
    for (const auto* codec : codecs) names.emplace_back(codec->ClassName());
    return names;
  };
  // Each registry keeps a fixed order that need not follow the identifiers: the encryption list
  // runs 4, 2, 3.
  EXPECT_EQ(class_names(EnsureSingleton<TQVLDatabaseCodec_Initialisation>()->codecs()),
            (std::vector<std::string>{"TQVLDatabaseCodec_QVLText", "TQVLDatabaseCodec_QVLBin_NonOptim",
                                      "TQVLDatabaseCodec_QVLBin_Reseau"}));
  EXPECT_EQ(class_names(EnsureSingleton<TCompressionCodec_Initialisation>()->codecs()),
            (std::vector<std::string>{"TNoCompressionCodec", "TCompressionCodec_LZO"}));
  EXPECT_EQ(class_names(EnsureSingleton<TCryptageCodec_Initialisation>()->codecs()),
            (std::vector<std::string>{"TCryptageCodec_CaesarCode_DemoOnly", "TCryptageCodec_CaesarCode",
                                      "TNoCryptageCodec"}));
}

// Decrypting and decompressing share an identifier: a decrypting object
// answers a query for either and works through what the query returns.
TEST(CodecRegistryTest, DecryptingObjectsAnswerIIDecompress) {
  for (const int32_t identifier : {2, 3, 4}) {
    SCOPED_TRACE(identifier);
    TCryptageCodec& codec = Cryptage(identifier);
    IIDecrypt* decrypter = codec.GetDecrypt();
    void* answer = nullptr;
    // The decrypter answers with itself seen as IIDecompress. A crypt query fails with
    // E_NOINTERFACE and sets the answer to null.
    ASSERT_EQ(decrypter->QueryInterface(kIID_IIDecompress, &answer), S_OK);
    EXPECT_EQ(answer, static_cast<IIDecompress*>(decrypter));
    EXPECT_EQ(decrypter->QueryInterface(kIID_IICrypt, &answer), E_NOINTERFACE);
    EXPECT_EQ(answer, nullptr);
    // The crypting object answers only as IICrypt and refuses a compress query, so the shared
    // identifier works on the decrypting side only.
    ASSERT_EQ(codec.GetCrypt()->QueryInterface(kIID_IICrypt, &answer), S_OK);
    EXPECT_EQ(codec.GetCrypt()->QueryInterface(kIID_IICompress, &answer), E_NOINTERFACE);

    TXanMemoryStreamPtr plain = MemoryStreamFromBytes("Patch appliqu\xE9.");  // Patch appliqué.
    TXanMemoryStreamPtr encrypted = codec.GetCrypt()->Process(*plain);
    ASSERT_EQ(decrypter->QueryInterface(kIID_IIDecompress, &answer), S_OK);
    // Through that decompress view, told the plain size, the decrypter must return the plain
    // bytes.
    TXanMemoryStreamPtr decrypted = static_cast<IIDecompress*>(answer)->Process(*encrypted, plain->Size());
    EXPECT_EQ(StreamBytes(*decrypted), StreamBytes(*plain));
  }
}

// Every processing object, on a source positioned at 10: its class, where
// the result is positioned and where the source is left.
TEST(CodecRegistryTest, ProcessingObjectsPositions) {
  using Process = std::function<TXanMemoryStreamPtr(TStream&)>;
  // Decoders are told 40, the size of the 40-byte source.
  auto decoder = [](IIDecompress* object) -> Process {
    return [object](TStream& source) { return object->Process(source, 40); };
  };
  // Generic so that it takes both IICompress and IICrypt objects, whose Process takes only the
  // source.
  auto encoder = [](auto* object) -> Process {
    return [object](TStream& source) { return object->Process(source); };
  };
  // The no-compression objects leave the result at its end and read the source through to 40. LZO
  // compression gives a result at 0 and returns the source to 10. Caesar crypting gives a result
  // at 10, the source's own position, and Caesar decrypting one at 0, both leaving the source at
  // 10. The no-cryptage objects give results at 0 and read the source to 40. Codecs 2 and 4 share
  // their processing classes.
  const struct {
    const char* class_name;
    IIXanUnknown* object;
    Process process;
    size_t result_position;  // SIZE_MAX: at the result's end
    size_t source_position;
  } kCases[] = {
      {"TNoCompression", Compression(0).GetCompressor(), encoder(Compression(0).GetCompressor()), SIZE_MAX,
       40},
      {"TNoDecompression", Compression(0).GetDecompressor(), decoder(Compression(0).GetDecompressor()),
       SIZE_MAX, 40},
      {"TCompression_LZO", Compression(1).GetCompressor(), encoder(Compression(1).GetCompressor()), 0, 10},
      {"TCryptage_CaesarCode", Cryptage(2).GetCrypt(), encoder(Cryptage(2).GetCrypt()), 10, 10},
      {"TDecryptage_CaesarCode", Cryptage(2).GetDecrypt(), decoder(Cryptage(2).GetDecrypt()), 0, 10},
      {"TNoCryptage", Cryptage(3).GetCrypt(), encoder(Cryptage(3).GetCrypt()), 0, 40},
      {"TNoDecrypt", Cryptage(3).GetDecrypt(), decoder(Cryptage(3).GetDecrypt()), 0, 40},
      {"TCryptage_CaesarCode", Cryptage(4).GetCrypt(), encoder(Cryptage(4).GetCrypt()), 10, 10},
      {"TDecryptage_CaesarCode", Cryptage(4).GetDecrypt(), decoder(Cryptage(4).GetDecrypt()), 0, 10},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.class_name);
    EXPECT_STREQ(test_case.object->ClassName(), test_case.class_name);
    const std::string plain = testing::TextLike(40);
    TXanMemoryStreamPtr source = MemoryStreamFromBytes(plain);
    source->SetPosition(10);
    TXanMemoryStreamPtr result = test_case.process(*source);
    EXPECT_EQ(result->Position(),
              test_case.result_position == SIZE_MAX ? result->Size() : test_case.result_position);
    EXPECT_EQ(source->Position(), test_case.source_position);
    // Whatever the positions, no object may change the source's bytes.
    EXPECT_EQ(StreamBytes(*source), plain);
  }
}

// Encoding then decoding through each codec found by its identifier, told
// the size recorded before encoding, gives the bytes back and leaves the
// source's content alone.
TEST(CodecRegistryTest, EveryCodecRoundTrips) {
  const struct {
    const char* name;
    IICompress* compressor;
    IIDecompress* decompressor;
    IICrypt* crypt;
  } kCodecs[] = {
      {"nocomp", Compression(0).GetCompressor(), Compression(0).GetDecompressor(), nullptr},
      {"lzo", Compression(1).GetCompressor(), Compression(1).GetDecompressor(), nullptr},
      {"caesarcode", nullptr, Cryptage(2).GetDecrypt(), Cryptage(2).GetCrypt()},
      {"nocrypt", nullptr, Cryptage(3).GetDecrypt(), Cryptage(3).GetCrypt()},
      {"Caesarcode_DemoOnly", nullptr, Cryptage(4).GetDecrypt(), Cryptage(4).GetCrypt()},
  };
  // One empty stream and one of 3500 bytes, text then random data. The source sits halfway, at
  // 1750, so a matching round trip shows that the whole stream is coded, not just the part after
  // the position.
  for (const std::string& plain : {std::string(), testing::TextLike(3000) + testing::RandomBytes(500)}) {
    for (const auto& codec : kCodecs) {
      SCOPED_TRACE(std::string(codec.name) + ", " + std::to_string(plain.size()) + " bytes");
      TXanMemoryStreamPtr source = MemoryStreamFromBytes(plain);
      source->SetPosition(plain.size() / 2);
      // Taken before encoding, since each decoder is told the decoded size.
      const size_t recorded_size = source->Size();
      TXanMemoryStreamPtr encoded =
          codec.compressor != nullptr ? codec.compressor->Process(*source) : codec.crypt->Process(*source);
      EXPECT_EQ(StreamBytes(*source), plain);
      encoded->SetPosition(encoded->Size());  // decoders read from offset 0 regardless
      TXanMemoryStreamPtr decoded = codec.decompressor->Process(*encoded, recorded_size);
      EXPECT_EQ(StreamBytes(*decoded), plain);
    }
  }
}

// The table of contents' road: compression, then two encryptions, undone
// in reverse, each decoder told the size recorded before its encoder.
TEST(CodecRegistryTest, ArchiveChainRoundTrips) {
  const std::string serialized = testing::TextLike(20000);
  TXanMemoryStreamPtr stage0 = MemoryStreamFromBytes(serialized);
  // Coded in the table of contents' order: LZO, then the demo substitution, then no cryptage.
  TXanMemoryStreamPtr compressed = Compression(1).GetCompressor()->Process(*stage0);
  TXanMemoryStreamPtr first_crypt = Cryptage(4).GetCrypt()->Process(*compressed);
  TXanMemoryStreamPtr second_crypt = Cryptage(3).GetCrypt()->Process(*first_crypt);
  // Text compresses, so the fully coded stream must be smaller than the 20000 serialized bytes.
  EXPECT_LT(second_crypt->Size(), serialized.size());

  // Undone in reverse, each decoder is told the size of the stream its encoder was given:
  // first_crypt's size for no cryptage, compressed's size for the substitution.
  TXanMemoryStreamPtr undone_second = Cryptage(3).GetDecrypt()->Process(*second_crypt, first_crypt->Size());
  TXanMemoryStreamPtr undone_first = Cryptage(4).GetDecrypt()->Process(*undone_second, compressed->Size());
  TXanMemoryStreamPtr decompressed =
      Compression(1).GetDecompressor()->Process(*undone_first, serialized.size());
  EXPECT_EQ(StreamBytes(*decompressed), serialized);

  // Read back with the other substitution key, the chain breaks at decompression.
  TXanMemoryStreamPtr wrong_key = Cryptage(2).GetDecrypt()->Process(*undone_second, 0);
  // Bytes decoded with the wrong key are not valid LZO data, and the decompressor must report
  // ECorruptData.
  EXPECT_THROW(Compression(1).GetDecompressor()->Process(*wrong_key, serialized.size()), ECorruptData);
}

}  // namespace
}  // namespace xan
