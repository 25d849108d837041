// Shared set-up of the archive tests and the stand-in FAT format.
#include "tests/archive/archive_test_support.h"

#include <algorithm>

#include "archive/archive_startup.h"
#include "codecs/caesar_code.h"
#include "codecs/codec_registry.h"
#include "codecs/lzo.h"
#include "codecs/serialization_codec.h"
#include "core/byte_io.h"
#include "core/new_list.h"
#include "persistence/class_registry.h"
#include "platform/errors.h"

namespace xan::testing {
namespace {

// A small reflective object format: objects by class name, their published
// ordinal, string and object-list properties by name. It stands in for a
// serialisation codec whose real format this build lacks, so that the
// archive's own logic is tested whatever the persistence layer offers.
class TStandInFormat final : public IIQVLLoader, public IIQVLSaver {
 public:
  TXanMemoryStreamPtr Save(std::span<TSuperXanObject* const> objects) override {
    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    out.U32(static_cast<uint32_t>(objects.size()));
    for (TSuperXanObject* object : objects) WriteObject(out, *object);
    return MemoryStreamFromBytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  }

  TSuperXanObject* Load(TStream& source, TNewList* loaded) override {
    const TXanMemoryStreamPtr copy(TXanMemoryStream::CreateCopy(source));
    ByteReader in({copy->Memory(), copy->Size()});
    const uint32_t count = in.U32("nombre d'objets");
    TSuperXanObject* first = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
      TSuperXanObject* object = ReadObject(in, *loaded, 0);
      if (first == nullptr) first = object;
    }
    if (!in.AtEnd()) throw ECorruptData("octets en trop", in.Offset());
    return first;
  }

 private:
  enum : uint8_t { kOrdinal = 1, kString = 2, kNoObject = 3, kObjectList = 4 };

  static void WriteString(ByteWriter& out, std::string_view text) {
    out.U32(static_cast<uint32_t>(text.size()));
    out.Bytes(text);
  }

  static void WriteObject(ByteWriter& out, const TSuperXanObject& object) {
    WriteString(out, object.ClassName());
    const auto properties = object.ClassType().PublishedProperties();
    out.U32(static_cast<uint32_t>(properties.size()));
    for (const TPropInfo* property : properties) {
      WriteString(out, property->name);
      if (property->IsOrdinal()) {
        out.U8(kOrdinal);
        out.I64(property->GetOrd(object));
      } else if (property->IsStringKind()) {
        out.U8(kString);
        WriteString(out, property->GetStr(object));
      } else {
        const TSuperXanObject* value = property->GetObj(object);
        const auto* list = value != nullptr && value->Is<TSuperNewList_TSuperXanObject>()
                               ? static_cast<const TSuperNewList_TSuperXanObject*>(value)
                               : nullptr;
        if (list == nullptr) {
          out.U8(kNoObject);
          continue;
        }
        out.U8(kObjectList);
        out.U32(static_cast<uint32_t>(list->Count()));
        for (int i = 0; i < list->Count(); ++i) WriteObject(out, *list->Object(i));
      }
    }
  }

  static std::string ReadString(ByteReader& in) {
    const uint32_t length = in.U32("longueur");
    return in.String(length);
  }

  static TSuperXanObject* Held(TSuperXanObject* object, TNewList& loaded) {
    object->SetFlag(kFlagHeld, true);
    loaded.Add(object);
    return object;
  }

