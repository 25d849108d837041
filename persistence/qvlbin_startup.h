// Starting the binary object format: its writers and readers, the network
// numbering that follows class registration, the string list's content
// property, and the two serialisation codecs' format objects and signature.
#pragma once

namespace xan {

// Creates the format's singletons, installs the loaders and savers of
// codecs 2 and 3 and the class-names source of the network signature, and
// numbers every class registered so far and from now on. Runs once; later
// calls do nothing.
void StartBinaryFormat();

}  // namespace xan
