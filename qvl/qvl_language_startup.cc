// The text language's classes and singletons.
#include "qvl/qvl_language_startup.h"

#include "persistence/class_registry.h"
#include "persistence/qvl_dynamic.h"
#include "qvl/mem_qvl.h"
#include "qvl/mem_xanb_values.h"
#include "qvl/qvl_common_table.h"
#include "qvl/qvl_database_load.h"

namespace xan {

void StartQVLLanguage() {
  static bool started = false;
  if (started) return;
  started = true;
  DeclareModelFlavours();
  EnsureSingleton<TQVLConstTable>();
  EnsureSingleton<TQVLTemplateTable>();
  EnsureSingleton<TQVLGroupeSemantiqueTable>();
  EnsureSingleton<TQVLDatabase_Load>();
  RegisterClasses({&TXanQVLDynamic::StaticClass(), &TXanQVLDynamicInteger::StaticClass(),
                   &TXanQVLDynamicString::StaticClass(), &TXanQVLDynamicExtended::StaticClass(),
                   &TXanQVLDynamicObject::StaticClass()});
  RegisterClasses({
      &TMemQVLTemplate::StaticClass(),
      &TMemQVLObjectContent::StaticClass(),
      &TMemQVLElement::StaticClass(),
      &TMemQVLName::StaticClass(),
      &TMemXANBInteger::StaticClass(),
      &TMemXANBExtended::StaticClass(),
      &TMemAnyList::StaticClass(),
      &TMemQVLObject::StaticClass(),
      &TMemXANBBoolean::StaticClass(),
      &TMemXANBString::StaticClass(),
      &TMemXANBDate::StaticClass(),
      &TMemQVLBinaryOperation::StaticClass(),
      &TMemQVLObjectWithTemplate::StaticClass(),
      &TMemQVLNil::StaticClass(),
      &TMemQVLTemplateWithTemplate::StaticClass(),
      &TMemStringList::StaticClass(),
      &TMemIntegerList::StaticClass(),
      &TMemSingleList::StaticClass(),
      &TGroupeSemantique::StaticClass(),
      &TMemQVLObjectWithPrototype::StaticClass(),
      &TMemQVLTemplateWithPrototype::StaticClass(),
      &TMemXANBVector::StaticClass(),
      &TMemXANBRGB::StaticClass(),
      &TMemXANBRGBA::StaticClass(),
      &TMemXANBD3DRGB::StaticClass(),
      &TMemXANBD3DRGBA::StaticClass(),
      &TMemXANBVertex::StaticClass(),
      &TMemXANBTripleInteger::StaticClass(),
      &TMemBytePacket::StaticClass(),
      &TMemQVLDoublet::StaticClass(),
      &TMemDoubletList::StaticClass(),
  });
}

}  // namespace xan
