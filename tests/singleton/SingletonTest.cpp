// Acquire and release rules of the once-per-process base.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "singleton/Singleton.h"

namespace fexo {
namespace {

// This counts Alpha destructor runs, DerivedAlpha's included; SetUp resets it after ReleaseAll, so
// earlier destructions are not counted.
int gDestroyed = 0;

class Alpha : public TtovSingleton {
 public:
  std::vector<int> List;  // kept across creations
  int InitRuns = 0;       // counts the initialisation hook
  std::string Assigned;   // assigned again by every creation
  ~Alpha() override { ++gDestroyed; }

 protected:
  // The hook runs on every Create, even on an object that already exists, so InitRuns counts
  // creations and Assigned is reset each time.
  void InitInstance() override {
    ++InitRuns;
    Assigned = "set";
  }
};

class Beta : public TtovSingleton {
 public:
  int Value = 0;
};

// A distinct type gets its own registry entry, even though it derives from Alpha.
class DerivedAlpha : public Alpha {};

class SingletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Releasing first keeps objects from an earlier test from counting, and from being handed out
    // again as if they were shared.
    TtovSingleton::ReleaseAll();
    gDestroyed = 0;
  }
  void TearDown() override { TtovSingleton::ReleaseAll(); }
};

TEST_F(SingletonTest, TwoCreationsShareOneObjectUntilTheLastRelease) {
  Alpha* a = TtovSingleton::Create<Alpha>();
  a->List.push_back(7);
  a->Assigned = "changed";
  Alpha* b = TtovSingleton::Create<Alpha>();
  EXPECT_EQ(a, b);
  EXPECT_EQ(b->List, std::vector<int>{7});
  EXPECT_EQ(b->Assigned, "set");  // the hook ran again on the living object
  EXPECT_EQ(b->InitRuns, 2);
  ASSERT_EQ(TtovSingleton::Registry().size(), 1u);
  EXPECT_EQ(TtovSingleton::Registry()[0].RefCount, 2);

  // The reference count drops from 2 to 1, and the object stays alive.
  TtovSingleton::Release(a);
  EXPECT_EQ(gDestroyed, 0);
  EXPECT_EQ(b->List, std::vector<int>{7});
  TtovSingleton::Release(b);
  EXPECT_EQ(gDestroyed, 1);
  // -1 means no entry exists for the class.
  EXPECT_EQ(TtovSingleton::IndexOfClass(typeid(Alpha)), -1);
}

TEST_F(SingletonTest, CreatingAgainAfterDestructionGivesAFreshObject) {
  Alpha* a = TtovSingleton::Create<Alpha>();
  a->List.push_back(1);
  TtovSingleton::Release(a);
  Alpha* b = TtovSingleton::Create<Alpha>();
  EXPECT_TRUE(b->List.empty());
  EXPECT_EQ(b->InitRuns, 1);
  EXPECT_EQ(TtovSingleton::Registry()[0].RefCount, 1);
}

TEST_F(SingletonTest, EntriesKeepFirstCreationOrder) {
  Alpha* a = TtovSingleton::Create<Alpha>();
  TtovSingleton::Create<Beta>();
  TtovSingleton::Release(a);
  ASSERT_EQ(TtovSingleton::Registry().size(), 1u);
  // After Alpha's entry is removed, Beta's entry moves to index 0.
  EXPECT_EQ(TtovSingleton::Registry()[0].ClassRef, std::type_index(typeid(Beta)));
}

TEST_F(SingletonTest, DerivedClassGetsItsOwnObjectAndEntry) {
  Alpha* base = TtovSingleton::Create<Alpha>();
  DerivedAlpha* derived = TtovSingleton::Create<DerivedAlpha>();
  EXPECT_NE(static_cast<Alpha*>(derived), base);
  EXPECT_EQ(TtovSingleton::Registry().size(), 2u);
  TtovSingleton::Release(derived);
  EXPECT_EQ(TtovSingleton::IndexOfClass(typeid(DerivedAlpha)), -1);
  EXPECT_EQ(TtovSingleton::IndexOfClass(typeid(Alpha)), 0);
}

TEST_F(SingletonTest, ProgramEndReleasesTheRemainingReferencesOnce) {
  Alpha* a = TtovSingleton::Create<Alpha>();
  TtovSingleton::Create<Alpha>();
  TtovSingleton::Create<Alpha>();
  TtovSingleton::Create<Beta>();
  // Alpha is left with 2 of its 3 references. ReleaseAll still destroys it only once, so
  // gDestroyed is 1, and Beta's destruction is not counted.
  TtovSingleton::Release(a);
  TtovSingleton::ReleaseAll();
  EXPECT_EQ(gDestroyed, 1);
  EXPECT_TRUE(TtovSingleton::Registry().empty());
}

TEST_F(SingletonTest, ReleasingAnUnregisteredObjectIsIgnored) {
  // The stack object is passed to Release but never destroyed by it, and the registry stays empty.
  Beta stray;  // never created through the registry
  TtovSingleton::Release(&stray);
  TtovSingleton::Release(nullptr);
  EXPECT_TRUE(TtovSingleton::Registry().empty());
}

}  // namespace
}  // namespace fexo
