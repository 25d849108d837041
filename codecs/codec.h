// Codecs turn one memory stream into another. Three families exist
// (serialisation, compression, encryption); each codec is a singleton known
// by a numeric identifier, which archives store so that a reader finds the
// same codecs again, and by a name in the object database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "core/memory_stream.h"
#include "core/singleton.h"
#include "core/stream.h"

namespace xan {

// ---- Processing interfaces ---------------------------------------------------
//
// Contract of every Process operation:
// - it reads all of the source from offset 0, whatever the source's position;
// - it returns a new stream that belongs to the caller;
// - it never changes the source's content (positions afterwards: see each codec);
// - a decoder is told the size the result must have (the size recorded before
//   the matching encoding step); codecs that keep sizes ignore it.

class IICompress : public IIXanUnknown {
 public:
  static constexpr TGUID kIID = TGUID::Parse("09272404-58C8-4AEF-BA8C-5C77858CF662");
  virtual TXanMemoryStreamPtr Process(TStream& source) = 0;

 protected:
  ~IICompress() = default;
};

class IIDecompress : public IIXanUnknown {
 public:
  static constexpr TGUID kIID = TGUID::Parse("F02162C1-5633-449C-A638-1C963A47DCD5");
  virtual TXanMemoryStreamPtr Process(TStream& source, size_t expected_size) = 0;

 protected:
  ~IIDecompress() = default;
};

class IICrypt : public IIXanUnknown {
 public:
  static constexpr TGUID kIID = TGUID::Parse("1ACFA91D-BA0A-4FE2-903E-3A43F761249E");
  virtual TXanMemoryStreamPtr Process(TStream& source) = 0;

 protected:
  ~IICrypt() = default;
};

// Decrypting and decompressing share one identifier and one shape, so a
// query for either must hand back the same vtable: they are one interface.
using IIDecrypt = IIDecompress;

inline constexpr TGUID kIID_IICompress = IICompress::kIID;
inline constexpr TGUID kIID_IIDecompress = IIDecompress::kIID;
inline constexpr TGUID kIID_IICrypt = IICrypt::kIID;
inline constexpr TGUID kIID_IIDecrypt = IIDecrypt::kIID;

// A framework object that exposes one processing interface.
template <class Interface>
class TCodecProcessor : public TXanObjectWithInterface<Interface> {};

// The copying codecs' step: all of the source in a new stream at position 0;
// the source is left at its end.
TXanMemoryStreamPtr CopyWholeSource(TStream& source);

// A new framework object owned by the caller.
template <class T, class... Args>
TObjectPtr<T> MakeOwnedObject(Args&&... args) {
  return TObjectPtr<T>(new T(std::forward<Args>(args)...));
}

// ---- Names ---------------------------------------------------------------------

struct TCodecNames {
  std::string_view database_name;  // where the object database publishes the codec
  std::string_view short_name;
  std::string_view name;
  int32_t identifier;  // stored in archive headers: never renumber
};

// Every codec's names and identifier, in one place. Identifiers are unique
// within a family only; encryption identifier 1 is unassigned.
namespace codec_names {
inline constexpr TCodecNames kQVLText{"QVLDatabaseCodec/QVLText", "qvl", "QVLText", 1};
inline constexpr TCodecNames kQVLBinNonOptim{"QVLDatabaseCodec/QVLBin_NonOptim", "qvlbin", "QVLBin_NonOptim",
                                             2};
inline constexpr TCodecNames kQVLBinReseau{"QVLDatabaseCodec/QVLBin_Reseau", "qvlbinreseau", "QVLBin_Reseau",
                                           3};
inline constexpr TCodecNames kNoCompression{"CompressionCodec/NoCompressionCodec", "nocomp",
                                            "NoCompressionCodec", 0};
inline constexpr TCodecNames kLZO{"CompressionCodec/CompressionCodec_LZO", "lzo", "CompressionCodec_LZO", 1};
inline constexpr TCodecNames kCaesarCode{"CryptageCodec/CryptageCodec_CaesarCode", "caesarcode", "CaesarCode",
                                         2};
inline constexpr TCodecNames kNoCryptage{"CryptageCodec/NoCryptageCodec", "nocrypt", "NoCryptage", 3};
// Short names are matched as written, capital C included.
inline constexpr TCodecNames kCaesarCodeDemoOnly{"CryptageCodec/CryptageCodec_CaesarCode_DemoOnly",
                                                 "Caesarcode_DemoOnly", "CaesarCode_DemoOnly", 4};
}  // namespace codec_names

// ---- Codec bases ---------------------------------------------------------------

// What every codec shares: its names and its publication in the object
// database. Not a framework class of its own: each family base reports
// TSuperXanObjectSingleton as its parent.
class TCodecBase : public TSuperXanObjectSingleton {
 public:
  virtual std::string_view GetShortName() const { return names_.short_name; }
  virtual std::string_view GetName() const { return names_.name; }
  virtual int32_t GetIdentifier() const { return names_.identifier; }
  std::string_view DatabaseName() const { return names_.database_name; }
  void DestroyContent() override;

 protected:
  explicit TCodecBase(const TCodecNames& names) : names_(names) {}
  // Publishes the codec under its database name; each concrete codec calls
  // it last in its constructor, once the object is whole.
  void RegisterInDatabase();

 private:
  TCodecNames names_;
};

class IIQVLLoader;
class IIQVLSaver;

// Serialisation: an object graph to bytes and back.
class TQVLDatabaseCodec : public TCodecBase {
  XAN_CLASS(TQVLDatabaseCodec, TSuperXanObjectSingleton)

 public:
  // "Ignore" unless the format carries a check value.
  virtual std::string GetSignature() const { return "Ignore"; }
  virtual IIQVLLoader* GetLoader() const { return nullptr; }
  virtual IIQVLSaver* GetSaver() const { return nullptr; }

 protected:
  using TCodecBase::TCodecBase;
};

// A codec that owns one encoding and one decoding processing object.
template <class Encoder, class Decoder>
class TCodecWithProcessors : public TCodecBase {
 public:
  void DestroyContent() override {
    encoder_.reset();
    decoder_.reset();
    TCodecBase::DestroyContent();
  }

 protected:
  using TCodecBase::TCodecBase;
  void SetProcessors(TObjectPtr<TCodecProcessor<Encoder>> encoder,
                     TObjectPtr<TCodecProcessor<Decoder>> decoder) {
    encoder_ = std::move(encoder);
    decoder_ = std::move(decoder);
  }
  Encoder* encoder() const { return encoder_.get(); }
  Decoder* decoder() const { return decoder_.get(); }

 private:
  TObjectPtr<TCodecProcessor<Encoder>> encoder_;
  TObjectPtr<TCodecProcessor<Decoder>> decoder_;
};

class TCompressionCodec : public TCodecWithProcessors<IICompress, IIDecompress> {
  XAN_CLASS(TCompressionCodec, TSuperXanObjectSingleton)

 public:
  // None in a codec that has no processing objects.
  virtual IICompress* GetCompressor() const { return encoder(); }
  virtual IIDecompress* GetDecompressor() const { return decoder(); }

 protected:
  using TCodecWithProcessors::TCodecWithProcessors;
};

class TCryptageCodec : public TCodecWithProcessors<IICrypt, IIDecrypt> {
  XAN_CLASS(TCryptageCodec, TSuperXanObjectSingleton)

 public:
  IICrypt* GetCrypt() const { return encoder(); }
  IIDecrypt* GetDecrypt() const { return decoder(); }

 protected:
  using TCodecWithProcessors::TCodecWithProcessors;
};

}  // namespace xan
