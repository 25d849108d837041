// The three codec registries, one per family: singletons that create their
// codecs in a fixed order, own them, and map an identifier read from an
// archive header back to the codec.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "codecs/codec.h"

namespace xan {

// A registry's ordered list of owned codec singletons.
template <class Codec>
class TCodecRegistry : public TSuperXanObjectSingleton {
 public:
  // The first codec in list order whose identifier is `identifier`, or null.
  Codec* FindByIdentifier(int32_t identifier) const {
    for (Codec* codec : codecs_) {
      if (codec->GetIdentifier() == identifier) return codec;
    }
    return nullptr;
  }
  const std::vector<Codec*>& codecs() const { return codecs_; }

  // Gives every codec up, the list emptied first.
  void DestroyContent() override {
    std::vector<Codec*> codecs = std::move(codecs_);
    codecs_.clear();
    for (Codec* codec : codecs) ::xan::FreeObject(codec);
    TSuperXanObjectSingleton::DestroyContent();
  }

 protected:
  // Appends the codec, created unless it already exists, so that a codec
  // made early is not made (and published) twice.
  template <class Concrete>
  void Create() {
    codecs_.push_back(EnsureSingleton<Concrete>());
  }

 private:
  std::vector<Codec*> codecs_;
};

// TQVLDatabaseCodec_QVLText, TQVLDatabaseCodec_QVLBin_NonOptim, TQVLDatabaseCodec_QVLBin_Reseau.
class TQVLDatabaseCodec_Initialisation : public TCodecRegistry<TQVLDatabaseCodec> {
  XAN_CLASS(TQVLDatabaseCodec_Initialisation, TSuperXanObjectSingleton)
  XAN_SINGLETON(TQVLDatabaseCodec_Initialisation)

 public:
  TQVLDatabaseCodec_Initialisation();
};

// TNoCompressionCodec, TCompressionCodec_LZO.
class TCompressionCodec_Initialisation : public TCodecRegistry<TCompressionCodec> {
  XAN_CLASS(TCompressionCodec_Initialisation, TSuperXanObjectSingleton)
  XAN_SINGLETON(TCompressionCodec_Initialisation)

 public:
  TCompressionCodec_Initialisation();
};

// TCryptageCodec_CaesarCode_DemoOnly, TCryptageCodec_CaesarCode, TNoCryptageCodec.
class TCryptageCodec_Initialisation : public TCodecRegistry<TCryptageCodec> {
  XAN_CLASS(TCryptageCodec_Initialisation, TSuperXanObjectSingleton)
  XAN_SINGLETON(TCryptageCodec_Initialisation)

 public:
  TCryptageCodec_Initialisation();
};

}  // namespace xan
