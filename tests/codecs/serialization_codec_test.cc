// The serialisation codecs: the network variant's registry signature, the
// other two's fixed one, and the seam that hands them their format objects.
#include "codecs/serialization_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/codec_registry.h"
#include "platform/errors.h"

namespace xan {
namespace {

// Looks up the codec registered under the identifier in the initialisation singleton and
// dereferences it; only identifiers 1 to 3 are used here.
TQVLDatabaseCodec& Serialization(int32_t identifier) {
  return *EnsureSingleton<TQVLDatabaseCodec_Initialisation>()->FindByIdentifier(identifier);
}

TEST(RegistrySignatureTest, Values) {
  const struct {
    const char* name;
    std::vector<std::string> class_names;
    const char* expected;
  } kCases[] = {
      {"no class", {}, "FACE"},
      {"one letter", {"A"}, "AE8D"},
      {"leading zeros kept", {"AB"}, "0087"},
      {"two classes", {"TFileInfo", "TDataFatComponent"}, "E51A"},
      // 257 divides 65535 and no byte value: only NUL reaches 0, and 0 stays.
      {"NUL byte", {std::string("T\0x", 3), "Y"}, "0000"},
      {"Windows-1252 byte", {"Cryptage\xE9"}, "88D4"},  // Cryptageé: bytes count unsigned
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    EXPECT_EQ(RegistrySignature(test_case.class_names), test_case.expected);
  }
}

TEST(SerializationCodecTest, Signatures) {
  // Identifiers 1 and 2 return a fixed string, while 3 computes the registry signature from
  // whatever the class-names source returns.
  EXPECT_EQ(Serialization(1).GetSignature(), "Ignore");
  EXPECT_EQ(Serialization(2).GetSignature(), "Ignore");
  SetClassNamesSource(nullptr);
  // A null source acts as an empty list and gives "FACE", matching the "no class" case; the
  // lambda's {"AB"} gives "0087", as in "leading zeros kept".
  EXPECT_EQ(Serialization(3).GetSignature(), "FACE");
  SetClassNamesSource([] { return std::vector<std::string>{"AB"}; });
  EXPECT_EQ(Serialization(3).GetSignature(), "0087");
  // The source is global, so it is reset to keep later tests on the default.
  SetClassNamesSource(nullptr);
}

// Stub that returns null from both Load and Save; the tests only compare its address with what the
// codecs return.
class TRecordingFormat : public IIQVLLoader, public IIQVLSaver {
 public:
  TSuperXanObject* Load(TStream&, TNewList*) override { return nullptr; }
  TXanMemoryStreamPtr Save(std::span<TSuperXanObject* const>) override { return nullptr; }
};

TEST(SerializationCodecTest, FormatObjectsComeFromTheSeam) {
  TRecordingFormat binary;
  TRecordingFormat network;
  SetSerializationFormat(2, &binary, &binary);
  SetSerializationFormat(3, &network, &network);
  // Identifier 1 was given no format and returns null for both; 0 and 4 throw ECallerError below,
  // so only 2 and 3 accept formats.
  EXPECT_EQ(Serialization(1).GetLoader(), nullptr);
  EXPECT_EQ(Serialization(1).GetSaver(), nullptr);
  EXPECT_EQ(Serialization(2).GetLoader(), &binary);
  EXPECT_EQ(Serialization(2).GetSaver(), &binary);
  EXPECT_EQ(Serialization(3).GetLoader(), &network);
  EXPECT_EQ(Serialization(3).GetSaver(), &network);
  EXPECT_THROW(SetSerializationFormat(0, &binary, &binary), ECallerError);
  EXPECT_THROW(SetSerializationFormat(4, &binary, &binary), ECallerError);
  // The seam keeps the stack objects' addresses, so they are cleared before binary and network go
  // out of scope.
  SetSerializationFormat(2, nullptr, nullptr);
  SetSerializationFormat(3, nullptr, nullptr);
}

}  // namespace
}  // namespace xan
