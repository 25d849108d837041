// Starts the text language's side of the framework: the model flavours of
// the typed values, the constant, template and semantic-group tables, and
// the text loader. (The model's classes are registered by name with the
// framework's other classes, in the start-up order.)
#pragma once

namespace xan {

// Idempotent.
void StartQVLLanguage();

}  // namespace xan
