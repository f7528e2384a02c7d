#include "perdir/perdir_fixture.h"

using namespace perdir_test;
namespace pd = l5347::perdir;

namespace {

struct Hit {
  int number;
  std::string first;
  int lengths[4];
};
struct Collect {
  std::vector<Hit> hits;
  int stopAfter = 1 << 30;
};

int collect(const char*, int n, const PerdirEntry* c, int l0, int l1, int l2, int l3, void* p,
            void*) {
  auto* col = static_cast<Collect*>(p);
  col->hits.push_back({n, text(*c, pd::entry::first), {l0, l1, l2, l3}});
  return int(col->hits.size()) < col->stopAfter;
}

class Search : public DirTest {
 protected:
  void SetUp() override {
    DirTest::SetUp();
    load();
  }
  int search(const std::string& q, int mode, Collect& c, int first = 0, int list = 0) {
    return perdir_search_multi_fields(q.c_str(), mode, list, first, &c, nullptr, collect);
  }
  std::vector<std::string> firsts(const std::string& q, int mode = 0) {
    Collect c;
    search(q, mode, c);
    std::vector<std::string> v;
    for (const Hit& h : c.hits) v.push_back(h.first);
    return v;
  }
  void e161() {
    const char* keys[12] = {" 0",      "1.,-'?!",   "abcABC2", "defDEF3",   "ghiGHI4", "jklJKL5",
                            "mnoMNO6", "pqrsPQRS7", "tuvTUV8", "wxyzWXYZ9", "*",       "#"};
    ASSERT_EQ(gDir_update_keypad_chart(keys), 0);
  }
  struct CacheState {
    int valid;
    std::vector<std::string> queries;
    std::vector<int> counts;
  };
  CacheState cache() {
    CacheState s{};
    withRecord([&](uint8_t* b) {
      hs::ByteReader r(b, PERDIR_SHM_SIZE);
      s.valid = r.u16leAt(pd::rec::cacheCount.offset);
      for (int k = 0; k < s.valid; ++k) {
        size_t at = pd::rec::cacheEntries.offset + pd::rec::kCacheEntrySize * k;
        s.queries.push_back(r.fixedStringAt(at + pd::cache::query.offset, pd::cache::query.size));
        s.counts.push_back(r.u16leAt(at + pd::cache::count.offset));
      }
    });
    return s;
  }
};

TEST_F(Search, PredictiveSearchSkipsPunctuationOnlyAgainstLetterKeys) {
  add(named("Jarvis"));
  add(named("J. Arnold"));
  add(named("Jo"));
  add(named("Kate"));
  Collect none;
  EXPECT_EQ(search("527", 1, none), 0);  // no chart yet
  e161();
  Collect c;
  EXPECT_EQ(search("527", 1, c), 2);
  ASSERT_EQ(c.hits.size(), 2u);
  EXPECT_EQ(c.hits[0].first, "J. Arnold");
  EXPECT_EQ(c.hits[0].lengths[0], 5);
  EXPECT_EQ(c.hits[1].first, "Jarvis");
  EXPECT_EQ(c.hits[1].lengths[0], 3);
  EXPECT_EQ(firsts("5.", 1), std::vector<std::string>{"J. Arnold"});  // "." only on its key
  EXPECT_EQ(firsts("52", 1), (std::vector<std::string>{"J. Arnold", "Jarvis", "Kate"}));
}

TEST_F(Search, TextSearchMatchesTheStartOfAnyName) {
  add(named("Ann", "Smith"));
  Contact c = named("Bob");
  c.company = "Annex";
  add(c);
  Collect col;
  EXPECT_EQ(search("ANN", 0, col), 2);
  ASSERT_EQ(col.hits.size(), 2u);
  EXPECT_EQ(col.hits[0].first, "Ann");
  EXPECT_EQ(col.hits[1].lengths[3], 3);
  Collect paged;
  EXPECT_EQ(search("ann", 0, paged, 1), 2);
  ASSERT_EQ(paged.hits.size(), 1u);
  EXPECT_EQ(paged.hits[0].number, 1);
}

TEST_F(Search, EmptyQueryPagesTheWholeList) {
  for (const char* n : {"c", "a", "b"}) add(named(n));
  Collect c;
  c.stopAfter = 1;
  EXPECT_EQ(search("", 0, c, 1, 1), 3);
  ASSERT_EQ(c.hits.size(), 1u);
  EXPECT_EQ(c.hits[0].first, "b");
  EXPECT_EQ(c.hits[0].number, 1);
}

TEST_F(Search, CacheIsAStackOfLongerQueries) {
  for (const char* n : {"abc1", "abd", "ab", "axe", "b"}) add(named(n));
  Collect c;
  EXPECT_EQ(search("a", 0, c), 4);
  EXPECT_EQ(search("ab", 0, c), 3);
  EXPECT_EQ(search("abc", 0, c), 1);
  EXPECT_EQ(cache().queries, (std::vector<std::string>{"a", "ab", "abc"}));
  Collect hit;
  EXPECT_EQ(search("AB", 0, hit), 3);  // an exact hit on entry 1
  EXPECT_EQ(cache().valid, 3);
  EXPECT_EQ(hit.hits.size(), 3u);
  EXPECT_EQ(search("ax", 0, c), 1);
  EXPECT_EQ(cache().queries, (std::vector<std::string>{"a", "ax"}));
  EXPECT_EQ(search(std::string(64, 'a'), 0, c), 0);  // searched, never cached
  EXPECT_EQ(cache().valid, 2);

  // Renaming a contact empties the cache; the search sees the new name.
  PerdirEntry e;
  int id = perdir_get_sorted_item(4, 0, &e);  // "b"
  ASSERT_EQ(perdir_update_personal_name(id, "ant", "", "", ""), 1);
  EXPECT_EQ(cache().valid, 0);
  EXPECT_EQ(firsts("a"), (std::vector<std::string>{"ab", "abc1", "abd", "ant", "axe"}));
  // Phone changes leave it valid.
  ASSERT_EQ(perdir_update_phone_number(id, "5", 0), 1);
  EXPECT_EQ(cache().valid, 1);
}

TEST_F(Search, MoreMatchesThanTheResultSlotsHold) {
  for (int i = 0; i < 200; ++i) add(named(std::string(10, 'a') + "-" + std::to_string(i)));
  std::vector<std::string> all = firsts("");
  ASSERT_EQ(all.size(), 200u);
  for (int round = 0; round < 2; ++round) {
    for (int n = 1; n <= 10; ++n) {
      SCOPED_TRACE("round " + std::to_string(round) + " length " + std::to_string(n));
      Collect c;
      EXPECT_EQ(search(std::string(size_t(n), 'a'), 0, c), 200);
      ASSERT_EQ(c.hits.size(), 200u);
      for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(c.hits[i].first, all[i]);
        EXPECT_EQ(c.hits[i].number, i);
      }
    }
    CacheState s = cache();
    EXPECT_LE(s.valid, 5);  // at most five sets of 200 fit into 1024 slots
    for (int count : s.counts) EXPECT_EQ(count, 200);
  }
}