  static TSuperXanObject* ReadObject(ByteReader& in, TNewList& loaded, int depth) {
    if (depth > 4) throw ECorruptData("imbrication trop profonde", in.Offset());
    const TXanClass* cls = ClassByName(ReadString(in));
    if (cls == nullptr) throw ECorruptData("classe inconnue", in.Offset());
    TSuperXanObject* object;
    {
      TFlagScope loading(ObjectSwitches().constructing_for_load, true);
      object = Held(cls->Create(), loaded);
    }
    const uint32_t count = in.U32("nombre de propri\xE9t\xE9s");
    for (uint32_t i = 0; i < count; ++i) {
      const TPropInfo* property = cls->FindPublishedProperty(ReadString(in));
      if (property == nullptr) throw ECorruptData("propri\xE9t\xE9 inconnue", in.Offset());
      const uint8_t kind = in.U8("genre");
      if (kind == kNoObject) continue;
      if (kind == kOrdinal && property->IsOrdinal()) {
        property->SetOrd(*object, in.I64());
      } else if (kind == kString && property->IsStringKind()) {
        property->SetStr(*object, ReadString(in));
      } else if (kind == kObjectList && property->kind == TTypeKind::tkClass) {
        const uint32_t items = in.U32("nombre d'\xE9l\xE9ments");
        if (items > in.Remaining() / 8) throw ECorruptData("liste trop longue", in.Offset());
        auto* list = static_cast<TNewList*>(Held(new TNewList(), loaded));
        for (uint32_t item = 0; item < items; ++item) list->Add(ReadObject(in, loaded, depth + 1));
        property->SetObj(*object, list);
      } else {
        throw ECorruptData("genre de valeur inattendu", in.Offset());
      }
    }
    return object;
  }
};

TStandInFormat& StandInFormat() {
  static TStandInFormat format;
  return format;
}

bool CanCarryFat(const TQVLDatabaseCodec* codec) {
  return codec->GetLoader() != nullptr && codec->GetSaver() != nullptr;
}

class TArchiveEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ObjectSwitches().free_immediately = true;
    StartArchiveServices();
    if (!CanCarryFat(TQVLDatabaseCodec_QVLText::Instance())) {
      SetSerializationFormat(codec_names::kQVLText.identifier, &StandInFormat(), &StandInFormat());
    }
  }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new TArchiveEnvironment);

}  // namespace

std::vector<TQVLDatabaseCodec*> UsableEncodingCodecs() {
  std::vector<TQVLDatabaseCodec*> usable;
  for (TQVLDatabaseCodec* codec : TQVLDatabaseCodec_Initialisation::Instance()->codecs()) {
    if (CanCarryFat(codec)) usable.push_back(codec);
  }
  return usable;
}

TQVLDatabaseCodec* DefaultEncodingCodec() {
  TQVLDatabaseCodec* binary = TQVLDatabaseCodec_QVLBin_NonOptim::Instance();
  return CanCarryFat(binary) ? binary : TQVLDatabaseCodec_QVLText::Instance();
}

void ConfigureFatCodecs(TQVLDatabaseCodec* encoding, TCompressionCodec* compression, TCryptageCodec* first,
                        TCryptageCodec* second) {
  TDataBigFileConfiguration& configuration = TDataBigFileConfiguration::Get();
  configuration.SetEncodingCodec(encoding != nullptr ? encoding : DefaultEncodingCodec());
  configuration.SetCompressionCodec(compression != nullptr ? compression : TCompressionCodec_LZO::Instance());
  configuration.SetCryptageCodec(first != nullptr ? first : TCryptageCodec_CaesarCode_DemoOnly::Instance());
  configuration.SetCryptageCodec2(second != nullptr ? second : TNoCryptageCodec::Instance());
}

std::string SampleBytes(size_t size, uint32_t seed, bool compressible) {
  static constexpr std::string_view kWords[] = {"unit ", "terrain ", "DATA\\CARTES ", "0.5 ", "texture "};
  std::string bytes;
  bytes.reserve(size);
  uint32_t state = seed * 2654435761u + 1;
  while (bytes.size() < size) {
    state = state * 1664525u + 1013904223u;
    if (compressible) {
      bytes += kWords[(state >> 16) % std::size(kWords)];
    } else {
      bytes.push_back(static_cast<char>(state >> 24));
    }
  }
  bytes.resize(size);
  return bytes;
}

int ArchiveTest::Add(TDataBigFile& archive, std::string_view name, std::string_view content,
                     enumTypeCryptage criptage, bool compress, bool commit) {
  const TXanMemoryStreamPtr stream = MemoryStreamFromBytes(content);
  return archive.AddFile(name, *stream, commit, 0x5A2B3C4D, stream->Checksum(), criptage, compress);
}

std::string ArchiveTest::Extract(TDataBigFile& archive, std::string_view name) {
  const TXanMemoryStreamPtr stream = archive.CopyToMemoryStream(name);
  EXPECT_EQ(stream->Position(), 0u);
  return StreamBytes(*stream);
}

}  // namespace xan::testing
