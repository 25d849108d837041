// The binary object reader: round trips of a graph using every tag in both
// variants, the forms only other writers produce, references resolved once
// every object exists, after-load hooks, and malformed streams refused
// with nothing left behind, down to every truncation and bit flip.
#include "persistence/qvlbin_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/debug_hook.h"
#include "persistence/property_values.h"
#include "tests/persistence/qvlbin_test_support.h"

namespace xan::qvlbin_test {
namespace {

using namespace qvlbin;

// Builds a network stream by hand with the process's numbering.
class TNetworkBytes {
 public:
  // Starts with kHeaderSize zero bytes so that the first tag lands just after the header. Bytes()
  // writes the real header words over these zeros once the length is known.
  TNetworkBytes() : bytes_(kHeaderSize, 0) {}
  // Only the low byte of the tag is kept. The reader sees one byte per tag, as in the hand-built
  // case that writes tag 40.
  TNetworkBytes& Tag(int32_t tag) {
    bytes_.push_back(static_cast<uint8_t>(tag));
    return *this;
  }
  TNetworkBytes& U16(uint32_t value) {
    PutU16(bytes_, static_cast<uint16_t>(value));
    return *this;
  }
  TNetworkBytes& U32(uint32_t value) {
    PutU32(bytes_, value);
    return *this;
  }
  TNetworkBytes& Byte(uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  // Writes the class number of the process-wide TQVLBinHelper as a 16-bit value. Such a stream
  // reads back only with a reader that shares that numbering, as Reader(true) does in these tests.
  TNetworkBytes& Class(const TXanClass& cls) {
    return U16(static_cast<uint32_t>(TQVLBinHelper::Instance()->ClassNumber(cls)));
  }
  // A name the class publishes gets its published property number. Any other name is looked up in
  // the class's Xanor descriptor and gets its Xanor number, which is how "Color32", "ItemsX" or
  // "ClassRef" are written.
  TNetworkBytes& Prop(const TXanClass& cls, const char* name) {
    TQVLBinHelper& numbering = *TQVLBinHelper::Instance();
    if (const TPropInfo* property = cls.FindPublishedProperty(name)) {
      return U16(static_cast<uint32_t>(numbering.PropertyNumber(*property)));
    }
    return U16(static_cast<uint32_t>(numbering.XanorNumber(*DescriptorOf(cls)->Find(name))));
  }
  // Works on a copy, so the builder can still be extended after a call. The first header word is
  // the stream's total length. The "bytes after the network objects" case shows the reader takes
  // this word as the end of the objects. The next two words are 0xFFFFFFFF, and the "network
  // header with tables" case shows a network reader refuses a 0 in the second one. A 20-byte
  // stream gets the words 20, 0xFFFFFFFF and 0xFFFFFFFF at offsets 0, 4 and 8.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> bytes = bytes_;
    const uint32_t words[3] = {static_cast<uint32_t>(bytes.size()), 0xFFFFFFFFu, 0xFFFFFFFFu};
    for (int i = 0; i < 3; ++i) ByteWriter::EncodeU32(bytes.data() + 4 * i, words[i]);
    return bytes;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// The tag names a dump lists, nested entries and dictionary keys included.
std::set<std::string> TagsOf(const std::string& dump) {
  std::set<std::string> tags;
  // Matches a line that starts with "@", a number and white space, then an optional quoted
  // dictionary key followed by ": ". It captures the alphanumeric word after these, which is the
  // tag name. In a line such as @12 "K": Reference, the capture is "Reference".
  static const std::regex kLine(R"(^@\d+\s+(?:"[^"]*": )?([A-Za-z0-9]+))");
  std::smatch match;
  // Each line is matched on its own, so a nested entry counts as much as a top-level one, whatever
  // its indentation after the offset.
  size_t start = 0;
  while (start < dump.size()) {
    const size_t end = dump.find('\n', start);
    const std::string line = dump.substr(start, end - start);
    if (std::regex_search(line, match, kLine)) tags.insert(match[1]);
    start = end + 1;
  }
  return tags;
}

// The parameter is the network flag. True runs the network variant and false the non-optimised
// one, as the suite names given at instantiation show.
class QVLBinRoundTripTest : public QVLBinTest, public ::testing::WithParamInterface<bool> {};

TEST_P(QVLBinRoundTripTest, AGraphUsingEveryTagComesBackAndSavesToTheSameBytes) {
  // The same graph, checks and final byte comparison run in both variants. Only the writer and
  // reader chosen by this flag differ.
  const bool network = GetParam();
  TFullGraph graph;
  const std::vector<TSuperXanObject*> top_level = graph.TopLevel();
  // The graph's notations go to the writer, so the references they record are written as
  // references and not as copies of the objects.
  const std::vector<uint8_t> bytes =
      StreamVector(*Writer(network).Save(top_level, nullptr, graph.notations.get()));

  const std::set<std::string> tags = TagsOf(Dump(bytes, network));
  // Every tag number from 0 to kTagCount - 1 must name at least one line of the dump. A tag the
  // graph stops producing in either variant fails here, under its own name.
  for (int32_t tag = 0; tag < kTagCount; ++tag) EXPECT_TRUE(tags.contains(TagName(tag))) << TagName(tag);

  TObjectPtr<TQVLLoadInstance> record(new TQVLLoadInstance);
  // Starts at true, so the assertion below passes only if LoadInto itself reports success.
  bool failed = true;
  TXanMemoryStreamPtr stream =
      MemoryStreamFromBytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  // The file name given here is the one the named entry must carry afterwards, as checked a few
  // lines down.
  Reader(network).LoadInto(*stream, "donnees.qvl", *record, failed);
  ASSERT_FALSE(failed);
  // LoadInto leaves names for later. RunFixUps resolves them once every object of the stream
  // exists, and it may set the record's failed flag.
  record->RunFixUps();
  EXPECT_FALSE(record->failed());
  // The top-level objects come back in saved order: the shared named object first, then the root.
  // The save of the loaded graph below relies on that same order.
  ASSERT_EQ(record->top_level().Count(), 2);
  auto* shared = static_cast<C*>(record->top_level().Object(0));
  auto* root = static_cast<TEveryKind*>(record->top_level().Object(1));
  EXPECT_EQ(database_->Find("Graphe/Partage", "").object, shared);
  EXPECT_EQ(database_->content().Find(NameOf(shared))->FFullFileName(), "donnees.qvl");

  // Literal values check that sign and width survive. -1 must stay signed, and 0xFFFFFFF0 must not
  // be narrowed or sign-extended.
  EXPECT_EQ(root->integer_, -1);
  EXPECT_EQ(root->unsigned_, 0xFFFFFFF0u);
  EXPECT_EQ(root->letter_, 'x');
  EXPECT_EQ(root->wide_, 300);
  EXPECT_EQ(root->shades_, graph.root->shades_);
  EXPECT_EQ(root->extended_, graph.root->extended_);
  EXPECT_EQ(root->text_, graph.root->text_);
  EXPECT_EQ(root->variant_, graph.root->variant_);
  EXPECT_EQ(root->big_, graph.root->big_);
  // The root and its child must both point at the one loaded shared object, not at two copies of
  // it.
  EXPECT_EQ(root->link_, shared);
  auto* child = static_cast<TEveryKind*>(root->child_);
  EXPECT_EQ(child->father_, root);
  EXPECT_EQ(child->link_, shared);
  EXPECT_EQ(child->vector_, (TXanorVector{7, 8, 9}));
  EXPECT_EQ(root->class_ref_, &C::StaticClass());
  // The last list item and the dictionary entry "GAMMA" must resolve to the same shared object as
  // the properties above.
  EXPECT_EQ(root->items_->Last(), shared);
  EXPECT_EQ(root->dico_->Get("GAMMA"), shared);
  ASSERT_EQ(root->formation_->elements_.size(), 2u);
  EXPECT_EQ(static_cast<TXANBString*>(root->formation_->elements_[1])->Value(), "deux");
  // Item 15 of the list is the fixed-layout object. Its owner_ is restored through the
  // OwnerReference declared on "Owner", not through a stored pointer value.
  auto* fixed = static_cast<TFixed*>(root->items_->Object(15));
  EXPECT_EQ(fixed->owner_, root);
  EXPECT_EQ(fixed->label_, "fixe");
  // 2.5 is exact in a long double, so exact equality holds after the ten-byte extended encoding.
  EXPECT_EQ(fixed->precise_, 2.5L);
  EXPECT_EQ(static_cast<TXANBInteger*>(root->ItemsX()->Object(0))->Value(), 21);
  EXPECT_EQ(root->NamesX()->Get(0), "x");

  // The load record kept the references: the loaded graph writes the same stream.
  const std::vector<TSuperXanObject*> loaded_top{shared, root};
  // The record serves as the notations for the second save. Equal bytes show that the references
  // it kept match those of the original graph.
  EXPECT_EQ(StreamVector(*Writer(network).Save(loaded_top, nullptr, record.get())), bytes);
  // The record's created objects go to loaded_, where the fixture's loads keep theirs, so this
  // test leaves nothing behind.
  record->HandOverCreated(*loaded_);
}

INSTANTIATE_TEST_SUITE_P(BothVariants, QVLBinRoundTripTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // These strings become the instantiated suite names, so a failure shows
                           // which variant broke.
                           return info.param ? "Network" : "NonOptimised";
                         });

// A stream may name a record after an object that already holds the name
// (a forged table of contents naming a singleton): the loaded copy shadows
// the holder while it lives, and the holder gets its name back after.
TEST_P(QVLBinRoundTripTest, ALoadedRecordShadowsTheHolderOfItsNameWhileItLives) {
  const bool network = GetParam();
  TObjectPtr<C> holder(new C);
  holder->p_ = 1;
  // The holder owns the name before the load. The saved stream then names its record "Jeton" too.
  database_->RegisterAbsolute("Jeton", holder.get());
  const std::vector<uint8_t> bytes = Save({holder.get()}, network);
  TSuperXanObject* copy = Load(bytes, network);
  ASSERT_NE(copy, holder.get());
  // While the copy lives, a lookup of "Jeton" finds the copy. The holder still keeps kFlagNamed,
  // so its name is only hidden, not taken.
  EXPECT_EQ(database_->Find("Jeton", "").object, copy);
  EXPECT_TRUE(holder->HasFlag(kFlagNamed));
  // Freeing the loaded copy must hand the name back to the holder, with no renaming on the
  // holder's side.
  FreeLoaded();
  EXPECT_EQ(database_->Find("Jeton", "").object, holder.get());
  EXPECT_TRUE(holder->HasFlag(kFlagNamed));
  EXPECT_EQ(database_->NameOf(holder.get()), "Jeton");
}

// A list saved as an object record (named or top level) keeps its items
// through its "ContentList", references to named items included.
TEST_P(QVLBinRoundTripTest, AListSavedAsARecordComesBackWithItsItems) {
  const bool network = GetParam();
  TObjectPtr<C> named(new C);
  named->p_ = 3;
  database_->RegisterAbsolute("Liste/Nomme", named.get());
  TObjectPtr<C> anonymous(new C);
  anonymous->p_ = 4;
  TObjectPtr<TNewList> list(new TNewList);
  list->Add(anonymous.get());
  list->Add(named.get());
  database_->RegisterAbsolute("Liste", list.get());
  // The list itself is the record saved. It comes back as a new list, not as the registered
  // original.
  auto* loaded = static_cast<TNewList*>(Load(Save({list.get()}, network), network));
  ASSERT_NE(loaded, list.get());
  ASSERT_EQ(loaded->Count(), 2);
  // The anonymous item is written in full and read as a new object with the same p_.
  ASSERT_NE(loaded->Object(0), anonymous.get());
  EXPECT_EQ(static_cast<C*>(loaded->Object(0))->p_, 4);
  // The named item is written as a reference. Its name already exists in the database, so it
  // resolves to the existing object.
  EXPECT_EQ(loaded->Object(1), named.get());
}

class QVLBinReaderTest : public QVLBinTest {};

TEST_F(QVLBinReaderTest, ElementFormsOfOtherWritersAreRead) {
  uint8_t extended[10];
  // Fills the ten bytes with the extended encoding of 1.25, which the stream then carries as one
  // list element.
  EncodeExtended(1.25L, extended);
  TNetworkBytes stream;
  stream.Tag(kTagRecord)
      .Class(TEveryKind::StaticClass())
      .Tag(kTagObjectList)
      .Prop(TEveryKind::StaticClass(), "Items");
  // A count of 4 followed by four elements in forms the process's own writer does not use for list
  // items: an extended, a byte, a word and a boolean.
  stream.U32(4).Tag(kTagExtended);
  for (uint8_t byte : extended) stream.Byte(byte);
  stream.Tag(kTagByte).Byte(0xFE).Tag(kTagWord).U16(0x1234).Tag(kTagBoolean).Byte(1).Tag(kTagEndRecord);
  auto* object = static_cast<TEveryKind*>(Load(stream.Bytes(), true));
  ASSERT_EQ(object->items_->Count(), 4);
  EXPECT_EQ(static_cast<TXANBExtended*>(object->items_->Object(0))->Value(), 1.25L);
  // Byte and word elements both come back as TXANBInteger with their value widened: 0xFE and
  // 0x1234. Only the boolean keeps a class of its own.
  EXPECT_EQ(static_cast<TXANBInteger*>(object->items_->Object(1))->Value(), 0xFE);
  EXPECT_EQ(static_cast<TXANBInteger*>(object->items_->Object(2))->Value(), 0x1234);
  ASSERT_TRUE(object->items_->Object(3)->Is<TXANBBoolean>());
  EXPECT_TRUE(static_cast<TXANBBoolean*>(object->items_->Object(3))->Value());
}

TEST_F(QVLBinReaderTest, NamesResolveOnceEveryObjectExists) {
  // The root refers to "Plus/Tard" by property, list element and dictionary
  // value before the object of that name is read.
  const TXanClass& every = TEveryKind::StaticClass();
  std::vector<uint8_t> bytes;
  {
    // Writes a length byte and then the characters. "PLUS/TARD" has 9 characters, hence the 9.
    auto name = [](TNetworkBytes& s) {
      s.Byte(9);
      for (char c : std::string("PLUS/TARD")) s.Byte(static_cast<uint8_t>(c));
    };
    TNetworkBytes s;
    s.Tag(kTagRecord).Class(every);
    // kTagNamedObject and kTagReference both refer to the object by name. Either form has to wait
    // until the named record below is read.
    s.Tag(kTagNamedObject).Prop(every, "Link");
    name(s);
    s.Tag(kTagReference).Prop(every, "Child");
    name(s);
    // A list of two elements using the two reference forms. The second form is the one whose
    // notation is checked at index 1 below.
    s.Tag(kTagObjectList).Prop(every, "Items").U32(2).Tag(kTagNamedObject);
    name(s);
    s.Tag(kTagReference);
    name(s);
    // A dictionary of one entry: count 1, then a key of length 1 ("K"), then its value as a named
    // reference.
    s.Tag(kTagDictionary).Prop(every, "Dico").U32(1).Byte(1).Byte('K').Tag(kTagNamedObject);
    name(s);
    s.Tag(kTagObjectList).Prop(every, "ItemsX").U32(1).Tag(kTagNamedObject);
    name(s);
    // "INCONNU" (7 characters) is never defined in the stream or the database, so this is the one
    // reference left unresolved.
    s.Tag(kTagNamedObject).Prop(every, "Formation");
    s.Byte(7);
    for (char c : std::string("INCONNU")) s.Byte(static_cast<uint8_t>(c));
    s.Tag(kTagEndRecord);
    // The named C record comes after the root that refers to it, so no reference above can resolve
    // while the root is read.
    s.Tag(kTagNamedRecord).Class(C::StaticClass());
    name(s);
    s.Tag(kTagEndRecord);
    bytes = s.Bytes();
  }
  TObjectPtr<TQVLLoadInstance> record(new TQVLLoadInstance);
  bool failed = true;
  TXanMemoryStreamPtr source =
      MemoryStreamFromBytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  Reader(true).LoadInto(*source, "", *record, failed);
  ASSERT_FALSE(failed);
  auto* root = static_cast<TEveryKind*>(record->top_level().Object(0));
  TSuperXanObject* later = record->top_level().Object(1);
  // The reference is still pending, so link_ has not been set yet.
  EXPECT_EQ(root->link_, nullptr);
  // Seven pending names: Link, Child, two Items elements, the "K" value, the ItemsX element and
  // Formation.
  EXPECT_EQ(record->PendingFixUps(), 7u);
  record->RunFixUps();
  EXPECT_EQ(root->link_, later);
  EXPECT_EQ(root->child_, later);
  EXPECT_EQ(root->items_->Object(0), later);
  EXPECT_EQ(root->items_->Object(1), later);
  EXPECT_EQ(root->dico_->Get("K"), later);
  EXPECT_EQ(root->ItemsX()->Object(0), later);
  // The one name that never appears fails the load's fix-ups and is reported.
  EXPECT_EQ(root->formation_, nullptr);
  EXPECT_TRUE(record->failed());
  ASSERT_EQ(TCorrectorError::Instance()->messages().size(), 1u);
  EXPECT_EQ(TCorrectorError::Instance()->messages()[0],
            "L'objet <INCONNU> dans le namespace <> est introuvable dans la BD");
  // The notations remember the references for the next save.
  EXPECT_NE(record->FindNotation(*root, *TEveryKind::StaticClass().FindPublishedProperty("Child")), nullptr);
  // Index 1 is the list element written with kTagReference, so the notation keeps that element's
  // reference for the next save.
  EXPECT_NE(record->FindListNotation(*root->items_, 1), nullptr);
  // The record's created objects go to the fixture's loaded_, so they do not outlive the test.
  record->HandOverCreated(*loaded_);
}

TEST_F(QVLBinReaderTest, AnUnknownTagIsReportedAndReadingGoesOn) {
  // Static, so the captureless lambda below can reach it and still be assigned to the hook.
  static std::vector<std::string> lines;
  lines.clear();
  // The previous hook is put back after the load, so the capture does not reach other tests.
  const auto previous = DebugHooks().debug_line;
  DebugHooks().debug_line = [](std::string_view text) { lines.emplace_back(text); };
  TNetworkBytes stream;
  // A vertex tag with property number 0 names no Xanor property of C. The reader logs it and goes
  // on, and the byte tag for "P" after it must still be read.
  stream.Tag(kTagRecord).Class(C::StaticClass()).Tag(kTagVertex).U16(0);
  stream.Tag(kTagByte).Prop(C::StaticClass(), "P").Byte(6).Tag(kTagEndRecord);
  auto* object = static_cast<C*>(Load(stream.Bytes(), true));
  DebugHooks().debug_line = previous;
  EXPECT_EQ(object->p_, 6);
  // The message text is the one the reader logs for this case, trailing space included.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Property Xanor inconnue dans C "), lines.end());
}

TEST_F(QVLBinReaderTest, AReferenceNeverFoundLeavesThePropertyAsItWas) {
  TNetworkBytes stream;
  // "NUL" names no object in the stream or the database, so this reference is never resolved.
  stream.Tag(kTagRecord).Class(C::StaticClass()).Tag(kTagReference).Prop(C::StaticClass(), "P").Byte(3);
  for (char c : std::string("NUL")) stream.Byte(static_cast<uint8_t>(c));
  // A later byte tag sets P to 5. Finding 5 after the load, fix-ups included, shows the unfound
  // name wrote nothing over it.
  stream.Tag(kTagByte).Prop(C::StaticClass(), "P").Byte(5).Tag(kTagEndRecord);
  auto* object = static_cast<C*>(Load(stream.Bytes(), true));
  EXPECT_EQ(object->p_, 5);
}

// Records the order of the after-load hooks.
std::vector<std::string>& HookLog() {
  // A function-local static, so the hooks of any THooked object log to one shared list in call
  // order.
  static std::vector<std::string> log;
  return log;
}

class THooked : public C {
  XAN_CLASS(THooked, C)

