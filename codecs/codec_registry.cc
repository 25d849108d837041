// The registries' codec lists, in the order lookups walk them.
#include "codecs/codec_registry.h"

#include "codecs/caesar_code.h"
#include "codecs/lzo.h"
#include "codecs/serialization_codec.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TQVLDatabaseCodec_Initialisation)
XAN_IMPLEMENT_CLASS(TCompressionCodec_Initialisation)
XAN_IMPLEMENT_CLASS(TCryptageCodec_Initialisation)

TQVLDatabaseCodec_Initialisation::TQVLDatabaseCodec_Initialisation() {
  // This order is the list order, and FindByIdentifier returns the first codec with a matching
  // identifier.
  Create<TQVLDatabaseCodec_QVLText>();
  Create<TQVLDatabaseCodec_QVLBin_NonOptim>();
  Create<TQVLDatabaseCodec_QVLBin_Reseau>();
}

TCompressionCodec_Initialisation::TCompressionCodec_Initialisation() {
  Create<TNoCompressionCodec>();
  Create<TCompressionCodec_LZO>();
}

TCryptageCodec_Initialisation::TCryptageCodec_Initialisation() {
  // The demo-table codec comes before the plain Caesar codec. Each Create reuses a codec made
  // earlier instead of building and publishing it again.
  Create<TCryptageCodec_CaesarCode_DemoOnly>();
  Create<TCryptageCodec_CaesarCode>();
  Create<TNoCryptageCodec>();
}

}  // namespace xan
