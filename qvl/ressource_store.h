// The resource store that carries the parser's tables inside the program:
// a data form TMD_QVL whose one child, RessourceStore, holds a collection of
// packed items, each a named file compressed with LZO1X. The form travels
// as a module resource named "TMD_QVL" written in the binary object format
// (non-optimised variant): one anonymous TMD_QVL record whose
// RessourceStore property is written in full, its Items an object list of
// TPackedItem records.
//
// TPackedItem's published properties, in stream order: FullFileName (the
// path that was packed, informative), Size (unpacked size), Name (unique in
// the store, compared without regard to case), ResData, SizeCompressed.
// ResData is a string property whose bytes are the payload: u32 unpacked
// size, u32 packed size, then the packed bytes (one LZO1X stream), all
// little-endian. Reading checks the two sizes against the payload and
// decompresses into the item's stream; writing compresses the stream and
// records the packed size in SizeCompressed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/memory_stream.h"
#include "core/new_list.h"
#include "core/xan_object.h"
#include "platform/errors.h"

namespace xan {

// A missing resource or a duplicate name.
class ERessourceStoreError : public ECallerError {
 public:
  explicit ERessourceStoreError(const std::string& message) : ECallerError(message) {}
};

class TRessourceStore;

class TPackedItem : public TSuperXanObject {
  XAN_CLASS(TPackedItem, TSuperXanObject)
  XAN_PUBLISHED(TPackedItem) {
    return {XanProp<&TPackedItem::full_file_name_>("FullFileName"),
            XanProp<&TPackedItem::GetSize, &TPackedItem::SetSize>("Size"),
            XanProp<&TPackedItem::GetName, &TPackedItem::SetName>("Name"),
            XanProp<&TPackedItem::GetResData, &TPackedItem::SetResData>("ResData"),
            XanProp<&TPackedItem::size_compressed_>("SizeCompressed")};
  }

 public:
  // Items larger than this are refused as corrupt on reading.
  static constexpr uint32_t kMaxUnpackedSize = 64u << 20;

  TPackedItem();

  // The unpacked bytes.
  TXanMemoryStream& Stream() const { return *stream_; }
  void SetBytes(std::span<const uint8_t> bytes);

  int32_t GetSize() const { return static_cast<int32_t>(stream_->Size()); }
  void SetSize(int32_t size) { declared_size_ = size; }
  const std::string& GetName() const { return name_; }
  // ERessourceStoreError when another item of the same store has the name.
  void SetName(std::string name);
  // The payload (compresses the stream) and its reading (ECorruptData).
  std::string GetResData() const;
  void SetResData(std::string payload);
  int32_t SizeCompressed() const { return size_compressed_; }
  const std::string& FullFileName() const { return full_file_name_; }
  void SetFullFileName(std::string name) { full_file_name_ = std::move(name); }

  void SetStore(TRessourceStore* store) { store_ = store; }
  void DestroyContent() override;

 private:
  std::string full_file_name_;
  int32_t declared_size_ = 0;
  std::string name_;
  mutable int32_t size_compressed_ = 0;
  TXanMemoryStreamPtr stream_;
  TRessourceStore* store_ = nullptr;  // not owned
};

class TRessourceStore : public TSuperXanObject {
  XAN_CLASS(TRessourceStore, TSuperXanObject)
  XAN_PUBLISHED(TRessourceStore) {
    return {XanProp<&TRessourceStore::GetItems, &TRessourceStore::SetItems>("Items"),
            XanProp<&TRessourceStore::GetSize, &TRessourceStore::SetSize>("Size")};
  }

 public:
  TRessourceStore();

  TNewList* GetItems() const { return items_; }
  // Takes the list (and its items) over; each item learns its store.
  void SetItems(TNewList* items);
  // The sum of the items' unpacked sizes; setting it does nothing.
  int32_t GetSize() const;
  void SetSize(int32_t) {}

  int ItemCount() const { return items_->Count(); }
  TPackedItem* Item(int index) const { return static_cast<TPackedItem*>(items_->Object(index)); }
  // Null when absent (names compared without regard to case).
  TPackedItem* Find(std::string_view name) const;
  // ERessourceStoreError "Ressource "NAME" non trouvée" when absent.
  TPackedItem& ItemByName(std::string_view name) const;
  // A new item holding `bytes` (ERessourceStoreError on a duplicate name).
  TPackedItem& Add(std::string_view name, std::span<const uint8_t> bytes,
                   std::string_view full_file_name = {});

  void DestroyContent() override;

 private:
  TNewList* items_;
};

// The data form; its one child is the store.
class TMD_QVL : public TSuperXanObject {
  XAN_CLASS(TMD_QVL, TSuperXanObject)
  XAN_PUBLISHED(TMD_QVL) {
    return {XanProp<&TMD_QVL::GetRessourceStore, &TMD_QVL::SetRessourceStore>("RessourceStore")};
  }

 public:
  static constexpr const char* kResourceName = "TMD_QVL";

  TMD_QVL();
  TRessourceStore* GetRessourceStore() const { return store_; }
  void SetRessourceStore(TRessourceStore* store);
  void DestroyContent() override;

 private:
  TRessourceStore* store_;
};

// Registers the three classes by name (the reader creates them so); runs
// once, later calls do nothing.
void RegisterRessourceStoreClasses();
// The form in the binary object format.
TXanMemoryStreamPtr WriteRessourceForm(TMD_QVL& form);
// A form read from the binary object format; every object the read created
// is appended to `loaded`, which owns them (give them up in order).
// ECorruptData when the bytes are not a form.
TMD_QVL* ReadRessourceForm(std::span<const uint8_t> bytes, TNewList& loaded);

}  // namespace xan
