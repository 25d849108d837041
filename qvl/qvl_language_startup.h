// Starts the text language's side of the framework: the model flavours of
// the typed values, the classes of the in-memory model registered by name
// (a stored template holds them), the tables and the loader.
#pragma once

namespace xan {

// Idempotent.
void StartQVLLanguage();

}  // namespace xan