 public:
  // Each hook logs p_, so the log shows both which object ran and in which phase.
  void AfterLoad() override { HookLog().push_back("first " + std::to_string(p_)); }
  void AfterLoadAll() override { HookLog().push_back("second " + std::to_string(p_)); }
};
XAN_IMPLEMENT_CLASS(THooked)

TEST_F(QVLBinReaderTest, EveryFirstHookRunsBeforeAnySecondOneAndLoadAllRunsNone) {
  // Registered so the reader can create THooked objects from the class name in the stream.
  RegisterClass(THooked::StaticClass());
  TObjectPtr<THooked> one(new THooked);
  TObjectPtr<THooked> two(new THooked);
  one->p_ = 1;
  two->p_ = 2;
  // Named, so that the objects of the load that hands out nothing can be found.
  database_->RegisterAbsolute("Crochet/Un", one.get());
  database_->RegisterAbsolute("Crochet/Deux", two.get());
  const std::vector<uint8_t> bytes = Save({one.get(), two.get()});
  HookLog().clear();
  Load(bytes);
  // Both objects log their AfterLoad before either logs AfterLoadAll, so a second hook can count
  // on every object having run its first.
  EXPECT_EQ(HookLog(), (std::vector<std::string>{"first 1", "first 2", "second 1", "second 2"}));
  HookLog().clear();
  TXanMemoryStreamPtr source =
      MemoryStreamFromBytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  // Counted before LoadAll, so the new objects it leaves can be counted exactly.
  const int64_t live = LiveObjects();
  // LoadAll gives no objects back. Its objects are found below through the names the stream gave
  // them.
  Reader(false).LoadAll(*source);
  EXPECT_TRUE(HookLog().empty());
  // The two objects, and the two name entries that shadow the first load's.
  EXPECT_EQ(LiveObjects(), live + 2 + 2);
  for (const char* name : {"Crochet/Un", "Crochet/Deux"}) {
    TSuperXanObject* loaded = database_->Find(name, "").object;
    ASSERT_TRUE(loaded != nullptr && loaded != one.get() && loaded != two.get());
    // These objects were handed to no list, so the test frees them itself.
    FreeObject(loaded);
  }
}

// An object whose list setter copies into a list it made and keeps.
class TKeepsItsList : public C {
  XAN_CLASS(TKeepsItsList, C)
  XAN_PUBLISHED(TKeepsItsList) { return {XanProp<&TKeepsItsList::Kept, &TKeepsItsList::SetKept>("Kept")}; }

