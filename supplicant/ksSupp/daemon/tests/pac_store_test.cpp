#include "pac_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/testing/temp_root.h"

namespace {

using wsupd::PACDATA;
using wsupd::PacStore;
namespace pf = wsupd::pacfile;

std::vector<uint8_t> B(const std::string& s) {
  return {s.begin(), s.end()};
}

// One file entry built by hand, independent of the writer.
struct Entry {
  hs::ByteWriter w;
  void tlv(uint16_t type, const std::vector<uint8_t>& v) {
    w.u16le(type);
    w.u16le(static_cast<uint16_t>(v.size()));
    w.bytes(v);
  }
  void word(uint16_t type, uint32_t v) {
    std::vector<uint8_t> b(4);
    hs::storeU32le(b.data(), v);
    tlv(type, b);
  }
  std::vector<uint8_t> bytes(uint16_t type = pf::kEntryType) const {
    hs::ByteWriter out;
    out.u16le(type);
    out.u16le(static_cast<uint16_t>(w.buffer().size()));
    out.bytes(w.buffer());
    return out.take();
  }
};

std::vector<uint8_t> entry(const std::string& id, const std::string& aid, const std::string& pac,
                           uint32_t result = 0, uint32_t attempts = 0) {
  Entry e;
  e.tlv(pf::kIdentity, B(id));
  e.tlv(pf::kAId, B(aid));
  e.tlv(pf::kPac, B(pac));
  e.word(pf::kExpiration, 77);
  e.word(pf::kAuthResult, result);
  e.word(pf::kIncompleteAttempts, attempts);
  return e.bytes();
}

std::vector<uint8_t> cat(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class PacStoreTest : public hs::testing::RootTest {
 protected:
  void SetUp() override { root.makeDirs("/voice"); }
  void writeFile(const std::vector<uint8_t>& bytes) {
    root.writeFile(pf::kPath, std::string(bytes.begin(), bytes.end()));
  }
  std::vector<uint8_t> file() const {
    std::string s = root.readFile(pf::kPath);
    return {s.begin(), s.end()};
  }
  PACDATA* find(PacStore& s, const char* id, const std::string& aid) {
    auto a = B(aid);
    return s.FindCachedPac(id, a.data(), static_cast<uint32_t>(a.size()));
  }
  void cache(PacStore& s, const char* id, const std::string& aid, const std::string& pac) {
    auto a = B(aid), p = B(pac);
    ASSERT_EQ(0, s.CachePac(id, a.data(), static_cast<uint32_t>(a.size()), p.data(),
                            static_cast<uint32_t>(p.size()), 5));
  }
};

TEST_F(PacStoreTest, WritesTheFileLayoutAndReadsItBack) {
  {
    PacStore s;
    cache(s, "alice", "AID1", "pac-one");
  }
  // One entry: header, six TLVs in order, numbers little-endian.
  std::vector<uint8_t> expected = [] {
    Entry e;
    e.tlv(pf::kIdentity, B("alice"));
    e.tlv(pf::kAId, B("AID1"));
    e.tlv(pf::kPac, B("pac-one"));
    e.word(pf::kExpiration, 5);
    e.word(pf::kAuthResult, 0);
    e.word(pf::kIncompleteAttempts, 0);
    return e.bytes();
  }();
  EXPECT_EQ(expected, file());
  struct stat st {};
  ASSERT_EQ(0, ::stat(root.path(pf::kPath).c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_FALSE(root.exists(std::string(pf::kPath) + ".new"));

  PacStore again;
  PACDATA* p = find(again, "alice", "AID1");
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(B("pac-one"), std::vector<uint8_t>(p->pac.begin(), p->pac.end()));
  EXPECT_EQ(5u, p->tExpiration);
}

TEST_F(PacStoreTest, FilesWithoutPacs) {
  for (const auto& content : {std::vector<uint8_t>{}, std::vector<uint8_t>{1, 0, 0, 0}}) {
    writeFile(content);
    PacStore s;
    EXPECT_EQ(nullptr, find(s, "a", "AID"));
    EXPECT_EQ(0u, s.count());
  }
  PacStore missing("/voice/none");
  EXPECT_EQ(nullptr, find(missing, "a", "AID"));
}

TEST_F(PacStoreTest, ThreeEntriesKeepFileOrderAndAreNotRewritten) {
  auto bytes = cat({entry("a", "X", "p1"), entry("b", "Y", "p2"), entry("c", "Z", "p3")});
  writeFile(bytes);
  PacStore s;
  ASSERT_EQ(0, s.wlanSecurityReadPacTLVs());
  auto list = s.entries();
  ASSERT_EQ(3u, list.size());
  EXPECT_EQ("a", *list[0]->pszIdentity);
  EXPECT_EQ("c", *list[2]->pszIdentity);
  EXPECT_FALSE(s.changed());
  // The front one found: nothing moves, nothing is written.
  ASSERT_NE(nullptr, find(s, "a", "X"));
  EXPECT_EQ(bytes, file());
  // A later one found moves to the front and the file follows.
  ASSERT_NE(nullptr, find(s, "c", "Z"));
  EXPECT_EQ(cat({entry("c", "Z", "p3"), entry("a", "X", "p1"), entry("b", "Y", "p2")}), file());
}

TEST_F(PacStoreTest, DamagedFilesKeepTheEntriesBeforeTheDamage) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t pacs;
  };
  auto good = entry("a", "X", "p1");
  // An entry whose PAC TLV claims more than the entry holds.
  Entry shortTlv;
  shortTlv.tlv(pf::kAId, B("Y"));
  std::vector<uint8_t> badTlv = shortTlv.bytes();
  badTlv.insert(badTlv.end(), {3, 0, 50, 0, 'x'});
  hs::storeU16le(badTlv.data() + 2, static_cast<uint16_t>(badTlv.size() - 4));
  // An unknown TLV type ends its entry; the fields before it still count.
  Entry unknown;
  unknown.tlv(pf::kAId, B("Q"));
  unknown.tlv(pf::kPac, B("pq"));
  unknown.tlv(9, B("zz"));
  unknown.tlv(pf::kIdentity, B("never"));
  // An entry of another type is skipped whole.
  Entry other;
  other.tlv(pf::kAId, B("W"));
  std::vector<uint8_t> truncated = entry("b", "Y", "p2");
  truncated.resize(truncated.size() - 3);

  std::vector<Case> cases = {
      {"entry past the end", cat({good, truncated}), 1},
      {"TLV past its entry", cat({good, badTlv, entry("c", "Z", "p3")}), 1},
      {"unknown TLV type", cat({good, unknown.bytes(), entry("c", "Z", "p3")}), 3},
      {"other entry type", cat({other.bytes(7), good}), 1},
      {"zero-length entry", cat({std::vector<uint8_t>{1, 0, 0, 0}, good}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pacs = wsupd::ParsePacFile(c.bytes.data(), c.bytes.size());
    ASSERT_EQ(c.pacs, pacs.size());
    EXPECT_EQ("a", *pacs[0]->pszIdentity);
  }
  auto pacs = wsupd::ParsePacFile(cases[2].bytes.data(), cases[2].bytes.size());
  EXPECT_FALSE(pacs[1]->pszIdentity.has_value());
  EXPECT_EQ(B("Q"), pacs[1]->pA_ID);
}

TEST_F(PacStoreTest, NumbersAndIdentityAreBoundedOnRead) {
  Entry e;
  e.tlv(pf::kIdentity, B(std::string(150, 'i')));
  e.tlv(pf::kAId, B("X"));
  e.tlv(pf::kPac, B("p"));
  e.tlv(pf::kAuthResult, {0x01, 0x02});
  e.tlv(pf::kIncompleteAttempts, {1, 0, 0, 0, 0xFF, 0xFF});
  auto bytes = e.bytes();
  auto pacs = wsupd::ParsePacFile(bytes.data(), bytes.size());
  ASSERT_EQ(1u, pacs.size());
  EXPECT_EQ(99u, pacs[0]->pszIdentity->size());
  EXPECT_EQ(0x0201u, pacs[0]->nAuthResult);
  EXPECT_EQ(1u, pacs[0]->nIncompleteAttempts);
}

TEST_F(PacStoreTest, StoreReplacesMatchesAndFindsByIdentityAndAId) {
  PacStore s;
  cache(s, "alice", "AID", "old");
  cache(s, "bob", "AID", "bobs");
  cache(s, nullptr, "ANY", "anyone");
  cache(s, "alice", "AID", "new");
  EXPECT_EQ(3u, s.count());
  PACDATA* p = find(s, "alice", "AID");
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(B("new"), std::vector<uint8_t>(p->pac.begin(), p->pac.end()));
  EXPECT_EQ(nullptr, find(s, "carol", "AID"));
  EXPECT_NE(nullptr, find(s, "carol", "ANY"));  // stored without identity: any identity
  EXPECT_EQ(nullptr, find(s, "alice", "AI"));   // A-ID compared by length and bytes
}

TEST_F(PacStoreTest, ThirtyFirstStoreDropsTheLeastRecentlyUsed) {
  PacStore s;
  for (int i = 0; i < 31; ++i) cache(s, "u", "AID" + std::to_string(i), "pac");
  EXPECT_EQ(30u, s.count());
  EXPECT_EQ(nullptr, find(s, "u", "AID0"));
  EXPECT_NE(nullptr, find(s, "u", "AID1"));
  PacStore reread;
  ASSERT_EQ(0, reread.wlanSecurityReadPacTLVs());
  EXPECT_EQ(30u, reread.count());
}

TEST_F(PacStoreTest, FilesOverFifteenThousandBytesAreWrittenWhole) {
  PacStore s;
  for (int i = 0; i < 30; ++i) cache(s, "user", "AID" + std::to_string(i), std::string(900, 'k'));
  EXPECT_GT(file().size(), 15000u);
  PacStore reread;
  ASSERT_EQ(0, reread.wlanSecurityReadPacTLVs());
  EXPECT_EQ(30u, reread.count());
  EXPECT_EQ("AID29",
            std::string(reread.entries()[0]->pA_ID.begin(), reread.entries()[0]->pA_ID.end()));
}

TEST_F(PacStoreTest, APacTooLongForTheFileIsRefused) {
  PacStore s;
  std::vector<uint8_t> aid = B("A"), pac(70000, 1);
  EXPECT_EQ(-1, s.CachePac("u", aid.data(), 1, pac.data(), static_cast<uint32_t>(pac.size()), 0));
  EXPECT_EQ(0u, s.count());
}

TEST_F(PacStoreTest, AFailedWriteKeepsTheChangeForTheNextOne) {
  root.writeFile("/voice/blocker", "");
  PacStore s("/voice/blocker/pacs");  // a file where a directory would be: open fails
  cache(s, "u", "AID", "pac");
  EXPECT_TRUE(s.changed());
  EXPECT_EQ(1u, s.count());
}

}  // namespace
