// Pass-phrase coding of a whole memory stream.
#include "crypto/pass_phrase_cipher.h"

#include "core/memory_stream.h"
#include "core/stream.h"
#include "crypto/cipher_blowfish.h"

namespace xan {

void CodeWithPassPhrase(TCustomMemoryStream& stream, std::string_view pass_phrase, bool encipher) {
  TCipher_Blowfish cipher(pass_phrase);
  // The copy is the source, so the stream can be written from its start.
  TMemoryStream copy;
  copy.WriteBuffer(stream.Memory(), stream.Size());
  stream.SetPosition(0);
  if (encipher) {
    cipher.EncodeStream(copy, stream, -1);
  } else {
    cipher.DecodeStream(copy, stream, -1);
  }
}

void InstallPassPhraseCipher() { SetPassPhraseCoder(&CodeWithPassPhrase); }

}  // namespace xan