TEST_F(Search, ExactLookupsAndDuplicates) {
  int a1 = add(named("Ann", "Lee"));
  Contact nick = named("");
  nick.nickname = "Mo";
  add(nick);
  PerdirEntry out;
  EXPECT_EQ(perdir_get_info_by_name("ann", "LEE", nullptr, nullptr, &out), a1);
  EXPECT_EQ(text(out, pd::entry::first), "Ann");
  EXPECT_EQ(perdir_get_info_by_name(nullptr, nullptr, "Mo", nullptr, &out), 0);
  EXPECT_EQ(perdir_get_info_by_name("Ann", nullptr, nullptr, nullptr, &out), 0);

  withRecord([&](uint8_t* record) {
    EXPECT_EQ(perdir_find_duplicate_name(record, "ANN", "lee", "", "", &out), 1);
    EXPECT_EQ(perdir_find_duplicate_name(record, "", "", "mo", "", &out), 1);
    EXPECT_EQ(perdir_find_duplicate_name(record, "", "", "Max", "", &out), 0);
    EXPECT_EQ(perdir_find_duplicate_name(record, "", "", "", "", &out), 0);
  });

  struct Count {
    int n = 0;
  } count;
  perdir_search_by_names(nullptr, "lee", nullptr, nullptr, 1, &count, nullptr,
                         [](const PerdirEntry*, int, const PerdirEntry*, void* p, void*) {
                           ++static_cast<Count*>(p)->n;
                           return 1;
                         });
  EXPECT_EQ(count.n, 1);
}

}  // namespace
