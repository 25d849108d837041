// The framework start-up: every singleton in its fixed order and every
// class a stored object graph may hold registered by name, so that archives
// open and data loads. Classes are registered with RegisterClass and
// RegisterClasses (persistence/class_registry.h).
#pragma once

namespace xan {

class TXanDico;

// Runs the start-up once per process; later calls return at once. Every
// step creates only what is still missing, so services a tool started
// early are kept.
void StartFramework();
bool FrameworkStarted();

// The process-wide string dictionary start-up creates (null before).
TXanDico* FrameworkStringDictionary();

}  // namespace xan
