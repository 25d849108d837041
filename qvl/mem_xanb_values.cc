// Model flavours of the typed values.
#include "qvl/mem_xanb_values.h"

#include "core/new_string_list.h"
#include "persistence/object_database.h"
#include "qvl/desalloc_list.h"
#include "qvl/qvl_database_load.h"

namespace xan {

// Registers an in-memory model flavour for each typed value class and ties it to its plain class.
// DeclareModelFlavours first pairs each plain class with its memory class, then pairs each memory
// class with itself. The two D3D colour flavours write their payload through StoreColour.
// StoreColour accepts only a 24-bit or 32-bit colour property; otherwise it reports the missing
// property, using the innermost name on the database's name stack as context. The template is
// explicitly instantiated for all fourteen plain types, so RegisterWithList is emitted in this
// unit.
XAN_IMPLEMENT_CLASS(TMemXANBInteger)
XAN_IMPLEMENT_CLASS(TMemXANBExtended)
XAN_IMPLEMENT_CLASS(TMemXANBString)
XAN_IMPLEMENT_CLASS(TMemXANBBoolean)
XAN_IMPLEMENT_CLASS(TMemXANBDate)
XAN_IMPLEMENT_CLASS(TMemXANBVector)
XAN_IMPLEMENT_CLASS(TMemXANBVertex)
XAN_IMPLEMENT_CLASS(TMemXANBRGB)
XAN_IMPLEMENT_CLASS(TMemXANBRGBA)
XAN_IMPLEMENT_CLASS(TMemXANBTripleInteger)
XAN_IMPLEMENT_CLASS(TMemXANBMatrix4x4)
XAN_IMPLEMENT_CLASS(TMemBytePacket)
XAN_IMPLEMENT_CLASS(TMemXANBD3DRGB)
XAN_IMPLEMENT_CLASS(TMemXANBD3DRGBA)

namespace {

// The colour through the hand-declared property of the name (a 24-bit or
// 32-bit colour); the property-not-found message without one.
bool StoreColour(TSuperXanObject& object, std::string_view property_name, uint32_t colour) {
  // A null lookup and a property of any other kind both fall through to the error report below.
  const TXanPropInfo* property = XanorPropertyByName(object, property_name);
  if (property != nullptr &&
      (property->kind() == TXanorKind::kColor32 || property->kind() == TXanorKind::kColor24)) {
    property->Set<uint32_t>(object, colour);
    return true;
  }
  std::string context;
  // The context stays empty when no database instance exists or its name stack is empty. Otherwise
  // it is the last entry at index Count()-1, for example entry 2 of a three-name stack.
  if (const TQVLDatabase* database = TQVLDatabase::Instance();
      database != nullptr && !database->NameStack().IsEmpty()) {
    context = database->NameStack().Get(database->NameStack().Count() - 1);
  }
  // After the report the caller gets false and the property is not written.
  ShowPropertyNotFound(property_name, context, object);
  return false;
}

}  // namespace

// Every flavour registers the object with the current list in the same way, whatever its plain
// type.
template <class TPlain>
void TMemXANBValue<TPlain>::RegisterWithList(TSuperXanObject* object) {
  RegisterWithCurrentList(object);
}

// These explicit instantiations emit the template members here, so other units can link to them
// without seeing the template body.
template class TMemXANBValue<TXANBInteger>;
template class TMemXANBValue<TXANBExtended>;
template class TMemXANBValue<TXANBString>;
template class TMemXANBValue<TXANBBoolean>;
template class TMemXANBValue<TXANBDate>;
template class TMemXANBValue<TXANBVector>;
template class TMemXANBValue<TXANBVertex>;
template class TMemXANBValue<TXANBRGB>;
template class TMemXANBValue<TXANBRGBA>;
template class TMemXANBValue<TXANBTripleInteger>;
template class TMemXANBValue<TXANBMatrix4x4>;
template class TMemXANBValue<TXANBBytePacket>;
template class TMemXANBValue<TXAND3DColorNoAlpha>;
template class TMemXANBValue<TXAND3DColor>;

bool TMemXANBD3DRGB::WriteToProperty(TSuperXanObject& object, std::string_view property_name) const {
  // Both D3D flavours share the same check, so each of them accepts either a 24-bit or a 32-bit
  // colour property.
  return StoreColour(object, property_name, Payload());
}

bool TMemXANBD3DRGBA::WriteToProperty(TSuperXanObject& object, std::string_view property_name) const {
  return StoreColour(object, property_name, Payload());
}

void DeclareModelFlavours() {
  DeclareModelFlavour(TXANBInteger::StaticClass(), TMemXANBInteger::StaticClass());
  DeclareModelFlavour(TXANBExtended::StaticClass(), TMemXANBExtended::StaticClass());
  DeclareModelFlavour(TXANBString::StaticClass(), TMemXANBString::StaticClass());
  DeclareModelFlavour(TXANBBoolean::StaticClass(), TMemXANBBoolean::StaticClass());
  DeclareModelFlavour(TXANBDate::StaticClass(), TMemXANBDate::StaticClass());
  DeclareModelFlavour(TXANBVector::StaticClass(), TMemXANBVector::StaticClass());
  DeclareModelFlavour(TXANBVertex::StaticClass(), TMemXANBVertex::StaticClass());
  DeclareModelFlavour(TXANBRGB::StaticClass(), TMemXANBRGB::StaticClass());
  DeclareModelFlavour(TXANBRGBA::StaticClass(), TMemXANBRGBA::StaticClass());
  DeclareModelFlavour(TXANBTripleInteger::StaticClass(), TMemXANBTripleInteger::StaticClass());
  DeclareModelFlavour(TXANBMatrix4x4::StaticClass(), TMemXANBMatrix4x4::StaticClass());
  DeclareModelFlavour(TXANBBytePacket::StaticClass(), TMemBytePacket::StaticClass());
  // The two D3D colour flavours are the only ones in this file that override WriteToProperty.
  DeclareModelFlavour(TXAND3DColorNoAlpha::StaticClass(), TMemXANBD3DRGB::StaticClass());
  DeclareModelFlavour(TXAND3DColor::StaticClass(), TMemXANBD3DRGBA::StaticClass());
  // The model flavours copy as themselves.
  for (const TXanClass* model :
       {&TMemXANBInteger::StaticClass(), &TMemXANBExtended::StaticClass(), &TMemXANBString::StaticClass(),
        &TMemXANBBoolean::StaticClass(), &TMemXANBDate::StaticClass(), &TMemXANBVector::StaticClass(),
        &TMemXANBVertex::StaticClass(), &TMemXANBRGB::StaticClass(), &TMemXANBRGBA::StaticClass(),
        &TMemXANBTripleInteger::StaticClass(), &TMemXANBMatrix4x4::StaticClass(),
        &TMemBytePacket::StaticClass(), &TMemXANBD3DRGB::StaticClass(), &TMemXANBD3DRGBA::StaticClass()}) {
    DeclareModelFlavour(*model, *model);
  }
}

}  // namespace xan
