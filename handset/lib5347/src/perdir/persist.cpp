// The record file "/etc/perdir_list.rec" and the task "PerDirSyncData" that
// loads it after start and writes marked contacts back while the phone is idle.
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "hs/path.h"
#include "lib5347/callstate.h"
#include "lib5347/perdir.h"
#include "lib5347/util.h"
#include "perdir/directory.h"

namespace l5347::perdir {

const LineField kLine[kLineFields] = {
    {0, 136, LineKind::Text, entry::first},
    {136, 136, LineKind::Text, entry::last},
    {272, 136, LineKind::Text, entry::nickname},
    {408, 72, LineKind::Text, entry::title},
    {480, 136, LineKind::Text, entry::company},
    {616, 136, LineKind::Text, entry::street},
    {752, 72, LineKind::Text, entry::city},
    {824, 72, LineKind::Text, entry::state},
    {896, 40, LineKind::Text, entry::postalCode},
    {936, 72, LineKind::Text, entry::country},
    {1008, 72, LineKind::Text, entry::email},
    {1080, 11, LineKind::Number, entry::itemId},
    {1091, 11, LineKind::Number, entry::freeLink},
    {1102, 11, LineKind::Number, entry::flags},
    {1113, 11, LineKind::Number, entry::defaultPhone},
    {1124, 11, LineKind::Number, entry::changeTime},
    {1135, 11, LineKind::Number, entry::reserved712},
    {1146, 72, LineKind::Text, entry::phone(0)},
    {1218, 11, LineKind::Number, entry::speedDial(0)},
    {1229, 72, LineKind::Text, entry::phone(1)},
    {1301, 11, LineKind::Number, entry::speedDial(1)},
    {1312, 72, LineKind::Text, entry::phone(2)},
    {1384, 11, LineKind::Number, entry::speedDial(2)},
    {1395, 72, LineKind::Text, entry::phone(3)},
    {1467, 11, LineKind::Number, entry::speedDial(3)},
    {1478, 72, LineKind::Text, entry::im},
    {1550, 72, LineKind::Text, entry::uuid},
};

namespace {

constexpr char kEscape = '/';
constexpr int kTicksTurn = 1000;  // 10 s
constexpr int kTicksLoad = 50;    // 0.5 s
constexpr int kTicksWrite = 10;   // 0.1 s
constexpr int kLinesPerTurn = 11;

// gDir_formatStr: "," and "/" escaped, a comma appended, right-aligned. A line
// break would split the line in the file, so it is written as a space.
void formatStr(std::string& out, std::string_view value, size_t width) {
  std::string s;
  for (char c : value) {
    if (c == ',' || c == kEscape) s += kEscape;
    s += (c == '\n' || c == '\r') ? ' ' : c;
  }
  s += ',';
  if (s.size() < width) out.append(width - s.size(), ' ');
  out += s;
}

// gDir_formatInt: unsigned decimal (ten digits always fit), right-aligned in
// ten characters, then a comma.
void formatInt(std::string& out, uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%10u,", value);
  out += buf;
}

uint32_t numberOf(const Entry& e, Field f) {
  switch (f.size) {
    case 1:
      return e.u8(f);
    case 2:
      return e.u16(f);
    default:
      return static_cast<uint32_t>(e.i32(f));
  }
}

// Reads one field from pos and moves past its separator; the escape state is
// kept so an escaped comma (or an escaped escape before a comma) is data.
std::string nextText(std::string_view line, size_t& pos, size_t capacity) {
  while (pos < line.size() && line[pos] == ' ') ++pos;
  std::string v;
  while (pos < line.size()) {
    char c = line[pos];
    if (c == ',') {
      ++pos;
      break;
    }
    if (c == '\n') break;
    if (c == kEscape) {
      if (pos + 1 >= line.size()) {
        ++pos;
        break;
      }
      c = line[++pos];
    }
    if (v.size() < capacity) v += c;
    ++pos;
  }
  return v;
}

int64_t nextInt(std::string_view line, size_t& pos) {
  while (pos < line.size() && line[pos] == ' ') ++pos;
  int64_t v = 0;
  bool negative = false;
  if (pos < line.size() && (line[pos] == '-' || line[pos] == '+')) negative = line[pos++] == '-';
  while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
    if (v < (int64_t(1) << 40)) v = v * 10 + (line[pos] - '0');
    ++pos;
  }
  while (pos < line.size() && line[pos] != ',' && line[pos] != '\n') ++pos;
  if (pos < line.size() && line[pos] == ',') ++pos;
  return negative ? -v : v;
}

// The process's record file (gDir_fd) and where loading has got to.
struct FileState {
  FILE* fp = nullptr;
  int nextLine = 0;
};
FileState g_file;

std::string filePath() {
  return hs::resolvePath(PERDIR_FILE_PATH);
}

bool callIdle() {
  return getCurrentCallState() == CALLSTATE_IDLE;
}

// Writes the slot's line in place; lines missing before it are written as
// empty slots so the file never holds a gap of NUL bytes.
bool writeSlotLine(const Dir& d, FILE* fp, int slot) {
  if (std::fseek(fp, 0, SEEK_END) != 0) return false;
  long end = std::ftell(fp);
  long at = PERDIR_VERSION_LINE_SIZE + long(PERDIR_LINE_SIZE) * slot;
  if (end < PERDIR_VERSION_LINE_SIZE) return false;
  if (end < at) {
    PerdirEntry empty{};
    std::string filler = formatLine(empty);
    for (long line = (end - PERDIR_VERSION_LINE_SIZE) / PERDIR_LINE_SIZE; line < slot; ++line) {
      if (std::fseek(fp, PERDIR_VERSION_LINE_SIZE + long(PERDIR_LINE_SIZE) * line, SEEK_SET) != 0 ||
          std::fwrite(filler.data(), 1, filler.size(), fp) != filler.size())
        return false;
    }
  }
  Entry e = d.slot(slot);
  if (e.deleted()) e.setI32(entry::itemId, 0);
  PerdirEntry copy;
  std::memcpy(copy.bytes, e.data(), PERDIR_ENTRY_SIZE);
  std::string text = formatLine(copy);
  if (std::fseek(fp, at, SEEK_SET) != 0) return false;
  if (std::fwrite(text.data(), 1, text.size(), fp) != text.size()) return false;
  return std::fflush(fp) == 0;
}

// After a slot's line is on flash: unmark it, and free a deleted contact's slot.
void written(const Dir& d, int slot) {
  Entry e = d.slot(slot);
  e.setU16(entry::flags, e.flags() & ~PERDIR_FLAG_MARKED);
  d.setU16(rec::markedCount, d.markedCount() - 1);
  if (e.deleted()) {
    e.setU16(entry::flags, e.flags() & ~PERDIR_FLAG_DELETED);
    freeEntry(d, slot);
  }
}

// gDir_write_to_flash: marked slots from first, count of them (-1 all); the
// slot to go on from.
int writeToFlash(const Dir& d, FILE* fp, int first, int count) {
  if (d.markedCount() == 0) return first;
  for (int slot = first; slot < PERDIR_SLOTS; ++slot) {
    if (!d.slot(slot).marked()) continue;
    if (!writeSlotLine(d, fp, slot)) {
      syslog(LOG_WARNING, "perdir: writing slot %d of %s failed: %s\n", slot, PERDIR_FILE_PATH,
             std::strerror(errno));
      // A file that cannot be written in place is replaced whole next time.
      d.setU16(rec::fileReset, 1);
      return PERDIR_SLOTS;
    }
    written(d, slot);
    if (count == 1 || d.markedCount() == 0) return slot + 1;
    if (count > 0) --count;
  }
  return PERDIR_SLOTS;
}

// A new file: every slot up to the last one in use, written to a temporary
// name and renamed over the old file, so a cut write never loses it.
bool writeWholeFile(const Dir& d) {
  closeRecordFile();
  int last = -1;
  for (int slot = 0; slot < PERDIR_SLOTS; ++slot) {
    Entry e = d.slot(slot);
    if (e.itemId() != 0 || e.deleted() || e.marked()) last = slot;
  }
  std::string path = filePath(), temp = path + ".tmp";
  FILE* fp = std::fopen(temp.c_str(), "w");
  if (!fp) return false;
  std::string text = versionLine();
  for (int slot = 0; slot <= last; ++slot) {
    Entry e = d.slot(slot);
    if (e.deleted()) e.setI32(entry::itemId, 0);
    PerdirEntry copy;
    std::memcpy(copy.bytes, e.data(), PERDIR_ENTRY_SIZE);
    text += formatLine(copy);
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), fp) == text.size() && std::fflush(fp) == 0 &&
            fsync(fileno(fp)) == 0;
  ok = std::fclose(fp) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    syslog(LOG_WARNING, "perdir: writing %s failed: %s\n", PERDIR_FILE_PATH, std::strerror(errno));
    std::remove(temp.c_str());
    return false;
  }
  for (int slot = 0; slot < PERDIR_SLOTS; ++slot)
    if (d.slot(slot).marked()) written(d, slot);
  d.setU16(rec::markedCount, 0);
  d.setU16(rec::writeCursor, PERDIR_SLOTS);
  d.setU16(rec::fileReset, 0);
  return true;
}

