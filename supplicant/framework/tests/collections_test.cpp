#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "collections/dcfBBT.h"
#include "collections/dcfList.h"
#include "dcfBBTCounted.h"

namespace {

// One element in a list, a plain tree and a counted tree at once.
struct Item : dcfListNode<dcfNull<0>>, dcfBBTNode<dcfNull<1>>, dcfBBTCountedNode<dcfNull<2>> {
  explicit Item(int k, int t = 0) : key(k), tag(t) {}
  int key;
  int tag;
};

struct ItemKey {
  static const int* GetKey(const Item* p) { return &p->key; }
};
struct IntCompare {
  static int Compare(const int* a, const int* b) { return *a < *b ? -1 : (*b < *a ? 1 : 0); }
};

typedef dcfBBT<dcfNull<1>, int, Item, ItemKey, IntCompare> Tree;
typedef dcfBBTCounted<dcfNull<2>, int, Item, ItemKey, IntCompare> CountedTree;
typedef dcfList<dcfNull<0>, Item> List;

// Checks links, sides, balances (and counts) of a subtree; returns its height.
template <class Link>
int CheckSubtree(const Link* n, const Link* up, uint8_t side, uint32_t* size, bool counted) {
  if (n == nullptr) {
    *size = 0;
    return 0;
  }
  EXPECT_EQ(n->up, up);
  EXPECT_EQ(n->side, side);
  uint32_t ls, rs;
  int lh = CheckSubtree(n->left, n, 0, &ls, counted);
  int rh = CheckSubtree(n->right, n, 1, &rs, counted);
  EXPECT_EQ(n->balance, rh - lh);
  EXPECT_LE(std::abs(rh - lh), 1);
  if constexpr (std::is_same<Link, dcfBBTCountedBase<dcfNull<2>>>::value) {
    EXPECT_EQ(n->count, ls);
  }
  (void)counted;
  *size = ls + rs + 1;
  return std::max(lh, rh) + 1;
}

std::vector<int> Keys(const Tree& t) {
  std::vector<int> keys;
  for (Item* p = t.First(); p != nullptr; p = t.Next(p)) keys.push_back(p->key);
  return keys;
}

TEST(DcfBBT, RotationsOnInsert) {
  for (auto order : {std::vector<int>{1, 2, 3}, std::vector<int>{3, 1, 2}}) {
    Tree t;
    std::vector<std::unique_ptr<Item>> items;
    for (int k : order) {
      items.emplace_back(new Item(k));
      t.Insert(items.back().get());
    }
    const auto* root = t.Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(static_cast<const Item*>(static_cast<const dcfBBTNode<dcfNull<1>>*>(root))->key, 2);
    EXPECT_EQ(root->balance, 0);
    EXPECT_EQ(root->left->balance, 0);
    EXPECT_EQ(root->right->balance, 0);
  }
}

TEST(DcfBBT, EqualKeysGoFirstAndFindReturnsTheNewOne) {
  Tree t;
  Item a(5, 1), b(5, 2), c(3);
  t.Insert(&a);
  t.Insert(&c);
  t.Insert(&b);
  bool found = false;
  int key = 5;
  EXPECT_EQ(t.Find(&key, found), &b);
  EXPECT_TRUE(found);
  EXPECT_EQ(t.Next(&b), &a);
  key = 4;
  EXPECT_EQ(t.Find(&key, found), &b);
  EXPECT_FALSE(found);
  key = 9;
  EXPECT_EQ(t.LowerBound(&key), nullptr);
}

TEST(DcfBBT, RemovingTheRootKeepsOrderAndBalance) {
  Tree t;
  std::vector<std::unique_ptr<Item>> items;
  for (int k = 1; k <= 7; ++k) {
    items.emplace_back(new Item(k));
    t.Insert(items.back().get());
  }
  t.Remove(items[3].get());
  EXPECT_FALSE(Tree::InTree(items[3].get()));
  EXPECT_EQ(Keys(t), (std::vector<int>{1, 2, 3, 5, 6, 7}));
  uint32_t size;
  CheckSubtree(t.Root(), static_cast<const dcfBBTBase<dcfNull<1>>*>(t.Header()), 0, &size, false);
  EXPECT_EQ(size, 6u);
}

TEST(DcfBBT, OnlyElementAndDestruction) {
  Item only(1);
  {
    Tree t;
    t.Insert(&only);
    t.Remove(&only);
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(only.dcfBBTNode<dcfNull<1>>::up, nullptr);
  }
  std::vector<std::unique_ptr<Item>> items;
  {
    Tree t;
    for (int k = 0; k < 20; ++k) {
      items.emplace_back(new Item(k));
      t.Insert(items.back().get());
    }
  }
  for (auto& p : items) EXPECT_FALSE(Tree::InTree(p.get()));
}

TEST(DcfBBT, NodeDestructorTakesTheElementOut) {
  Tree t;
  CountedTree c;
  Item* a = new Item(1);
  Item b(2);
  t.Insert(a);
  t.Insert(&b);
  c.Insert(a);
  delete a;
  EXPECT_EQ(Keys(t), std::vector<int>{2});
  EXPECT_EQ(c.Count(), 0u);
  t.Insert(new Item(7));
  t.Remove(&b);
  t.DeleteAll();
  EXPECT_TRUE(t.IsEmpty());
}

TEST(DcfBBTCounted, CountAndRank) {
  CountedTree t;
  std::vector<std::unique_ptr<Item>> items;
  for (int k : {30, 10, 50, 20, 40}) {
    items.emplace_back(new Item(k));
    t.Insert(items.back().get());
  }
  EXPECT_EQ(t.Count(), 5u);
  EXPECT_EQ(t.GetAt(0)->key, 10);
  EXPECT_EQ(t.GetAt(2)->key, 30);
  EXPECT_EQ(t.GetAt(4)->key, 50);
  EXPECT_EQ(t.GetAt(5), nullptr);
}

// Random inserts and removals against std::multimap, for both kinds of tree at once.
TEST(DcfBBT, MatchesMultimapOverRandomSequences) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 20; ++round) {
    Tree t;
    CountedTree c;
    std::multimap<int, Item*> model;
    std::vector<std::unique_ptr<Item>> live;
    int serial = 0;
    for (int step = 0; step < 400; ++step) {
      bool insert = live.empty() || rng() % 3 != 0;
      if (insert) {
        live.emplace_back(new Item(static_cast<int>(rng() % 50), ++serial));
        Item* p = live.back().get();
        t.Insert(p);
        c.Insert(p);
        // Equal keys: the newest goes first.
        model.emplace_hint(model.lower_bound(p->key), p->key, p);
      } else {
        size_t i = rng() % live.size();
        Item* p = live[i].get();
        t.Remove(p);
        c.Remove(p);
        auto range = model.equal_range(p->key);
        for (auto it = range.first; it != range.second; ++it) {
          if (it->second == p) {
            model.erase(it);
            break;
          }
        }
        live.erase(live.begin() + static_cast<long>(i));
      }
      if (step % 20 == 0 || step == 399) {
        std::vector<Item*> expected, got, gotCounted;
        for (auto& kv : model) expected.push_back(kv.second);
        for (Item* p = t.First(); p != nullptr; p = t.Next(p)) got.push_back(p);
        for (Item* p = c.First(); p != nullptr; p = c.Next(p)) gotCounted.push_back(p);
        ASSERT_EQ(got, expected) << "round " << round << " step " << step;
        ASSERT_EQ(gotCounted, expected);
        ASSERT_EQ(c.Count(), expected.size());
        for (size_t r = 0; r < expected.size(); ++r)
          ASSERT_EQ(c.GetAt(static_cast<uint32_t>(r)), expected[r]);
        uint32_t size;
        CheckSubtree(t.Root(), static_cast<const dcfBBTBase<dcfNull<1>>*>(t.Header()), 0, &size,
                     false);
        CheckSubtree(c.Root(), static_cast<const dcfBBTCountedBase<dcfNull<2>>*>(c.Header()), 0,
                     &size, true);
        if (HasFailure()) return;
      }
    }
  }
}

