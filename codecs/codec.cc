// Codec bases: names, publication in the object database, the copying step.
#include "codecs/codec.h"

#include "codecs/codec_registration.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TQVLDatabaseCodec)
XAN_IMPLEMENT_CLASS(TCompressionCodec)
XAN_IMPLEMENT_CLASS(TCryptageCodec)

TXanMemoryStreamPtr CopyWholeSource(TStream& source) {
  TXanMemoryStreamPtr copy(TXanMemoryStream::CreateCopy(source));
  source.Seek(0, TSeekOrigin::soEnd);
  return copy;
}

void TCodecBase::RegisterInDatabase() { RegisterCodec(names_.database_name, this); }

void TCodecBase::DestroyContent() {
  ForgetPendingCodec(this);
  TSuperXanObjectSingleton::DestroyContent();
}

}  // namespace xan
