// Byte-substitution encryption: the two engines (each a fixed permutation of
// the byte values, the archive's key), the copying and substituting
// processing objects, and the three encryption codecs. Nothing here can
// fail: every byte has an image and any length, empty included, is valid.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "codecs/codec.h"

namespace xan {

class TCaesarCode : public TSuperXanObjectSingleton {
  XAN_CLASS(TCaesarCode, TSuperXanObjectSingleton)
  XAN_SINGLETON(TCaesarCode)

 public:
  TCaesarCode();

  // Copies the engine's forward table into `destination`.
  virtual void GetForwardTable(std::span<uint8_t, 256> destination) const;

  // Replace every byte b by forward[b] (encode) or inverse[b] (decode), in place.
  void EncodeBuffer(std::span<uint8_t> bytes) const;
  void DecodeBuffer(std::span<uint8_t> bytes) const;
  // The same over the stream's whole content; the position does not move.
  void EncodeStream(TCustomMemoryStream& stream) const;
  void DecodeStream(TCustomMemoryStream& stream) const;

 protected:
  // An engine with its own table, a permutation of 0..255 with static
  // lifetime; the inverse is derived here.
  explicit TCaesarCode(const std::array<uint8_t, 256>& forward);

 private:
  const std::array<uint8_t, 256>& forward_;
  std::array<uint8_t, 256> inverse_;
};

// The engine of the demonstration table, which the installer encodes new archives with.
class TCaesarCode_DemoOnly : public TCaesarCode {
  XAN_CLASS(TCaesarCode_DemoOnly, TCaesarCode)
  XAN_SINGLETON(TCaesarCode_DemoOnly)

 public:
  TCaesarCode_DemoOnly();
};

// ---- Processing objects --------------------------------------------------------

// A copy at position 0; the source ends at its end.
class TNoCryptage : public TCodecProcessor<IICrypt> {
  XAN_CLASS(TNoCryptage, TSuperXanObject)

 public:
  TXanMemoryStreamPtr Process(TStream& source) override;
};

// The same copy; the expected size is ignored.
class TNoDecrypt : public TCodecProcessor<IIDecrypt> {
  XAN_CLASS(TNoDecrypt, TSuperXanObject)

 public:
  TXanMemoryStreamPtr Process(TStream& source, size_t expected_size) override;
};

// An encoded copy positioned where the source was; the source's position is kept.
class TCryptage_CaesarCode : public TCodecProcessor<IICrypt> {
  XAN_CLASS(TCryptage_CaesarCode, TSuperXanObject)

 public:
  // The engine is not owned.
  explicit TCryptage_CaesarCode(const TCaesarCode& engine) : engine_(engine) {}
  TXanMemoryStreamPtr Process(TStream& source) override;

 private:
  const TCaesarCode& engine_;
};

// A decoded copy at position 0; the source's position is kept; the
// expected size is ignored.
class TDecryptage_CaesarCode : public TCodecProcessor<IIDecrypt> {
  XAN_CLASS(TDecryptage_CaesarCode, TSuperXanObject)

 public:
  explicit TDecryptage_CaesarCode(const TCaesarCode& engine) : engine_(engine) {}
  TXanMemoryStreamPtr Process(TStream& source, size_t expected_size) override;

 private:
  const TCaesarCode& engine_;
};

// ---- Codecs --------------------------------------------------------------------

class TNoCryptageCodec : public TCryptageCodec {
  XAN_CLASS(TNoCryptageCodec, TCryptageCodec)
  XAN_SINGLETON(TNoCryptageCodec)

 public:
  TNoCryptageCodec();
};

class TCryptageCodec_CaesarCode : public TCryptageCodec {
  XAN_CLASS(TCryptageCodec_CaesarCode, TCryptageCodec)
  XAN_SINGLETON(TCryptageCodec_CaesarCode)

 public:
  // Bound to the TCaesarCode engine, created if there is none yet.
  TCryptageCodec_CaesarCode();
  // The engine the codec's processing objects use.
  TCaesarCode& GetCaesarCode() const { return engine_; }

 protected:
  // A variant bound to another engine; the variant registers itself.
  TCryptageCodec_CaesarCode(const TCodecNames& names, TCaesarCode& engine);

 private:
  TCaesarCode& engine_;
};

class TCryptageCodec_CaesarCode_DemoOnly : public TCryptageCodec_CaesarCode {
  XAN_CLASS(TCryptageCodec_CaesarCode_DemoOnly, TCryptageCodec_CaesarCode)
  XAN_SINGLETON(TCryptageCodec_CaesarCode_DemoOnly)

 public:
  // Bound to the TCaesarCode_DemoOnly engine, created if there is none yet.
  TCryptageCodec_CaesarCode_DemoOnly();
};

}  // namespace xan
