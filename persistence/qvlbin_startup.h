// Installing the binary object format in a started framework: its readers
// and writers serve the two binary serialisation codecs, the network
// numbering follows class registration, and the string list's content
// property is declared.
#pragma once

namespace xan {

// Makes the non-optimised and network readers and writers the loaders and
// savers of codecs 2 and 3, gives the network signature the class
// registry's names, and numbers every class registered so far and from now
// on. The framework start-up calls it after creating the readers and
// writers; a tool below the start-up that only reads and writes binary
// streams may call it itself. A second call changes nothing.
void InstallBinaryFormat();

}  // namespace xan