 public:
  TNewList* Kept() const { return own_; }
  // Copies the items into own_ and keeps none of the list it was given. own_ is the only list that
  // survives, and Kept() always returns it.
  void SetKept(TNewList* list) {
    own_->Clear();
    if (list != nullptr) own_->AddAll(*list);
  }
  // own_ is freed here and set to null before the base class's DestroyContent runs.
  void DestroyContent() override {
    ::xan::FreeObject(own_);
    own_ = nullptr;
    C::DestroyContent();
  }

  // Each object makes its own list at construction. The setter fills it and never replaces it.
  TNewList* own_ = new TNewList;
};
XAN_IMPLEMENT_CLASS(TKeepsItsList)

// The reader gives a property's previous object up when a new one takes
// its place; a setter that copies keeps its own object, which must live.
TEST_F(QVLBinReaderTest, AListASetterCopiesIntoIsNotGivenUp) {
  RegisterClass(TKeepsItsList::StaticClass());
  TObjectPtr<TKeepsItsList> original(new TKeepsItsList);
  TObjectPtr<C> item(new C);
  item->p_ = 5;
  original->own_->Add(item.get());
  // If the reader gave up the list Kept() returns when the new value replaced it, own_ would be
  // freed. The checks below show it kept its one item, with p_ equal to 5.
  auto* loaded = static_cast<TKeepsItsList*>(Load(Save({original.get()})));
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(loaded->own_, nullptr);
  ASSERT_EQ(loaded->own_->Count(), 1);
  EXPECT_EQ(static_cast<C*>(loaded->own_->Object(0))->p_, 5);
}

// An object whose dictionary setter copies into a dictionary it keeps.
class TKeepsItsDico : public C {
  XAN_CLASS(TKeepsItsDico, C)
  XAN_PUBLISHED(TKeepsItsDico) { return {XanProp<&TKeepsItsDico::Kept, &TKeepsItsDico::SetKept>("Kept")}; }