TEST(DcfBBT, ByteArrayKeys) {
  struct Cert : dcfBBTNode<dcfBBTNull> {
    dcfPrimitiveArray<byte> hash;
  };
  struct HashKey {
    static const dcfPrimitiveArray<byte>* GetKey(const Cert* c) { return &c->hash; }
  };
  dcfBBT<dcfBBTNull, dcfPrimitiveArray<byte>, Cert, HashKey> t;
  Cert a, b;
  const byte ha[] = {2, 1}, hb[] = {1, 9, 9};
  a.hash.Assign(ha, 2);
  b.hash.Assign(hb, 3);
  t.Insert(&a);
  t.Insert(&b);
  EXPECT_EQ(t.First(), &b);
  dcfPrimitiveArray<byte> probe(ha, 2);
  EXPECT_EQ(t.Find(&probe), &a);
}

TEST(DcfList, InsertIterateRemove) {
  List list;
  Item a(1), b(2), c(3);
  EXPECT_EQ(list.First(), nullptr);
  list.Append(&a);
  list.Append(&c);
  list.InsertBefore(&c, &b);
  std::vector<int> keys;
  for (Item* p = list.First(); p != nullptr; p = list.Next(p)) keys.push_back(p->key);
  EXPECT_EQ(keys, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list.Remove(&b), &b);
  EXPECT_FALSE(List::LinkOf(&b)->InList());
  EXPECT_THROW(list.Remove(list.Head()), dcfRangeException);
  {
    Item d(4);
    list.Append(&d);
  }  // its destructor unlinks it
  EXPECT_EQ(list.Last(), &c);
}

TEST(DcfCollectionsDeathTest, MisuseAborts) {
  EXPECT_DEATH(
      {
        dup2(2, 1);
        List list;
        Item a(1);
        list.Append(&a);
        list.Append(&a);
      },
      "ASSERTION FAILED at .*\n!\\(p->InList\\(\\)\\)");
  EXPECT_DEATH(
      {
        Tree t;
        Item a(1);
        t.Insert(&a);
        t.Insert(&a);
      },
      "UP\\(p\\) == __null");
  EXPECT_DEATH(
      {
        Tree t;
        t.Insert(nullptr);
      },
      "p != __null");
}

}  // namespace
