// Dict as list and dictionary, its ownership rules, and the GUI lock.
#include "ui/dict.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib5347/gui_msg.h"
#include "ui/guilock.h"

namespace {

std::vector<void*> freed;
void recordFree(void* p) {
  freed.push_back(p);
}

TEST(Dict, PutOfAnExistingKeyFreesTheNewKeyAndTheOldValue) {
  freed.clear();
  Dict* d = Dict_Create(Dict_CompareStrings, recordFree, recordFree);
  char k1[] = "name", k2[] = "name", v1[] = "one", v2[] = "two";
  Dict_Put(d, k1, v1);
  Dict_Put(d, k2, v2);
  EXPECT_EQ(freed, (std::vector<void*>{k2, v1}));
  EXPECT_EQ(Dict_Get(d, "name"), v2);
  // The stored pointers handed in again are never freed.
  freed.clear();
  Dict_Put(d, k1, v2);
  EXPECT_TRUE(freed.empty());
  DictIter* it = Dict_IterBegin(d);
  EXPECT_EQ(Dict_IterKey(it), k1);
  Dict_IterEnd(it);
  freed.clear();
  Dict_Destroy(d);
  EXPECT_EQ(freed, (std::vector<void*>{k1, v2}));
}

TEST(Dict, InsertionOrderFirstMatchAndRemoval) {
  Dict* d = Dict_CreateStrings();
  Dict_SetString(d, "b", "1");
  Dict_SetString(d, "a", "2");
  Dict_SetString(d, "c", "3");
  Dict_SetString(d, "a", "4");
  std::string walk;
  DictIter* it = Dict_IterBegin(d);
  for (; !Dict_IterDone(it); Dict_IterNext(it)) {
    walk += static_cast<const char*>(Dict_IterKey(it));
    walk += static_cast<const char*>(Dict_IterValue(it));
  }
  EXPECT_EQ(Dict_IterKey(it), nullptr);
  Dict_IterEnd(it);
  EXPECT_EQ(walk, "b1a4c3");
  // A request's parameter: the first match's text, null when absent.
  EXPECT_STREQ(param(d, "a"), "4");
  EXPECT_EQ(param(d, "zz"), nullptr);
  EXPECT_EQ(param(nullptr, "a"), nullptr);
  Dict_Remove(d, "zz");
  EXPECT_EQ(Dict_Count(d), 3);
  Dict_Remove(d, "a");
  EXPECT_EQ(Dict_Get(d, "a"), nullptr);
  EXPECT_EQ(Dict_Count(d), 2);
  Dict_SetString(nullptr, "x", "y");  // nothing
  Dict_Destroy(d);
}

TEST(Dict, EmptyIterationIsDoneAtOnce) {
  Dict* d = Dict_CreateStrings();
  DictIter* it = Dict_IterBegin(d);
  EXPECT_TRUE(Dict_IterDone(it));
  EXPECT_EQ(Dict_IterValue(it), nullptr);
  Dict_IterEnd(it);
  EXPECT_TRUE(Dict_IterDone(nullptr));
  Dict_Destroy(d);
}

TEST(List, StackAndQueueOrder) {
  Dict* l = Dict_Create(Dict_ComparePointers, nullptr, nullptr);
  int a, b, c;
  List_Push(l, &a);
  EXPECT_EQ(List_PeekSecond(l), nullptr);
  List_Push(l, &b);
  List_AppendTo(l, &c);
  EXPECT_EQ(List_PeekFront(l), &b);
  EXPECT_EQ(List_PeekSecond(l), &a);
  EXPECT_EQ(List_PopFront(l), &b);
  EXPECT_EQ(List_PopFront(l), &a);
  EXPECT_EQ(List_PopFront(l), &c);
  EXPECT_EQ(List_PopFront(l), nullptr);
  Dict_Destroy(l);
}

TEST(Dict, PoolRecyclesNodesAcrossManyLists) {
  // More nodes than one block, released and taken again.
  std::set<void*> seen;
  for (int round = 0; round < 3; ++round) {
    Dict* l = Dict_Create(nullptr, nullptr, nullptr);
    static int items[100];
    for (int& i : items) List_AppendTo(l, &i);
    EXPECT_EQ(Dict_Count(l), 100);
    for (int k = 0; k < 100; ++k) EXPECT_EQ(List_PopFront(l), &items[k]);
    Dict_Destroy(l);
  }
}

// The index answers as Dict_Get does, also after every kind of change.
TEST(Dict, AnIndexAnswersAsALookUpAfterEachChange) {
  Dict* d = Dict_CreateStrings();
  Dict_SetString(d, "a", "1");
  Dict_SetString(d, "b", "2");
  DictIndex index(d);
  auto same = [&](const char* key) {
    const char* want = static_cast<const char*>(Dict_Get(d, key));
    const char* got = index.get(key);
    return want == got || (want && got && std::strcmp(want, got) == 0);
  };
  EXPECT_STREQ(index.get("a"), "1");
  EXPECT_EQ(index.get("zz"), nullptr);
  Dict_SetString(d, "a", "3");  // a new value
  EXPECT_STREQ(index.get("a"), "3");
  Dict_SetString(d, "c", "4");  // a new key
  EXPECT_TRUE(same("c"));
  Dict_Remove(d, "b");
  EXPECT_EQ(index.get("b"), nullptr);
  // A key pushed in front of an equal one is the one found.
  char key[] = "a";
  List_Push(d, key);
  EXPECT_TRUE(same("a"));
  List_PopFront(d);
  EXPECT_STREQ(index.get("a"), "3");
  Dict* other = Dict_CreateStrings();
  Dict_SetString(other, "a", "9");  // another dictionary's change
  EXPECT_STREQ(index.get("a"), "3");
  Dict_Destroy(other);
  Dict_Destroy(d);
}

TEST(GuiLock, NestsForTheOwnerAndBlocksOthers) {
  guiLock();
  guiLock();
  EXPECT_TRUE(guiLockHeld());
  std::atomic<bool> got{false};
  std::thread other([&] {
    guiLock();
    got = true;
    guiUnlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got);
  guiUnlock();  // inner
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got);
  guiUnlock();  // outermost
  other.join();
  EXPECT_TRUE(got);
  EXPECT_FALSE(guiLockHeld());
  guiUnlock();  // without an owner: nothing
}

}  // namespace
