// The pending list and the installed registrar.
#include "codecs/codec_registration.h"

#include <utility>

namespace xan {
namespace {

CodecRegistrar g_registrar = nullptr;

// A function-local static is built on first use, so codecs that register during static
// initialisation, before start-up installs a registrar, still find a list.
std::vector<TPendingCodec>& Pending() {
  static std::vector<TPendingCodec> pending;
  return pending;
}

}  // namespace

void SetCodecRegistrar(CodecRegistrar registrar) {
  g_registrar = registrar;
  if (registrar == nullptr) return;
  // Taken out first: the registrar may itself build codecs.
  std::vector<TPendingCodec> waiting = std::move(Pending());
  // A moved-from vector is left valid but unspecified, so clearing it guarantees an empty list for
  // any codecs the registrar builds while the loop runs.
  Pending().clear();
  // Handed over in push order, oldest first.
  for (const TPendingCodec& codec : waiting) registrar(codec.full_name, codec.object);
}

void RegisterCodec(std::string_view full_name, TSuperXanObject* object) {
  if (g_registrar != nullptr) {
    g_registrar(full_name, object);
  } else {
    Pending().push_back({std::string(full_name), object});
  }
}

void ForgetPendingCodec(const TSuperXanObject* object) {
  // Removes every pending entry for that object.
  std::erase_if(Pending(), [object](const TPendingCodec& codec) { return codec.object == object; });
}

const std::vector<TPendingCodec>& PendingCodecs() { return Pending(); }

}  // namespace xan
