#include "lib5347/hashidx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Records are ints; an element matches or sorts by its value.
int compareValue(const void* key, uint16_t element, int, const void* context) {
  const int* table = static_cast<const int*>(context);
  return *static_cast<const int*>(key) - table[element];
}

std::vector<uint16_t> chain(const uint16_t* heads, const uint16_t* links, int bucket) {
  std::vector<uint16_t> out;
  for (uint16_t e = heads[bucket]; e != HASH_NO_ELEMENT && out.size() < 100; e = links[e])
    out.push_back(e);
  return out;
}

struct HashFixture : ::testing::Test {
  uint16_t heads[8];
  uint16_t links[16];
  void SetUp() override { hash_init_hash_table(heads, 8, links, 16); }
};

}  // namespace

TEST(HashValue, TimesThirtyThreeOverUnsignedBytes) {
  EXPECT_EQ(hash_get_str_hash_value("abc", 3), 108966u);
  EXPECT_EQ(hash_get_str_hash_value("abc", 0), 0u);
  EXPECT_EQ(hash_get_str_hash_value(nullptr, 3), 0u);
  const unsigned char high[] = {0xFF};
  EXPECT_EQ(hash_get_str_hash_value(high, 1), 255u);  // unsigned, not -1
  // Wraps modulo 2^32 rather than overflowing.
  std::string longText(40, 'z');
  uint32_t h = 0;
  for (char c : longText) h = h * 33u + static_cast<unsigned char>(c);
  EXPECT_EQ(hash_get_str_hash_value(longText.data(), 40), h);
}

TEST_F(HashFixture, AddKeepsNewestFirstAndIgnoresDuplicates) {
  hash_add_entry(3, 1, heads, 8, links);
  hash_add_entry(5, 9, heads, 8, links);  // 9 & 7 == 1: same bucket
  hash_add_entry(3, 1, heads, 8, links);  // already there
  EXPECT_EQ(chain(heads, links, 1), (std::vector<uint16_t>{5, 3}));
  // The same element under another hash value lands in a second chain.
  hash_add_entry(3, 2, heads, 8, links);
  EXPECT_EQ(chain(heads, links, 2), (std::vector<uint16_t>{3}));
}

TEST_F(HashFixture, DeleteHeadMiddleAndAbsent) {
  for (uint16_t e : {1, 2, 3}) hash_add_entry(e, 4, heads, 8, links);  // chain 3 2 1
  hash_delete_entry(7, 4, heads, 8, links);
  EXPECT_EQ(chain(heads, links, 4), (std::vector<uint16_t>{3, 2, 1}));
  hash_delete_entry(3, 4, heads, 8, links);
  EXPECT_EQ(chain(heads, links, 4), (std::vector<uint16_t>{2, 1}));
  EXPECT_EQ(links[3], HASH_NO_ELEMENT);
  hash_add_entry(4, 4, heads, 8, links);  // 4 2 1
  hash_delete_entry(2, 4, heads, 8, links);
  EXPECT_EQ(chain(heads, links, 4), (std::vector<uint16_t>{4, 1}));
}

TEST_F(HashFixture, SearchWalksChainAndWithoutLinksTriesHead) {
  int table[16] = {};
  table[1] = 10;
  table[2] = 20;
  for (uint16_t e : {1, 2}) hash_add_entry(e, 0, heads, 8, links);
  int k = 10;
  EXPECT_EQ(hash_search_entry(&k, 0, 0, table, compareValue, heads, 8, links), 1);
  EXPECT_EQ(hash_search_entry(&k, 0, 0, table, compareValue, heads, 8, nullptr), HASH_NO_ELEMENT);
  k = 20;
  EXPECT_EQ(hash_search_entry(&k, 0, 0, table, compareValue, heads, 8, nullptr), 2);
  EXPECT_EQ(hash_search_entry(&k, 0, 0, table, nullptr, heads, 8, links), HASH_NO_ELEMENT);
  EXPECT_EQ(hash_search_entry(&k, 0, 0, table, compareValue, heads, 0, links), HASH_NO_ELEMENT);
}

TEST_F(HashFixture, DirectMappedWithoutLinksReplaces) {
  hash_add_entry(1, 3, heads, 8, nullptr);
  hash_add_entry(2, 11, heads, 8, nullptr);
  EXPECT_EQ(heads[3], 2);
  hash_delete_entry(1, 3, heads, 8, nullptr);  // not the head: unchanged
  EXPECT_EQ(heads[3], 2);
  hash_delete_entry(2, 3, heads, 8, nullptr);
  EXPECT_EQ(heads[3], HASH_NO_ELEMENT);
}

