// The model flavours of the typed values: what the parser makes for the
// values it reads. Each is its plain value class plus the link back to the
// syntax node that would produce it, and each registers with the current
// deallocation list when it is made.
#pragma once

#include "persistence/xanb_values.h"

namespace xan {

// The syntax node that stands for a model value (qvl_nodes.cc).
TSuperXanObjectFlaged* MakeValueNode(const TXANBBase& value);

// Registers with the current deallocation list on creation.
template <class TPlain>
class TMemXANBValue : public TPlain {
 public:
  template <class... Args>
  explicit TMemXANBValue(Args&&... args) : TPlain(std::forward<Args>(args)...) {
    RegisterWithList(this);
  }
  TSuperXanObjectFlaged* MakeNode() const override { return MakeValueNode(*this); }

 private:
  static void RegisterWithList(TSuperXanObject* object);
};

class TMemXANBInteger : public TMemXANBValue<TXANBInteger> {
  XAN_CLASS(TMemXANBInteger, TXANBInteger)
 public:
  using TMemXANBValue::TMemXANBValue;
};

class TMemXANBExtended : public TMemXANBValue<TXANBExtended> {
  XAN_CLASS(TMemXANBExtended, TXANBExtended)
 public:
  using TMemXANBValue::TMemXANBValue;
};

class TMemXANBString : public TMemXANBValue<TXANBString> {
  XAN_CLASS(TMemXANBString, TXANBString)
 public:
  using TMemXANBValue::TMemXANBValue;
};

class TMemXANBBoolean : public TMemXANBValue<TXANBBoolean> {
  XAN_CLASS(TMemXANBBoolean, TXANBBoolean)
 public:
  using TMemXANBValue::TMemXANBValue;
};

class TMemXANBDate : public TMemXANBValue<TXANBDate> {
  XAN_CLASS(TMemXANBDate, TXANBDate)
 public:
  using TMemXANBValue::TMemXANBValue;
};

class TMemXANBVector : public TMemXANBValue<TXANBVector> {
  XAN_CLASS(TMemXANBVector, TXANBVector)
 public:
  using TMemXANBValue::TMemXANBValue;
};

class TMemXANBVertex : public TMemXANBValue<TXANBVertex> {
  XAN_CLASS(TMemXANBVertex, TXANBVertex)
 public:
  using TMemXANBValue::TMemXANBValue;
};

class TMemXANBRGB : public TMemXANBValue<TXANBRGB> {
  XAN_CLASS(TMemXANBRGB, TXANBRGB)
 public:
  using TMemXANBValue::TMemXANBValue;
};

class TMemXANBRGBA : public TMemXANBValue<TXANBRGBA> {
  XAN_CLASS(TMemXANBRGBA, TXANBRGBA)
 public:
  using TMemXANBValue::TMemXANBValue;
};

class TMemXANBTripleInteger : public TMemXANBValue<TXANBTripleInteger> {
  XAN_CLASS(TMemXANBTripleInteger, TXANBTripleInteger)
 public:
  using TMemXANBValue::TMemXANBValue;
};

class TMemXANBMatrix4x4 : public TMemXANBValue<TXANBMatrix4x4> {
  XAN_CLASS(TMemXANBMatrix4x4, TXANBMatrix4x4)
 public:
  using TMemXANBValue::TMemXANBValue;
};

class TMemBytePacket : public TMemXANBValue<TXANBBytePacket> {
  XAN_CLASS(TMemBytePacket, TXANBBytePacket)
 public:
  using TMemXANBValue::TMemXANBValue;
};

// The D3D colours store their colour through the live object's
// hand-declared property of the name; without one, the property-not-found
// message.
class TMemXANBD3DRGB : public TMemXANBValue<TXAND3DColorNoAlpha> {
  XAN_CLASS(TMemXANBD3DRGB, TXAND3DColorNoAlpha)
 public:
  using TMemXANBValue::TMemXANBValue;
  bool WriteToProperty(TSuperXanObject& object, std::string_view property_name) const override;
};

class TMemXANBD3DRGBA : public TMemXANBValue<TXAND3DColor> {
  XAN_CLASS(TMemXANBD3DRGBA, TXAND3DColor)
 public:
  using TMemXANBValue::TMemXANBValue;
  bool WriteToProperty(TSuperXanObject& object, std::string_view property_name) const override;
};

// Declares each model flavour as such (ToModelValue then makes them).
void DeclareModelFlavours();

}  // namespace xan
