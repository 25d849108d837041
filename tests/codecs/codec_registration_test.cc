// Every codec reaches the object database under its name, whether it was
// built before the registrar was installed or after.
#include "codecs/codec_registration.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "codecs/codec_registry.h"

namespace xan {
namespace {

std::map<std::string, TSuperXanObject*>& Registered() {
  static std::map<std::string, TSuperXanObject*> registered;
  return registered;
}

TEST(CodecRegistrationTest, EveryCodecIsDeliveredUnderItsName) {
  Registered().clear();
  // Built before the registrar: their registrations wait in the pending list.
  auto* serialization = EnsureSingleton<TQVLDatabaseCodec_Initialisation>();
  auto* compression = EnsureSingleton<TCompressionCodec_Initialisation>();
  auto* encryption = EnsureSingleton<TCryptageCodec_Initialisation>();
  SetCodecRegistrar([](std::string_view name, TSuperXanObject* object) {
    EXPECT_TRUE(Registered().emplace(name, object).second) << "twice: " << name;
  });
  EXPECT_TRUE(PendingCodecs().empty());

  const std::map<std::string, TSuperXanObject*> expected = {
      {"QVLDatabaseCodec/QVLText", serialization->FindByIdentifier(1)},
      {"QVLDatabaseCodec/QVLBin_NonOptim", serialization->FindByIdentifier(2)},
      {"QVLDatabaseCodec/QVLBin_Reseau", serialization->FindByIdentifier(3)},
      {"CompressionCodec/NoCompressionCodec", compression->FindByIdentifier(0)},
      {"CompressionCodec/CompressionCodec_LZO", compression->FindByIdentifier(1)},
      {"CryptageCodec/CryptageCodec_CaesarCode", encryption->FindByIdentifier(2)},
      {"CryptageCodec/NoCryptageCodec", encryption->FindByIdentifier(3)},
      {"CryptageCodec/CryptageCodec_CaesarCode_DemoOnly", encryption->FindByIdentifier(4)},
  };
  EXPECT_EQ(Registered(), expected);

  // Installed, the registrar takes a registration at once.
  TSuperXanObject* const late = compression->FindByIdentifier(1);
  RegisterCodec("CompressionCodec/Late", late);
  EXPECT_EQ(Registered()["CompressionCodec/Late"], late);
  EXPECT_TRUE(PendingCodecs().empty());
  SetCodecRegistrar(nullptr);
}

}  // namespace
}  // namespace xan
