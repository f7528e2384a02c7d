#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "lib5347/callstate.h"
#include "perdir/perdir_fixture.h"

using namespace perdir_test;
namespace pd = l5347::perdir;

namespace {

std::string padded(const std::string& s, size_t width) {
  return std::string(width - s.size(), ' ') + s;
}

std::string fileOf(const std::vector<PerdirEntry>& lines, const std::string& version) {
  std::string f = version;
  for (const PerdirEntry& e : lines) f += pd::formatLine(e);
  return f;
}

PerdirEntry onFile(const Contact& c, int id, int flags = 0) {
  PerdirEntry e = c.entry();
  hs::storeU32le(e.bytes + pd::entry::itemId.offset, uint32_t(id));
  hs::storeU16le(e.bytes + pd::entry::flags.offset, uint16_t(flags));
  return e;
}

std::string lineOf(const std::string& file, int slot) {
  size_t at = PERDIR_VERSION_LINE_SIZE + size_t(PERDIR_LINE_SIZE) * slot;
  return at < file.size() ? file.substr(at, PERDIR_LINE_SIZE) : std::string();
}

TEST(PerdirLine, FieldTableIsContiguousAndPinned) {
  size_t at = 0;
  for (const pd::LineField& f : pd::kLine) {
    EXPECT_EQ(f.offset, at);
    EXPECT_EQ(f.width, f.kind == pd::LineKind::Text ? 2 * (f.source.size - 1) + 10 : 11u);
    at += f.width;
  }
  EXPECT_EQ(at, size_t(PERDIR_LINE_SIZE));
  const size_t offsets[pd::kLineFields] = {0,    136,  272,  408,  480,  616,  752,  824,  896,
                                           936,  1008, 1080, 1091, 1102, 1113, 1124, 1135, 1146,
                                           1218, 1229, 1301, 1312, 1384, 1395, 1467, 1478, 1550};
  const pd::Field sources[pd::kLineFields] = {
      pd::entry::first,        pd::entry::last,     pd::entry::nickname,     pd::entry::title,
      pd::entry::company,      pd::entry::street,   pd::entry::city,         pd::entry::state,
      pd::entry::postalCode,   pd::entry::country,  pd::entry::email,        pd::entry::itemId,
      pd::entry::freeLink,     pd::entry::flags,    pd::entry::defaultPhone, pd::entry::changeTime,
      pd::entry::reserved712,  pd::entry::phone(0), pd::entry::speedDial(0), pd::entry::phone(1),
      pd::entry::speedDial(1), pd::entry::phone(2), pd::entry::speedDial(2), pd::entry::phone(3),
      pd::entry::speedDial(3), pd::entry::im,       pd::entry::uuid};
  for (int i = 0; i < pd::kLineFields; ++i) {
    EXPECT_EQ(pd::kLine[i].offset, offsets[i]) << "field " << i + 1;
    EXPECT_EQ(pd::kLine[i].source.offset, sources[i].offset) << "field " << i + 1;
  }
  EXPECT_EQ(pd::versionLine(), "v   0,   3\n");
}

TEST(PerdirLine, GoldenLineAndItsReadingBack) {
  Contact c = named("Ann, Jr/", "Lee");
  c.phones[0] = "100";
  c.uuid = "U-1";
  c.defaultPhone = 0;
  PerdirEntry e = onFile(c, 7, PERDIR_FLAG_MODIFIED | PERDIR_FLAG_MARKED);
  e.bytes[pd::entry::speedDial(0).offset] = 12;
  std::string line = pd::formatLine(e);
  ASSERT_EQ(line.size(), size_t(PERDIR_LINE_SIZE));
  EXPECT_EQ(line.substr(0, 136), padded("Ann/, Jr//,", 136));
  EXPECT_EQ(line.substr(136, 136), padded("Lee,", 136));
  EXPECT_EQ(line.substr(272, 136), padded(",", 136));
  EXPECT_EQ(line.substr(1080, 11), "         7,");
  EXPECT_EQ(line.substr(1102, 11), "         1,");  // never the write mark
  EXPECT_EQ(line.substr(1146, 72), padded("100,", 72));
  EXPECT_EQ(line.substr(1218, 11), "        12,");
  EXPECT_EQ(line.substr(1550), padded("U-1", 71) + "\n");

  PerdirEntry back;
  ASSERT_TRUE(pd::parseLine(line, back));
  EXPECT_EQ(text(back, pd::entry::first), "Ann, Jr/");  // the escape at the end keeps the comma
  EXPECT_EQ(text(back, pd::entry::last), "Lee");
  EXPECT_EQ(text(back, pd::entry::uuid), "U-1");
  EXPECT_EQ(number(back, pd::entry::itemId), 7u);
  EXPECT_EQ(number(back, pd::entry::speedDial(0)), 12u);

  Contact spaces = named("  lead");
  pd::parseLine(pd::formatLine(onFile(spaces, 1)), back);
  EXPECT_EQ(text(back, pd::entry::first), "lead");  // padding and leading spaces look alike
}

class Persist : public DirTest {
 protected:
  void writeFile(const std::string& content) { root.writeFile(PERDIR_FILE_PATH, content); }
  std::vector<PerdirEntry> hundred() {
    std::vector<PerdirEntry> v;
    for (int i = 0; i < 100; ++i) v.push_back(onFile(named("c" + std::to_string(i)), i + 1));
    return v;
  }
};

TEST_F(Persist, LoadsElevenLinesPerTurnAndHandsOutLargerIds) {
  writeFile(fileOf(hundred(), "v   0,   3\n"));
  EXPECT_EQ(pd::syncTurn(), 50);  // version line read
  EXPECT_EQ(gDir_get_status(), PERDIR_SYNC_LOADING);
  int turns = 0;
  while (gDir_get_status() == PERDIR_SYNC_LOADING) {
    int delay = pd::syncTurn();
    EXPECT_EQ(delay, gDir_get_status() == PERDIR_SYNC_LOADING ? 50 : 1000);
    ++turns;
  }
  EXPECT_EQ(turns, 10);
  EXPECT_EQ(perdir_get_count_sorted_item(0), 100);
  EXPECT_EQ(markedCount(), 0);  // a current file is not rewritten
  EXPECT_EQ(add(named("new")), 101);
  SpddialEntry s;
  PerdirEntry c;
  EXPECT_EQ(spddial_get_entry(1, &s, &c), 1);
}

TEST_F(Persist, WritesOneMarkedLinePerTurnInPlace) {
  writeFile(fileOf({onFile(named("A"), 1), onFile(named("B"), 2)}, "v   0,   3\n"));
  load();
  int a = perdir_get_info_by_name("A", nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(perdir_update_email_addr(a, "a@x"), 1);
  int c = add(named("C"));
  ASSERT_EQ(markedCount(), 2);
  EXPECT_EQ(pd::syncTurn(), 10);  // opened for writing
  EXPECT_EQ(gDir_get_status(), PERDIR_SYNC_WRITING);
  EXPECT_EQ(pd::syncTurn(), 10);
  EXPECT_EQ(markedCount(), 1);
  pd::syncTurn();
  EXPECT_EQ(gDir_get_status(), PERDIR_SYNC_IDLE);
  std::string f = recordFile();
  ASSERT_EQ(f.size(), PERDIR_VERSION_LINE_SIZE + 3u * PERDIR_LINE_SIZE);
  PerdirEntry e;
  pd::parseLine(lineOf(f, 0), e);
  EXPECT_EQ(text(e, pd::entry::email), "a@x");
  pd::parseLine(lineOf(f, 2), e);
  EXPECT_EQ(int(number(e, pd::entry::itemId)), c);

  // A deleted contact's line stays, with item id 0, and its slot is freed.
  ASSERT_EQ(perdir_delete_entry(c), 1);
  writeAll();
  pd::parseLine(lineOf(recordFile(), 2), e);
  EXPECT_EQ(number(e, pd::entry::itemId), 0u);
  EXPECT_EQ(text(e, pd::entry::first), "C");
  withRecord([](uint8_t* b) { EXPECT_EQ(hs::loadU16le(b + pd::rec::freeHead.offset), 2); });
}

TEST_F(Persist, CompactedContactsMarkBothLines) {
  writeFile(fileOf({onFile(named("gone"), 0), onFile(named("B"), 5)}, "v   0,   3\n"));
  load();
  EXPECT_EQ(markedCount(), 2);
  writeAll();
  std::string f = recordFile();
  PerdirEntry e;
  pd::parseLine(lineOf(f, 0), e);
  EXPECT_EQ(text(e, pd::entry::first), "B");
  pd::parseLine(lineOf(f, 1), e);
  EXPECT_EQ(number(e, pd::entry::itemId), 0u);
}

TEST_F(Persist, OlderMinorIsLoadedFreshAndRewrittenWhole) {
  writeFile(fileOf({onFile(named("A"), 3), onFile(named("B"), 4)}, "v   0,   2\n"));
  load();
  EXPECT_EQ(perdir_get_count_sorted_item(0), 2);
  EXPECT_EQ(markedCount(), 2);
  pd::syncTurn();  // one idle turn rewrites the file
  EXPECT_EQ(markedCount(), 0);
  std::string f = recordFile();
  EXPECT_EQ(f.substr(0, 11), "v   0,   3\n");
  EXPECT_EQ(f.size(), PERDIR_VERSION_LINE_SIZE + 2u * PERDIR_LINE_SIZE);
  EXPECT_FALSE(root.exists(PERDIR_FILE_PATH ".tmp"));
}

TEST_F(Persist, OtherMajorIsIgnoredAndUnreadableFileKeptAside) {
  writeFile(fileOf({onFile(named("A"), 3)}, "v   1,   0\n"));
  load();
  EXPECT_EQ(perdir_get_count_sorted_item(0), 0);

  rm_shstruct(PERDIR_SHM_KEY, PERDIR_SHM_SIZE, PERDIR_SEM_KEY, 1, 0);
  ASSERT_EQ(gDir_initVarStruct(1), 1);
  std::string damaged = "garbage\n" + pd::formatLine(onFile(named("A"), 3));
  writeFile(damaged);
  load();
  EXPECT_EQ(root.readFile(PERDIR_FILE_PATH ".bad"), damaged);
  EXPECT_FALSE(root.exists(PERDIR_FILE_PATH));
  add(named("New"));
  writeAll();
  EXPECT_EQ(recordFile().substr(0, 11), "v   0,   3\n");
  EXPECT_EQ(root.readFile(PERDIR_FILE_PATH ".bad"), damaged);
}

TEST_F(Persist, NothingIsWrittenAndLoadingPausesDuringACall) {
  ASSERT_EQ(init_shstruct(CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY, 1, 0), 1);
  writeFile(fileOf(hundred(), "v   0,   3\n"));
  pd::syncTurn();
  setCurrentCallState(5);
  EXPECT_EQ(pd::syncTurn(), 1000);  // one line, then a pause
  EXPECT_EQ(perdir_get_count_sorted_item(0), 1);
  EXPECT_EQ(gDir_get_status(), PERDIR_SYNC_LOADING);
  setCurrentCallState(CALLSTATE_IDLE);
  load();
  EXPECT_EQ(perdir_get_count_sorted_item(0), 100);

  setCurrentCallState(5);
  int id = add(named("during"));
  for (int i = 0; i < 5; ++i) pd::syncTurn();
  EXPECT_EQ(markedCount(), 1);
  EXPECT_EQ(recordFile().size(), PERDIR_VERSION_LINE_SIZE + 100u * PERDIR_LINE_SIZE);
  setCurrentCallState(CALLSTATE_IDLE);
  writeAll();
  PerdirEntry e;
  pd::parseLine(lineOf(recordFile(), 100), e);
  EXPECT_EQ(int(number(e, pd::entry::itemId)), id);
  rm_shstruct(CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY, 1, 0);
}

TEST_F(Persist, DeleteAllEmptiesTheFileAndTheNextWriteStartsIt) {
  writeFile(fileOf({onFile(named("A"), 3)}, "v   0,   3\n"));
  load();
  ASSERT_EQ(gDir_delete_all(), 0);
  EXPECT_EQ(recordFile(), "");
  EXPECT_EQ(perdir_get_count_sorted_item(0), 0);
  add(named("B"));
  writeAll();
  EXPECT_EQ(recordFile().size(), PERDIR_VERSION_LINE_SIZE + 1u * PERDIR_LINE_SIZE);
}

// The task's own loop: its waits go through the injected sleep.
struct Clock {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> delays;
  int turnsLeft = 0;
};
bool fakeSleep(int ticks, void* p) {
  auto* c = static_cast<Clock*>(p);
  std::lock_guard<std::mutex> g(c->m);
  c->delays.push_back(ticks);
  c->cv.notify_all();
  return c->turnsLeft-- > 0;
}

TEST_F(Persist, TaskWaitsTenSecondsThenLoadsInHalfSecondTurns) {
  while (pd::syncTasksRunning() != 0) std::this_thread::yield();
  writeFile(fileOf(hundred(), "v   0,   3\n"));
  rm_shstruct(PERDIR_SHM_KEY, PERDIR_SHM_SIZE, PERDIR_SEM_KEY, 1, 0);
  Clock clock;
  clock.turnsLeft = 12;
  pd::setSyncSleep(fakeSleep, &clock);
  ASSERT_EQ(gDir_initVarStruct(1), 1);
  {
    std::unique_lock<std::mutex> g(clock.m);
    ASSERT_TRUE(
        clock.cv.wait_for(g, std::chrono::seconds(20), [&] { return clock.delays.size() == 13; }));
  }
  while (pd::syncTasksRunning() != 0) std::this_thread::yield();
  std::vector<int> expected = {1000, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 1000, 1000};
  EXPECT_EQ(clock.delays, expected);
  EXPECT_EQ(perdir_get_count_sorted_item(0), 100);
}

// A task keeps the sleep it was started with. One that ran late used to take
// whatever sleep was set by then: after a test's tear-down the real ten-second
// sleep, so the next test's set-up waited it out and the task ran real turns
// on that test's record.
struct Hook {
  std::mutex m;
  std::condition_variable cv;
  int calls = 0;
  bool release = false;
};
bool heldFirstSleep(int, void* p) {
  auto* h = static_cast<Hook*>(p);
  std::unique_lock<std::mutex> g(h->m);
  ++h->calls;
  h->cv.notify_all();
  if (h->calls == 1) h->cv.wait(g, [&] { return h->release; });
  return h->calls == 1;  // one turn, then the task ends
}
bool laterSleep(int, void* p) {
  ++*static_cast<int*>(p);
  return false;
}

TEST_F(Persist, ATaskKeepsTheSleepItWasStartedWith) {
  Hook first;
  int later = 0;
  pd::setSyncSleep(heldFirstSleep, &first);
  rm_shstruct(PERDIR_SHM_KEY, PERDIR_SHM_SIZE, PERDIR_SEM_KEY, 1, 0);
  ASSERT_EQ(gDir_initVarStruct(1), 1);
  {
    std::unique_lock<std::mutex> g(first.m);
    first.cv.wait(g, [&] { return first.calls == 1; });
  }
  pd::setSyncSleep(laterSleep, &later);
  {
    std::lock_guard<std::mutex> g(first.m);
    first.release = true;
  }
  first.cv.notify_all();
  while (pd::syncTasksRunning() != 0) std::this_thread::yield();
  EXPECT_EQ(first.calls, 2);
  EXPECT_EQ(later, 0);
}

// handsetui flushes on SIGTERM from its main flow; a child stands in for it.
TEST_F(Persist, FlushOnTerminationWritesEveryMarkedContact) {
  load();
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t child = fork();
  if (child == 0) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    int fd = signalfd(-1, &set, 0);
    char ready = 1;
    if (fd < 0 || write(pipeFds[1], &ready, 1) != 1) _exit(2);
    signalfd_siginfo info;
    if (read(fd, &info, sizeof info) != sizeof info) _exit(3);
    _exit(perdir_flush_to_flash() == 0 ? 0 : 4);
  }
  char ready = 0;
  ASSERT_EQ(read(pipeFds[0], &ready, 1), 1);
  int a = add(named("A")), b = add(named("B"));
  perdir_delete_entry(a);
  ASSERT_EQ(kill(child, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(markedCount(), 0);
  std::string f = recordFile();
  ASSERT_EQ(f.size(), PERDIR_VERSION_LINE_SIZE + 2u * PERDIR_LINE_SIZE);
  PerdirEntry e;
  pd::parseLine(lineOf(f, 1), e);
  EXPECT_EQ(int(number(e, pd::entry::itemId)), b);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

}  // namespace