 public:
  TXanDico* Kept() const { return own_; }
  // Clears own_ and copies each key and value of the given dictionary into it, returning true for
  // every node. A null dictionary just leaves own_ empty.
  void SetKept(TXanDico* dico) {
    own_->Clear();
    if (dico == nullptr) return;
    dico->Iterate([this](TStDictNode* node) {
      own_->Set(node->key(), node->Value<TSuperXanObject>());
      return true;
    });
  }
  // own_ is freed here and set to null before the base class's DestroyContent runs.
  void DestroyContent() override {
    ::xan::FreeObject(own_);
    own_ = nullptr;
    C::DestroyContent();
  }

  TXanDico* own_ = new TXanDico(7);
};
XAN_IMPLEMENT_CLASS(TKeepsItsDico)

// Names fixed up at the end of a load land in the containers the objects
// kept, not in the ones the stream was read into, and the references are
// remembered there for the next save.
TEST_F(QVLBinReaderTest, NamesFixedUpAfterACopyingSetterLandInTheCopy) {
  RegisterClass(TKeepsItsList::StaticClass());
  RegisterClass(TKeepsItsDico::StaticClass());
  auto name = [](TNetworkBytes& s) {
    s.Byte(9);
    for (char c : std::string("PLUS/TARD")) s.Byte(static_cast<uint8_t>(c));
  };
  TNetworkBytes s;
  s.Tag(kTagRecord).Class(TKeepsItsList::StaticClass());
  // A list of two elements, both naming "PLUS/TARD": one as a named object, one as a reference.
  s.Tag(kTagObjectList).Prop(TKeepsItsList::StaticClass(), "Kept").U32(2).Tag(kTagNamedObject);
  name(s);
  s.Tag(kTagReference);
  name(s);
  s.Tag(kTagEndRecord);
  s.Tag(kTagRecord).Class(TKeepsItsDico::StaticClass());
  // A dictionary of two entries. Key "A" uses the named-object form and key "B" the reference
  // form, each key written as a length byte and one character.
  s.Tag(kTagDictionary).Prop(TKeepsItsDico::StaticClass(), "Kept").U32(2);
  s.Byte(1).Byte('A').Tag(kTagNamedObject);
  name(s);
  s.Byte(1).Byte('B').Tag(kTagReference);
  name(s);
  s.Tag(kTagEndRecord);
  // The named target comes last, so all four references wait for RunFixUps.
  s.Tag(kTagNamedRecord).Class(C::StaticClass());
  name(s);
  s.Tag(kTagEndRecord);
  const std::vector<uint8_t> bytes = s.Bytes();
  TObjectPtr<TQVLLoadInstance> record(new TQVLLoadInstance);
  bool failed = true;
  TXanMemoryStreamPtr source =
      MemoryStreamFromBytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  Reader(true).LoadInto(*source, "", *record, failed);
  ASSERT_FALSE(failed);
  ASSERT_EQ(record->top_level().Count(), 3);
  auto* list_holder = static_cast<TKeepsItsList*>(record->top_level().Object(0));
  auto* dico_holder = static_cast<TKeepsItsDico*>(record->top_level().Object(1));
  TSuperXanObject* later = record->top_level().Object(2);
  record->RunFixUps();
  EXPECT_FALSE(record->failed());
  // The resolved objects land in own_, the containers the setters copied into, not in the
  // containers the reader built from the stream.
  ASSERT_EQ(list_holder->own_->Count(), 2);
  EXPECT_EQ(list_holder->own_->Object(0), later);
  EXPECT_EQ(list_holder->own_->Object(1), later);
  EXPECT_EQ(dico_holder->own_->Get("A"), later);
  EXPECT_EQ(dico_holder->own_->Get("B"), later);
  // The notations are keyed by the kept containers. The next save then finds the reference form of
  // list index 1 and of dictionary key "B".
  EXPECT_NE(record->FindListNotation(*list_holder->own_, 1), nullptr);
  EXPECT_NE(record->FindDicoNotation(*dico_holder->own_, "B"), nullptr);
  record->HandOverCreated(*loaded_);
}

TEST_F(QVLBinReaderTest, ATableNamingAMissingPropertyFailsLoadIntoAndRaisesInLoad) {
  TObjectPtr<C> object(new C);
  object->p_ = 7;
  std::vector<uint8_t> bytes = Save({object.get()});
  // Changing the name in the property table leaves C with no property of that name.
  bytes[54] = 'Q';  // the property table's "P"
  TObjectPtr<TQVLLoadInstance> record(new TQVLLoadInstance);
  // Starts at false, so the check below passes only if LoadInto itself reports failure.
  bool failed = false;
  TXanMemoryStreamPtr source =
      MemoryStreamFromBytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  Reader(false).LoadInto(*source, "f", *record, failed);
  EXPECT_TRUE(failed);
  // A failed LoadInto leaves no created objects in the record.
  EXPECT_EQ(record->created().Count(), 0);
  // The same bytes through the fixture's Load raise ECorruptData instead of returning a flag.
  EXPECT_THROW(Load(bytes), ECorruptData);
}

TEST_F(QVLBinReaderTest, MalformedStreamsAreRefusedAndLeaveNothingBehind) {
  TObjectPtr<C> c(new C);
  c->p_ = 7;
  const std::vector<uint8_t> example = Save({c.get()});
  TObjectPtr<TSquareTile> square(new TSquareTile);
  square->sides_ = 4;
  TObjectPtr<TTriangleTile> triangle(new TTriangleTile);
  triangle->sides_ = 3;
  const std::vector<uint8_t> shapes = Save({c.get(), square.get(), triangle.get()});
  // Takes the stream by value and overwrites it at the given offset, so each case gets its own
  // changed copy of the example.
  auto patched = [](std::vector<uint8_t> bytes, size_t at, std::vector<uint8_t> with) {
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<long>(at));
    return bytes;
  };
  // Encodes one 32-bit value with PutU32, the same encoder the builder uses for its header words.
  auto word = [](uint32_t value) {
    std::vector<uint8_t> bytes;
    PutU32(bytes, value);
    return bytes;
  };
  const TXanClass& every = TEveryKind::StaticClass();
  // Wraps the body in a single network TEveryKind record with its end tag. Each case then differs
  // only in the one property written.
  auto record_of = [&](const std::function<void(TNetworkBytes&)>& body) {
    TNetworkBytes stream;
    stream.Tag(kTagRecord).Class(every);
    body(stream);
    stream.Tag(kTagEndRecord);
    return stream.Bytes();
  };
  // Opens kMaxNestingDepth Child records inside the root and closes none of them, so the nesting
  // goes past the reader's depth limit.
  TNetworkBytes deep;
  deep.Tag(kTagRecord).Class(every);
  for (int i = 0; i < kMaxNestingDepth; ++i)
    deep.Tag(kTagObject).Prop(every, "Child").Tag(kTagRecord).Class(every);
  std::vector<uint8_t> network_example = Save({c.get()}, true);
  std::vector<uint8_t> trailing = network_example;
  trailing.push_back(0);
  // The header now ends the objects one byte before the stream does. For an N-byte network
  // example, the stream is N + 1 bytes and the header says N.
  ByteWriter::EncodeU32(trailing.data(), static_cast<uint32_t>(trailing.size()) - 1);