TEST_F(HashFixture, DamagedCycleDoesNotHang) {
  hash_add_entry(1, 0, heads, 8, links);
  hash_add_entry(2, 0, heads, 8, links);
  links[1] = 2;  // 2 -> 1 -> 2 -> ...
  int table[16] = {};
  int k = 99;
  EXPECT_EQ(hash_search_entry(&k, 0, 0, table, compareValue, heads, 8, links), HASH_NO_ELEMENT);
  hash_add_entry(3, 0, heads, 8, links);
  hash_analyze_table(heads, 8, links);
}

namespace {

struct SortFixture : ::testing::Test {
  int table[16] = {};
  uint16_t list[16];
  uint16_t count = 77;
  void SetUp() override { sort_init_sorted_table(list, 16, &count); }
  void add(uint16_t e, int v) {
    table[e] = v;
    sort_add_entry(e, &table[e], 0, table, compareValue, list, &count);
  }
  void del(uint16_t e) { sort_delete_entry(e, &table[e], 0, table, compareValue, list, &count); }
  std::vector<uint16_t> items() const { return std::vector<uint16_t>(list, list + count); }
};

}  // namespace

TEST_F(SortFixture, KeepsOrderEqualKeysNewestFirst) {
  EXPECT_EQ(count, 0);
  add(1, 50);
  add(2, 10);
  add(3, 30);
  add(4, 30);
  add(5, 30);
  EXPECT_EQ(items(), (std::vector<uint16_t>{2, 5, 4, 3, 1}));
  add(4, 30);  // already in its run
  EXPECT_EQ(count, 5);
  del(4);
  EXPECT_EQ(items(), (std::vector<uint16_t>{2, 5, 3, 1}));
  del(9);  // compares equal to nothing
  table[6] = 30;
  del(6);  // in the equal run's range but not a member
  EXPECT_EQ(items(), (std::vector<uint16_t>{2, 5, 3, 1}));
}

TEST_F(SortFixture, SearchReturnsFirstEqualOrInsertionPosition) {
  add(1, 10);
  add(2, 20);
  add(3, 20);
  int key = 20, pos = -9;
  EXPECT_EQ(sort_search_entry(&key, 0, table, compareValue, list, count, &pos), 3);
  EXPECT_EQ(pos, 1);
  key = 15;
  EXPECT_EQ(sort_search_entry(&key, 0, table, compareValue, list, count, &pos), HASH_NO_ELEMENT);
  EXPECT_EQ(pos, 1);
  key = 99;
  EXPECT_EQ(sort_search_entry(&key, 0, table, compareValue, list, count, nullptr), HASH_NO_ELEMENT);
  uint16_t empty = 0;
  EXPECT_EQ(sort_search_entry(&key, 0, table, compareValue, list, empty, &pos), HASH_NO_ELEMENT);
  EXPECT_EQ(pos, 0);
}

TEST_F(SortFixture, Cursors) {
  int cursor = -1;
  EXPECT_EQ(sort_get_next_entry(list, count, &cursor), HASH_NO_ELEMENT);
  EXPECT_EQ(cursor, -1);
  add(1, 1);
  add(2, 2);
  add(3, 3);
  EXPECT_EQ(sort_get_prev_entry(list, count, &cursor), 3);
  EXPECT_EQ(cursor, 2);
  std::vector<uint16_t> walk;
  cursor = -1;
  for (uint16_t e; (e = sort_get_next_entry(list, count, &cursor)) != HASH_NO_ELEMENT;)
    walk.push_back(e);
  EXPECT_EQ(walk, (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_EQ(cursor, -1);
  cursor = 0;
  EXPECT_EQ(sort_get_prev_entry(list, count, &cursor), HASH_NO_ELEMENT);
  EXPECT_EQ(cursor, -1);
  EXPECT_EQ(sort_get_curr_entry(list, count, -1), HASH_NO_ELEMENT);
  EXPECT_EQ(sort_get_curr_entry(list, count, 3), HASH_NO_ELEMENT);
  EXPECT_EQ(sort_get_curr_entry(list, count, 2), 3);
}