// Keeps a file whose first line cannot be read, for a person to look at.
void setAside(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || st.st_size == 0) return;
  std::string aside = path + ".bad";
  if (std::rename(path.c_str(), aside.c_str()) == 0)
    syslog(LOG_WARNING, "perdir: %s has no version line; kept as %s.bad\n", PERDIR_FILE_PATH,
           PERDIR_FILE_PATH);
}

void loadStart(const Dir& d, int& delay) {
  d.setU16(rec::fileReset, 1);
  d.setState(PERDIR_SYNC_IDLE);
  closeRecordFile();
  std::string path = filePath();
  g_file.fp = std::fopen(path.c_str(), "r+");
  if (g_file.fp) {
    char line[PERDIR_LINE_BUFFER_SIZE];
    if (std::fgets(line, sizeof line, g_file.fp) && line[0] == 'v') {
      std::string_view v(line);
      size_t pos = 1;
      int64_t major = nextInt(v, pos), minor = nextInt(v, pos);
      if (major == PERDIR_VERSION_MAJOR && minor == PERDIR_VERSION_MINOR)
        d.setU16(rec::fileReset, 0);
      if (major == PERDIR_VERSION_MAJOR) {
        d.setState(PERDIR_SYNC_LOADING);
        g_file.nextLine = 0;
        delay = kTicksLoad;
      } else {
        closeRecordFile();
      }
    } else {
      closeRecordFile();
      setAside(path);
    }
  }
  spddialNewEntry(d, 1, 0, 0, false);
}