  struct TCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool network;
  };
  // The first group patches the non-optimised example or the three-object stream at header, table
  // or record offsets. The rest are network records built by hand.
  const TCase cases[] = {
      {"objects end past the stream", patched(example, 0, word(1000)), false},
      {"objects end inside the header", patched(example, 0, word(4)), false},
      {"property table before the class table", patched(example, 4, word(20)), false},
      {"Xanor table past the stream", patched(example, 8, word(56)), false},
      {"unknown class", patched(example, 41, {'Q'}), false},
      {"unknown property", patched(example, 54, {'Q'}), false},
      {"class name past the end", patched(example, 37, word(100)), false},
      {"negative string length", patched(example, 37, word(0xFFFFFFFFu)), false},
      {"class index past its table", patched(example, 33, word(7)), false},
      {"record header neither 15 nor 16", patched(example, 12, {17}), false},
      {"record of an unknown class index", patched(example, 16, word(5)), false},
      {"unknown property index", patched(example, 24, word(9)), false},
      {"property of another class", patched(shapes, 24, word(1)), false},
      {"duplicate class index", patched(shapes, 103, word(1)), false},
      {"network header with tables", patched(network_example, 4, word(0)), true},
      {"bytes after the network objects", trailing, true},
      {"count larger than the bytes left",
       record_of([&](TNetworkBytes& s) { s.Tag(kTagObjectList).Prop(every, "Items").U32(0x7FFFFFFF); }),
       true},
      {"negative count",
       record_of([&](TNetworkBytes& s) { s.Tag(kTagIntegerList).Prop(every, "Integers").U32(0xFFFFFFFFu); }),
       true},
      {"unknown element tag",
       record_of([&](TNetworkBytes& s) { s.Tag(kTagObjectList).Prop(every, "Items").U32(1).Tag(40); }), true},
      {"string past the end",
       record_of([&](TNetworkBytes& s) { s.Tag(kTagString).Prop(every, "Text").Byte(200); }), true},
      {"Xanor tag of another kind",
       record_of([&](TNetworkBytes& s) { s.Tag(kTagVector).Prop(every, "Color32").U32(0).U32(0).U32(0); }),
       true},
      {"native tag on a Xanor property",
       record_of([&](TNetworkBytes& s) { s.Tag(kTagInteger).Prop(every, "Color32").U32(1); }), true},
      {"list on a scalar property",
       record_of([&](TNetworkBytes& s) { s.Tag(kTagIntegerList).Prop(every, "Integer").U32(0); }), true},
      {"integer on a string property",
       record_of([&](TNetworkBytes& s) { s.Tag(kTagInteger).Prop(every, "Text").U32(1); }), true},
      {"unknown class reference",
       record_of([&](TNetworkBytes& s) { s.Tag(kTagClassRef).Prop(every, "ClassRef").U32(9999); }), true},
      {"formation of a class that is none", record_of([&](TNetworkBytes& s) {
         // Gives the formation list C's class number, a class that is not a formation list.
         s.Tag(kTagFormationList)
             .Prop(every, "Formation")
             .U32(static_cast<uint32_t>(TQVLBinHelper::Instance()->ClassNumber(C::StaticClass())));
         // A count of zero, so the refusal comes from the class and not from missing elements.
         s.U32(0);
       }),
       true},
      {"record nested too deep", deep.Bytes(), true},
  };
  // The number of named entries before the loop. Every refused case must leave the database with
  // exactly this many.
  const int named_before = database_->content().Count();
  for (const TCase& test_case : cases) {
    // A failing expectation then names the case it came from.
    SCOPED_TRACE(test_case.name);
    const int64_t live = LiveObjects();
    // Each case must raise ECorruptData, free every object it made, hand nothing to loaded_ and
    // register no name.
    EXPECT_THROW(Load(test_case.bytes, test_case.network), ECorruptData);
    EXPECT_EQ(LiveObjects(), live);
    EXPECT_EQ(loaded_->Count(), 0);
    EXPECT_EQ(database_->content().Count(), named_before);
  }
}

// The classes a non-optimised stream names, by class index.
std::vector<const TXanClass*> ClassesNamedBy(const std::vector<uint8_t>& bytes) {
  ByteReader in(bytes);
  // Reads the header and the class and property tables of a non-optimised stream. The network
  // variant has no such tables.
  const TTables tables = ReadTables(bytes, ReadHeader(in, false));
  // Class slots are filled by each entry's index. Slots left empty, and names that ClassByName
  // does not find, stay null and are erased below.
  std::vector<const TXanClass*> classes(tables.class_slots, nullptr);
  for (const TTableEntry& entry : tables.classes)
    classes[static_cast<size_t>(entry.index)] = ClassByName(entry.name);
  std::erase(classes, nullptr);
  return classes;
}

// Every truncated prefix and every single-bit change of a valid stream is
// either read or refused with ECorruptData, and a refusal leaves nothing.
TEST_P(QVLBinRoundTripTest, TruncatedAndBitFlippedStreamsAreReadOrRefused) {
  const bool network = GetParam();
  // A changed class index names a class of the stream or none: the
  // non-optimised stream's own table says which, and the network variant
  // is numbered here with those classes alone. With the process's
  // numbering it could name any class registered so far (which depends on
  // the tests run before), and some classes make process-wide services
  // that outlive the load.
  TObjectPtr<TQVLBinHelper> numbering(new TQVLBinHelper);
  TObjectPtr<TReseauQVLBin_Save> network_writer(new TReseauQVLBin_Save(numbering.get()));
  TObjectPtr<TReseauQVLBin_Load> network_reader(new TReseauQVLBin_Load(numbering.get()));
  std::vector<uint8_t> bytes;
  {
    TFullGraph graph;
    const std::vector<TSuperXanObject*> top_level = graph.TopLevel();
    // The non-optimised stream is saved first even for the network variant, because its class
    // table decides which classes to number.
    bytes = StreamVector(*Writer(false).Save(top_level, nullptr, graph.notations.get()));
    if (network) {
      // Numbers exactly the classes the graph uses, so a changed class number in the network
      // stream can name only one of them or none.
      for (const TXanClass* cls : ClassesNamedBy(bytes)) numbering->NumberClass(*cls);
      bytes = StreamVector(*network_writer->Save(top_level, nullptr, graph.notations.get()));
    }
  }
  int refused = 0;
  int read = 0;
  // Each attempt either reads the input or is refused. A refusal must leave no live objects and an
  // empty loaded_, and FreeLoaded clears whatever a successful read made.
  auto attempt = [&](const std::vector<uint8_t>& input) {
    const int64_t live = LiveObjects();
    try {
      if (network) {
        // The network input goes through the reader that shares this test's numbering, not through
        // the fixture's reader.
        network_reader->LoadBytes(input, loaded_.get());
      } else {
        Load(input, false);
      }
      ++read;
    } catch (const ECorruptData&) {
      ++refused;
      EXPECT_EQ(LiveObjects(), live);
      EXPECT_EQ(loaded_->Count(), 0);
    }
    FreeLoaded();
  };
  // Every proper prefix, from empty up to one byte short. A 200-byte stream gives 200 attempts
  // here.
  for (size_t length = 0; length < bytes.size(); ++length) {
    attempt(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(length)));
  }
  // Every single-bit change of every byte: eight attempts per byte, 1600 for a 200-byte stream.
  for (size_t at = 0; at < bytes.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<uint8_t> flipped = bytes;
      flipped[at] ^= static_cast<uint8_t>(1u << bit);
      attempt(flipped);
    }
  }
  // Both outcomes must occur, so the loops cannot pass by always refusing or always reading.
  EXPECT_GT(refused, 0);
  EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace xan::qvlbin_test
