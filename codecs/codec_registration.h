// How codecs reach the object database, which sits above them: each codec
// hands its database name and itself to one registrar that start-up
// installs. Codecs built before that wait in a pending list, handed over
// in order when the registrar arrives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xan {

class TSuperXanObject;

using CodecRegistrar = void (*)(std::string_view full_name, TSuperXanObject* object);

// Installs the registrar (null uninstalls it) and hands it every pending
// registration, oldest first.
void SetCodecRegistrar(CodecRegistrar registrar);

// Registers now, or keeps the registration until a registrar is installed.
void RegisterCodec(std::string_view full_name, TSuperXanObject* object);

// Drops a pending registration of an object that goes away first.
void ForgetPendingCodec(const TSuperXanObject* object);

struct TPendingCodec {
  std::string full_name;
  TSuperXanObject* object;
};
const std::vector<TPendingCodec>& PendingCodecs();

}  // namespace xan