// Reads slot lines: at most limit of them (0: to the end), pausing when a
// call starts unless honourCalls is false.
void loadLines(const Dir& d, int& delay, int limit, bool honourCalls) {
  d.setState(PERDIR_SYNC_IDLE);
  if (!g_file.fp) return;
  bool fresh = d.u16(rec::fileReset) != 0;
  for (int n = 1;; ++n) {
    char line[PERDIR_LINE_BUFFER_SIZE];
    if (!std::fgets(line, sizeof line, g_file.fp)) {
      closeRecordFile();
      return;
    }
    PerdirEntry c;
    if (parseLine(line, c)) {
      Entry e(&c);
      if (e.itemId() != 0 && !e.deleted()) {
        uint8_t dials[PERDIR_PHONES];
        for (int p = 0; p < PERDIR_PHONES; ++p) dials[p] = e.u8(entry::speedDial(p));
        int32_t id = newEntry(d, e.itemId(), g_file.nextLine, e, fresh);
        for (int p = 0; id != 0 && p < PERDIR_PHONES; ++p)
          if (dials[p] != 0) spddialNewEntry(d, dials[p], id, p, false);
      }
    }
    ++g_file.nextLine;
    if (limit != 0 && n >= limit) {
      d.setState(PERDIR_SYNC_LOADING);
      delay = kTicksLoad;
      return;
    }
    if (honourCalls && !callIdle()) {
      d.setState(PERDIR_SYNC_LOADING);
      delay = kTicksTurn;
      return;
    }
  }
}

void idleTurn(const Dir& d, int& delay) {
  if (d.markedCount() == 0) return;
  if (d.u16(rec::fileReset)) {
    if (callIdle()) writeWholeFile(d);
    return;
  }
  if (!g_file.fp) g_file.fp = std::fopen(filePath().c_str(), "r+");
  if (!g_file.fp) {
    // No file to write in place: the next turn writes a whole new one.
    d.setU16(rec::fileReset, 1);
    delay = kTicksWrite;
    return;
  }
  d.setState(PERDIR_SYNC_WRITING);
  delay = kTicksWrite;
}

void writeTurn(const Dir& d, int& delay) {
  if (!g_file.fp) {
    // Closed under the task (a flush or a whole-file write): start over.
    d.setState(PERDIR_SYNC_IDLE);
    return;
  }
  if (!callIdle()) return;
  int cursor = d.u16(rec::writeCursor);
  if (cursor >= PERDIR_SLOTS) cursor = 0;
  cursor = writeToFlash(d, g_file.fp, cursor, 1);
  d.setU16(rec::writeCursor, static_cast<uint16_t>(cursor));
  if (cursor < PERDIR_SLOTS && d.markedCount() > 0) {
    delay = kTicksWrite;
  } else {
    closeRecordFile();
    d.setState(PERDIR_SYNC_IDLE);
  }
}

