// The list values of the object formats and the binary format's place in
// the serialisation codecs.
#include "persistence/value_lists.h"

#include <gtest/gtest.h>

#include "codecs/serialization_codec.h"
#include "tests/persistence/qvlbin_test_support.h"

namespace xan::qvlbin_test {
namespace {

class ValueListsTest : public QVLBinTest {};

TEST_F(ValueListsTest, ClonesKeepTheValuesAndExpandedCollectionsSaySo) {
  TObjectPtr<TIntegerList> integers(new TIntegerList);
  integers->Add(3);
  integers->Add(-4);
  // Passing a class to Clone makes the copy an instance of that class rather than of the source's
  // own class. The copy still reads back as a TIntegerList with the same values in the same order.
  TObjectPtr<TSuperXanObject> copy(integers->Clone(&TIntegerList_QVLExpanded::StaticClass()));
  ASSERT_TRUE(copy->Is<TIntegerList_QVLExpanded>());
  const auto& copied = static_cast<const TIntegerList&>(*copy);
  EXPECT_EQ(std::vector<int32_t>(copied.Values().begin(), copied.Values().end()),
            (std::vector<int32_t>{3, -4}));
  EXPECT_TRUE(copy->IsExpandedCollection());
  // Being an expanded collection comes from the class the clone was given, so the source list
  // still reports false.
  EXPECT_FALSE(integers->IsExpandedCollection());
  TObjectPtr<TSingleList> singles(new TSingleList);
  singles->Add(0.5f);
  // With no class argument, the copy is read back as a TSingleList holding the same element.
  TObjectPtr<TSuperXanObject> singles_copy(singles->Clone());
  EXPECT_EQ(static_cast<TSingleList&>(*singles_copy).Get(0), 0.5f);
}

TEST_F(ValueListsTest, AStringListSavedAsARecordCarriesItsStrings) {
  // The lookup confirms that ContentList is declared with the string-list kind, which is what the
  // save below relies on to write the strings inside the record.
  const TXanPropInfo* content = XanorPropertyByName(TNewStringList(), "ContentList");
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->kind(), TXanorKind::kStringList);
  TObjectPtr<TNewStringList> list(new TNewStringList);
  list->Add("premier");
  list->Add("second");
  database_->RegisterAbsolute("Listes/Noms", list.get());
  // Each pass saves and loads with one flag value, false first, then true. FreeLoaded closes each
  // pass so the next one starts from a fresh load.
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network);
    auto* loaded = static_cast<TNewStringList*>(Load(Save({list.get()}, network), network));
    ASSERT_TRUE(loaded->Is<TNewStringList>());
    // Both strings come back in their original order, so index 1 is the second one added.
    ASSERT_EQ(loaded->Count(), 2);
    EXPECT_EQ(loaded->Get(1), "second");
    FreeLoaded();
  }
}

TEST_F(ValueListsTest, TheBinaryCodecsUseTheFormat) {
  TObjectPtr<C> object(new C);
  object->p_ = 12;
  // The same object goes through both binary codec singletons. Each must expose a saver and a
  // loader.
  for (TSerializationCodec* codec :
       std::initializer_list<TSerializationCodec*>{EnsureSingleton<TQVLDatabaseCodec_QVLBin_NonOptim>(),
                                                   EnsureSingleton<TQVLDatabaseCodec_QVLBin_Reseau>()}) {
    SCOPED_TRACE(codec->GetName());
    ASSERT_NE(codec->GetSaver(), nullptr);
    ASSERT_NE(codec->GetLoader(), nullptr);
    const std::array<TSuperXanObject*, 1> roots{object.get()};
    TXanMemoryStreamPtr stream = codec->GetSaver()->Save(roots);
    stream->SetPosition(5);
    // The loader is given the stream and the loaded_ set that receives the objects it creates.
    auto* loaded = static_cast<C*>(codec->GetLoader()->Load(*stream, loaded_.get()));
    EXPECT_EQ(loaded->p_, 12);
    // Exactly one object reaches the loaded set, the single root that was saved.
    EXPECT_EQ(loaded_->Count(), 1);
    FreeLoaded();
  }
  // Starting again installs nothing new.
  IIQVLSaver* saver = EnsureSingleton<TQVLDatabaseCodec_QVLBin_NonOptim>()->GetSaver();
  // Restarting the framework up to the persistence layer must leave the codec's saver pointer
  // unchanged.
  StartFrameworkUpTo(TStartupLayer::kPersistence);
  EXPECT_EQ(EnsureSingleton<TQVLDatabaseCodec_QVLBin_NonOptim>()->GetSaver(), saver);
}

}  // namespace
}  // namespace xan::qvlbin_test
