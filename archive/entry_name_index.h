// The archive table's index from compressed entry names to entries: open
// addressing with linear probing over (hash, entry) slots kept at most half
// full. A lookup reads one slot, and an entry's name only where the hashes
// agree, so tables of 100,000 entries cost a cache miss or two per name,
// and adding an entry allocates nothing. The key of a slot is the entry's
// own FileNameCompressed(), which must not change while the entry is in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace xan {

template <class Entry>
class TEntryNameIndex {
 public:
  void Clear() {
    slots_.clear();
    count_ = 0;
  }
  // Room for `count` entries without growing.
  void Reserve(size_t count) {
    size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    if (capacity > slots_.size()) Rehash(capacity);
  }
  size_t size() const { return count_; }

  Entry* Find(std::string_view name) const {
    if (slots_.empty()) return nullptr;
    return slots_[SlotOf(HashOf(name), name)].entry;
  }
  // Maps the entry's name to it; an entry that had the name loses it.
  void Assign(Entry* entry) { Put(entry, true); }
  // Maps the entry's name to it unless another entry has the name: false then.
  bool Insert(Entry* entry) { return Put(entry, false); }
  // Forgets the entry's name if it maps to this very entry.
  void Erase(const Entry* entry) {
    if (slots_.empty()) return;
    const std::string_view name = entry->FileNameCompressed();
    size_t at = SlotOf(HashOf(name), name);
    if (slots_[at].entry != entry) return;
    // Backward shift: later slots of the same run move up, so no lookup
    // ever stops at the hole before reaching them.
    const size_t mask = slots_.size() - 1;
    for (size_t next = (at + 1) & mask; slots_[next].entry != nullptr; next = (next + 1) & mask) {
      const size_t home = slots_[next].hash & mask;
      const bool stays = at <= next ? (at < home && home <= next) : (at < home || home <= next);
      if (!stays) {
        slots_[at] = slots_[next];
        at = next;
      }
    }
    slots_[at] = TSlot{};
    --count_;
  }

 private:
  struct TSlot {
    uint64_t hash = 0;
    Entry* entry = nullptr;  // null: an empty slot
  };

  static uint64_t HashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

  // The slot holding `name`, or the empty slot where it would go.
  size_t SlotOf(uint64_t hash, std::string_view name) const {
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      const TSlot& slot = slots_[at];
      if (slot.entry == nullptr || (slot.hash == hash && slot.entry->FileNameCompressed() == name)) return at;
    }
  }

  bool Put(Entry* entry, bool replace) {
    if ((count_ + 1) * 2 > slots_.size()) Rehash(slots_.empty() ? 16 : slots_.size() * 2);
    const std::string_view name = entry->FileNameCompressed();
    const uint64_t hash = HashOf(name);
    TSlot& slot = slots_[SlotOf(hash, name)];
    if (slot.entry != nullptr) {
      if (replace) slot.entry = entry;
      return replace;
    }
    slot = TSlot{hash, entry};
    ++count_;
    return true;
  }

  void Rehash(size_t capacity) {
    std::vector<TSlot> old = std::move(slots_);
    slots_.assign(capacity, TSlot{});
    const size_t mask = capacity - 1;
    for (const TSlot& slot : old) {
      if (slot.entry == nullptr) continue;
      size_t at = slot.hash & mask;
      while (slots_[at].entry != nullptr) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }

  std::vector<TSlot> slots_;  // a power of two long
  size_t count_ = 0;
};

}  // namespace xan
