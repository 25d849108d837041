// Class references of the named-only singletons and classes.
#include "startup/named_singletons.h"

namespace xan {

// Gives each class declared in named_singletons.h its class implementation, in the header's order.
// The start-up table refers to these classes: some are created as singletons by its steps, and the
// others are registered through its class lists.
XAN_IMPLEMENT_CLASS(TStaticStringCrypter)
XAN_IMPLEMENT_CLASS(TGCForIIEntierForAlgorithme)
XAN_IMPLEMENT_CLASS(TQVLSaveFilter)
XAN_IMPLEMENT_CLASS(TTablePuissance2)
XAN_IMPLEMENT_CLASS(TIntegerToNbBitsTable)
XAN_IMPLEMENT_CLASS(TStringNibbleEncoding_NativeIdentifier)
XAN_IMPLEMENT_CLASS(TDataCfgReader)
XAN_IMPLEMENT_CLASS(TXanRegedit)
XAN_IMPLEMENT_CLASS(TProfileAnalysor)
XAN_IMPLEMENT_CLASS(TAuditProfileMauvais)
XAN_IMPLEMENT_CLASS(TXanLigneCommandeQVL)
XAN_IMPLEMENT_CLASS(TQVLLoad)
XAN_IMPLEMENT_CLASS(TTemplateInstance)
XAN_IMPLEMENT_CLASS(TNewListForQVL)

}  // namespace xan
