// Small framework objects for the container tests: they count how often
// their content is destroyed and clone themselves without the reflection.
#pragma once

#include "core/collector.h"
#include "core/xan_object.h"

namespace xan::testing {

class TTestItem : public TSuperXanObject {
  XAN_CLASS(TTestItem, TSuperXanObject)

 public:
  TTestItem() = default;
  explicit TTestItem(int value) : value_(value) {}

  int value() const { return value_; }
  void DestroyContent() override {
    ++destroyed_;
    TSuperXanObject::DestroyContent();
  }
  TSuperXanObject* Clone(const TXanClass* /*cls*/ = nullptr) const override {
    return new TTestItem(value_ + kCloneMark);
  }

  static constexpr int kCloneMark = 1000;
  // DestroyContent calls since the last Reset.
  static int destroyed() { return destroyed_; }
  static void ResetCounters() { destroyed_ = 0; }

 private:
  int value_ = 0;
  static inline int destroyed_ = 0;
};

inline XAN_IMPLEMENT_CLASS(TTestItem)

    class TTestKillable : public TKillableSuperXanObject {
  XAN_CLASS(TTestKillable, TKillableSuperXanObject)

 public:
  void OnKill() override { ++killed_; }
  static int killed() { return killed_; }
  static void ResetCounters() { killed_ = 0; }

 private:
  static inline int killed_ = 0;
};

inline XAN_IMPLEMENT_CLASS(TTestKillable)

}  // namespace xan::testing
