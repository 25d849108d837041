// The walker's choices: named objects by name or in full, the expanded-mode
// stack, the collector of saved objects and the sink's name prefix.
#include "persistence/universal_stream.h"

#include <gtest/gtest.h>

#include "persistence/shared_objects.h"
#include "tests/persistence/qvlbin_test_support.h"

namespace xan::qvlbin_test {
namespace {

class UniversalStreamTest : public QVLBinTest {};

TEST_F(UniversalStreamTest, ANamedElementIsWrittenByNameUnlessExpandedModeAsksForIt) {
  TObjectPtr<C> named(new C);
  named->p_ = 3;
  named->SetFlag(kFlagHeld, true);
  database_->RegisterAbsolute("Monde/Nomme", named.get());
  TObjectPtr<TEveryKind> owner(new TEveryKind);
  owner->items_ = new TNewList;
  owner->items_->Add(named.get());

  // A named list element is written as a reference by its full name.
  EXPECT_NE(Dump(Save({owner.get()})).find("NamedObject = name \"Monde/Nomme\""), std::string::npos);
  {
    // Expanded mode alone changes nothing: the object must ask for it.
    TExpandedModeScope expanded(true);
    EXPECT_NE(Dump(Save({owner.get()})).find("NamedObject"), std::string::npos);
    named->SetStreamAsExpanded_IFN(true);
    const std::string dump = Dump(Save({owner.get()}));
    EXPECT_EQ(dump.find("NamedObject"), std::string::npos);
    // The object is class 1 because the owner's TEveryKind took class 0.
    EXPECT_NE(dump.find("Record class 1 (C)"), std::string::npos);
  }
  // Leaving the scope popped the mode.
  EXPECT_FALSE(TModeExpandedManager::IsExpanded());
  EXPECT_NE(Dump(Save({owner.get()})).find("NamedObject"), std::string::npos);
  // named leaves the list before owner goes, so only its own pointer gives it up.
  owner->items_->Clear();
}

TEST_F(UniversalStreamTest, ANamedTopLevelObjectInExpandedModeIsAnAnonymousCopy) {
  TObjectPtr<C> named(new C);
  named->p_ = 8;
  named->SetStreamAsExpanded_IFN(true);
  database_->RegisterAbsolute("Monde/Copie", named.get());
  std::vector<uint8_t> bytes;
  {
    TExpandedModeScope expanded(true);
    bytes = Save({named.get()});
  }
  // Expanded mode plus the object's flag gives a plain record, not the named-record tag.
  EXPECT_EQ(bytes[12], qvlbin::kTagRecord);
  EXPECT_EQ(NameOf(named.get()), "Monde/Copie");
  auto* copy = static_cast<C*>(Load(bytes));
  EXPECT_EQ(copy->p_, 8);
  // The copy is unnamed, while the original keeps its name.
  EXPECT_EQ(NameOf(copy), "");
}

TEST_F(UniversalStreamTest, TheExpandedModeIsTheTopOfItsStack) {
  TModeExpandedManager& modes = *TModeExpandedManager::Instance();
  // -1 marks an empty stack, which reads as not expanded.
  EXPECT_EQ(modes.top(), -1);
  EXPECT_FALSE(modes.Expanded());
  modes.Push(true);
  modes.Push(false);
  // Only the top value counts, not an earlier true.
  EXPECT_FALSE(modes.Expanded());
  modes.Pop();
  EXPECT_TRUE(modes.Expanded());
  modes.Pop();
  // Popping an empty stack throws.
  EXPECT_THROW(modes.Pop(), ECallerError);
}

TEST_F(UniversalStreamTest, TheCollectorTakesEveryObjectWrittenInFullOnce) {
  TObjectPtr<TEveryKind> root(new TEveryKind);
  auto* child = new TEveryKind;
  root->child_ = child;
  root->integers_ = new TIntegerList;
  root->integers_->Add(1);
  root->items_ = new TNewList;
  auto* element = new C;
  root->items_->Add(element);
  TObjectPtr<TNewList> collected(new TNewList);
  collected->Add(root.get());
  // The root is passed twice and is already in the collector, yet it appears only once.
  Save({root.get(), root.get()}, false, nullptr, collected.get());
  // The root was there already; its Xanor lists are its own, not collected.
  const std::vector<TSuperXanObject*> expected{root.get(), root->integers_, root->items_, element, child};
  ASSERT_EQ(collected->Count(), static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(collected->Object(static_cast<int>(i)), expected[i]) << i;
    if (i > 0) {
      // Every object the save added to the collector is marked held.
      EXPECT_TRUE(expected[i]->HasFlag(kFlagHeld));
    }
  }
  // Held objects are the caller's now.
  for (size_t i = 1; i < expected.size(); ++i) expected[i]->SetFlag(kFlagHeld, false);
  collected->Clear();
}

TEST_F(UniversalStreamTest, TheSinkStripsItsPrefixFromNames) {
  TObjectPtr<C> named(new C);
  database_->RegisterAbsolute("Dossier/Fichier/Objet", named.get());
  TObjectPtr<TQVLUniversalStream> sink(new TQVLUniversalStream);
  EXPECT_EQ(sink->NameOf(named.get()), "Dossier/Fichier/Objet");
  // The prefix is removed only when the name starts with it.
  sink->SetStripPrefix(true, "Dossier/Fichier/");
  EXPECT_EQ(sink->NameOf(named.get()), "Objet");
  sink->SetStripPrefix(true, "Autre/");
  EXPECT_EQ(sink->NameOf(named.get()), "Dossier/Fichier/Objet");
  // A new sink leaves out default values.
  EXPECT_TRUE(sink->OmitsDefaults());
}

}  // namespace
}  // namespace xan::qvlbin_test
