// Framework singletons and classes that the start-up creates or registers
// by name and that hold no data of their own: they exist so that every
// singleton global is set and the class registry (whose order numbers the
// classes of the network binary format) is complete.
#pragma once

#include "core/new_list.h"
#include "core/singleton.h"

namespace xan {

// Keeps framework configuration strings enciphered; none is read here.
class TStaticStringCrypter : public TSuperXanObjectSingleton {
  XAN_CLASS(TStaticStringCrypter, TSuperXanObjectSingleton)
  XAN_SINGLETON(TStaticStringCrypter)
};

class TGCForIIEntierForAlgorithme : public TSuperXanObjectSingleton {
  XAN_CLASS(TGCForIIEntierForAlgorithme, TSuperXanObjectSingleton)
  XAN_SINGLETON(TGCForIIEntierForAlgorithme)
};

// The save filter; start-up turns its first switch on.
class TQVLSaveFilter : public TSuperXanObjectSingleton {
  XAN_CLASS(TQVLSaveFilter, TSuperXanObjectSingleton)
  XAN_SINGLETON(TQVLSaveFilter)

 public:
  bool FirstSwitch() const { return first_switch_; }
  void SetFirstSwitch(bool on) { first_switch_ = on; }

 private:
  bool first_switch_ = false;
};

class TTablePuissance2 : public TSuperXanObjectSingleton {
  XAN_CLASS(TTablePuissance2, TSuperXanObjectSingleton)
  XAN_SINGLETON(TTablePuissance2)
};

class TIntegerToNbBitsTable : public TSuperXanObjectSingleton {
  XAN_CLASS(TIntegerToNbBitsTable, TSuperXanObjectSingleton)
  XAN_SINGLETON(TIntegerToNbBitsTable)
};

class TStringNibbleEncoding_NativeIdentifier : public TSuperXanObjectSingleton {
  XAN_CLASS(TStringNibbleEncoding_NativeIdentifier, TSuperXanObjectSingleton)
  XAN_SINGLETON(TStringNibbleEncoding_NativeIdentifier)
};

class TDataCfgReader : public TSuperXanObjectSingleton {
  XAN_CLASS(TDataCfgReader, TSuperXanObjectSingleton)
  XAN_SINGLETON(TDataCfgReader)
};

class TXanRegedit : public TSuperXanObjectSingleton {
  XAN_CLASS(TXanRegedit, TSuperXanObjectSingleton)
  XAN_SINGLETON(TXanRegedit)
};

// Profiling records, registered so that stored graphs naming them load.
class TProfileAnalysor : public TSuperXanObject {
  XAN_CLASS(TProfileAnalysor, TSuperXanObject)
};

class TAuditProfileMauvais : public TSuperXanObject {
  XAN_CLASS(TAuditProfileMauvais, TSuperXanObject)
};

// A command line given as data, a load described as data, a template
// instance and a list kind of the text language: registered so that
// stored graphs naming them load.
class TXanLigneCommandeQVL : public TSuperXanObject {
  XAN_CLASS(TXanLigneCommandeQVL, TSuperXanObject)
};

class TQVLLoad : public TSuperXanObject {
  XAN_CLASS(TQVLLoad, TSuperXanObject)
};

class TTemplateInstance : public TSuperXanObject {
  XAN_CLASS(TTemplateInstance, TSuperXanObject)
};

class TNewListForQVL : public TNewList {
  XAN_CLASS(TNewListForQVL, TNewList)

 public:
  using TNewList::TNewList;
};

}  // namespace xan
