// Enciphering a memory stream's whole content under a pass phrase, as the
// framework's memory streams do for archive headers and enciphered entries.
#pragma once

#include <string_view>

namespace xan {

class TCustomMemoryStream;

// Replaces the content of `stream` by its Blowfish cmCTS encipherment (or
// decipherment) under a cipher freshly keyed from `pass_phrase`
// (Windows-1252 bytes). The length is kept; the position ends after the
// last byte written, whatever it was before.
void CodeWithPassPhrase(TCustomMemoryStream& stream, std::string_view pass_phrase, bool encipher);

// Makes the memory streams' EncipherWithPassPhrase and
// DecipherWithPassPhrase use this cipher (start-up calls it).
void InstallPassPhraseCipher();

}  // namespace xan