SyncSleep g_sleep = nullptr;
void* g_sleepContext = nullptr;
std::atomic<int> g_running{0};

}  // namespace

std::string versionLine() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "v%4d,%4d\n", PERDIR_VERSION_MAJOR, PERDIR_VERSION_MINOR);
  return buf;
}

std::string formatLine(const PerdirEntry& contact) {
  Entry e(const_cast<uint8_t*>(contact.bytes));
  std::string out;
  out.reserve(PERDIR_LINE_SIZE);
  for (const LineField& f : kLine) {
    if (f.kind == LineKind::Text) {
      formatStr(out, e.text(f.source), f.width);
    } else {
      uint32_t v = numberOf(e, f.source);
      if (f.source.offset == entry::flags.offset) v &= ~uint32_t(PERDIR_FLAG_MARKED);
      formatInt(out, v);
    }
  }
  out.back() = '\n';
  return out;
}

bool parseLine(std::string_view line, PerdirEntry& contact) {
  std::memset(contact.bytes, 0, PERDIR_ENTRY_SIZE);
  if (line.empty()) return false;
  Entry e(&contact);
  size_t pos = 0;
  for (const LineField& f : kLine) {
    if (f.kind == LineKind::Text) {
      e.setText(f.source, nextText(line, pos, f.source.size - 1));
    } else {
      uint32_t v = static_cast<uint32_t>(nextInt(line, pos));
      if (f.source.size == 1)
        e.setU8(f.source, static_cast<uint8_t>(v));
      else if (f.source.size == 2)
        e.setU16(f.source, static_cast<uint16_t>(v));
      else
        e.setI32(f.source, static_cast<int32_t>(v));
    }
  }
  return true;
}

void closeRecordFile() {
  if (g_file.fp) std::fclose(g_file.fp);
  g_file.fp = nullptr;
}

void setSyncSleep(SyncSleep sleep, void* context) {
  g_sleep = sleep;
  g_sleepContext = context;
}

int syncTasksRunning() {
  return g_running.load();
}

void countSyncTask(int change) {
  g_running += change;
}

SyncWait currentSyncWait() {
  return SyncWait{g_sleep, g_sleepContext};
}

void runSyncTask(SyncWait wait) {
  int delay = kTicksTurn;
  for (;;) {
    if (wait.sleep) {
      if (!wait.sleep(delay, wait.context)) break;
    } else {
      NU_Sleep(delay);
    }
    delay = syncTurn();
  }
  --g_running;
}

int syncTurn() {
  DirLock lock;
  if (!lock.ok()) return kTicksTurn;
  Dir d = lock.dir();
  int delay = kTicksTurn;
  switch (d.state()) {
    case PERDIR_SYNC_LOAD_PENDING:
      loadStart(d, delay);
      break;
    case PERDIR_SYNC_LOADING:
      loadLines(d, delay, kLinesPerTurn, true);
      break;
    case PERDIR_SYNC_IDLE:
      idleTurn(d, delay);
      break;
    case PERDIR_SYNC_WRITING:
      writeTurn(d, delay);
      break;
    default:
      break;
  }
  return delay;
}

}  // namespace l5347::perdir

using namespace l5347::perdir;

L5347_API void gDir_syncPerDir(void) {
  countSyncTask(1);
  runSyncTask(currentSyncWait());
}

L5347_API int perdir_flush_to_flash(void) {
  void* p = nullptr;
  int r = gDir_getVarPointer(&p, nullptr);
  if (r != 0) return r;
  Dir d(static_cast<uint8_t*>(p));
  if (d.markedCount() > 0) {
    int delay = 0;
    // Lines not yet loaded must be read before any line is written over them.
    if (d.state() == PERDIR_SYNC_LOADING && g_file.fp) loadLines(d, delay, 0, false);
    if (d.state() != PERDIR_SYNC_LOADING) {
      bool wrote = false;
      if (!d.u16(rec::fileReset)) {
        if (!g_file.fp) g_file.fp = std::fopen(filePath().c_str(), "r+");
        if (g_file.fp) {
          writeToFlash(d, g_file.fp, 0, -1);
          d.setU16(rec::writeCursor, PERDIR_SLOTS);
          wrote = true;
        } else {
          d.setU16(rec::fileReset, 1);
        }
      }
      if (d.u16(rec::fileReset)) wrote = writeWholeFile(d);
      if (wrote) d.setState(PERDIR_SYNC_IDLE);
      closeRecordFile();
    }
  }
  gDir_releaseVarPointer(p, 0);
  return 0;
}
