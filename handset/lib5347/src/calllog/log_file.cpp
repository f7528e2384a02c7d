#include "calllog/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "hs/path.h"

extern "C" {
__attribute__((visibility("default"))) char SIG3GUI_FileName[CID_LISTS][CID_FILE_NAME_SIZE] = {
    "missedcalls.log", "placedcalls.log", "recvedcalls.log", "intcomcalls.log"};
}

namespace l5347::calllog {
namespace {

std::string g_directory = "/etc/";

constexpr int kMajor = 6;
constexpr int kMinor = 1;
constexpr size_t kMaxLine = 511;
// A file far larger than its format is not read whole.
constexpr size_t kMaxFileRead = 4 * CID_FILE_SIZE;

// Every value keeps its width, so every line keeps its place.
int clampTo(int v, int width) {
  int hi = width == 2 ? 99 : 9999;
  int lo = width == 2 ? -9 : -999;
  return std::clamp(v, lo, hi);
}

std::string numberField(int v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%*d", width, clampTo(v, width));
  return buf;
}

std::string textField(const std::string& t, size_t width) {
  std::string e = escapeField(t, width);
  return std::string(width - e.size(), ' ') + e;
}

int parseNumber(const std::string& f) {
  size_t i = f.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  if (f[i] == '-') return -1;
  return static_cast<int>(std::strtol(f.c_str() + i, nullptr, 10));
}

std::string parseText(const std::string& f) {
  size_t i = f.find_first_not_of(' ');
  return i == std::string::npos ? std::string() : f.substr(i);
}

struct ReadResult {
  bool versionOk = false;
  bool exact = false;  // 6.1
  int newest = -1, firstFree = -1;
  int slotLines = 0;
  std::vector<bool> present = std::vector<bool>(CID_SLOTS, false);
};

// Fills v's slots from the file's slot lines; raw splits its text so that the
// escape of the last field never swallows the line feed.
ReadResult readLines(const ListView& v, const std::string& content) {
  ReadResult r;
  size_t pos = 0;
  while (pos < content.size() && r.slotLines < CID_SLOTS) {
    size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    std::string text = content.substr(pos, end - pos);
    pos = end + 1;
    if (text.size() > kMaxLine) {
      ++r.slotLines;
      continue;
    }
    if (!text.empty() && text[0] == 'v') {
      int major = 0, minor = 0, newest = 0, firstFree = 0;
      if (std::sscanf(text.c_str(), "vers: %d,%d,%d,%d", &major, &minor, &newest, &firstFree) != 4)
        major = 0;
      r.versionOk = major == kMajor && newest != firstFree;
      r.exact = major == kMajor && minor == kMinor;
      r.newest = newest;
      r.firstFree = firstFree;
      if (!r.versionOk) break;
      continue;
    }
    ++r.slotLines;
    std::vector<std::string> f = splitFields(text);
    if (f.size() != 20) continue;
    int s = parseNumber(f[0]);
    if (s < 0 || s >= CID_SLOTS) continue;
    std::memset(v.slot(s), 0, CID_ENTRY_SIZE);
    v.setI32(s, ownSlot, s);
    v.setI32(s, line, parseNumber(f[1]));
    v.setText(s, lineDirNumber, parseText(f[2]));
    std::string shown = parseText(f[3]);
    std::string number = parseText(f[19]);
    if (number.empty()) number = shown;
    v.setText(s, phone, number);
    if (shown != number) v.setText(s, sPhone, shown);
    v.setText(s, name, parseText(f[4]));
    uint8_t* e = v.slot(s);
    e[month.offset] = static_cast<uint8_t>(parseNumber(f[5]));
    e[day.offset] = static_cast<uint8_t>(parseNumber(f[6]));
    e[hour.offset] = static_cast<uint8_t>(parseNumber(f[7]));
    e[minute.offset] = static_cast<uint8_t>(parseNumber(f[8]));
    v.setText(s, lPhone, parseText(f[9]));
    v.setText(s, lName, parseText(f[10]));
    v.setText(s, aPhone, parseText(f[11]));
    v.setText(s, aName, parseText(f[12]));
    v.setI32(s, duration, parseNumber(f[13]));
    v.setI32(s, status, parseNumber(f[14]));
    v.setI32(s, next, parseNumber(f[15]));
    v.setI32(s, reserved1, parseNumber(f[16]));
    v.setI32(s, reserved2, parseNumber(f[17]));
    int used = parseNumber(f[18]);
    hs::ByteWriter(e, CID_ENTRY_SIZE).u16leAt(inUse.offset, used == 1 ? 1 : 0);
    r.present[s] = true;
  }
  return r;
}

// Both chains must be whole: every slot on exactly one, links in range, no
// cycle, used slots only on the used chain.
bool chainsSound(const ListView& v, const ReadResult& r) {
  std::vector<bool> seen(CID_SLOTS, false);
  auto walk = [&](int s, bool wantUsed) {
    for (int steps = 0; s != -1; ++steps) {
      if (s < 0 || s >= CID_SLOTS || seen[s] || steps >= CID_SLOTS || v.used(s) != wantUsed)
        return false;
      seen[s] = true;
      s = v.i32(s, next);
    }
    return true;
  };
  if (!walk(r.newest, true) || !walk(r.firstFree, false)) return false;
  return std::all_of(seen.begin(), seen.end(), [](bool b) { return b; });
}

// Rebuilds both chains from the lines that were read: the entries that can be
// followed from the newest keep their order, other used entries follow, newest
// call first; everything else becomes free.
void repair(const ListView& v, const ReadResult& r) {
  std::vector<int> order;
  std::vector<bool> taken(CID_SLOTS, false);
  for (int s = r.newest, steps = 0; s >= 0 && s < CID_SLOTS && !taken[s] && r.present[s] &&
                                    v.used(s) && steps < CID_SLOTS;
       s = v.i32(s, next), ++steps) {
    taken[s] = true;
    order.push_back(s);
  }
  std::vector<int> rest;
  for (int s = 0; s < CID_SLOTS; ++s)
    if (!taken[s] && r.present[s] && v.used(s)) rest.push_back(s);
  auto when = [&](int s) {
    const uint8_t* e = v.slot(s);
    return e[month.offset] << 24 | e[day.offset] << 16 | e[hour.offset] << 8 | e[minute.offset];
  };
  std::stable_sort(rest.begin(), rest.end(), [&](int a, int b) { return when(a) > when(b); });
  order.insert(order.end(), rest.begin(), rest.end());
  std::vector<uint8_t> keep(CID_LIST_SIZE);
  std::memcpy(keep.data(), v.base(), CID_LIST_SIZE);
  v.empty();
  for (int s : order) std::memcpy(v.slot(s), keep.data() + slotOffset(s), CID_ENTRY_SIZE);
  for (size_t i = 0; i < order.size(); ++i)
    v.setI32(order[i], next, i + 1 < order.size() ? order[i + 1] : -1);
  v.setHeader(newest, order.empty() ? -1 : order.front());
  std::vector<bool> inOrder(CID_SLOTS, false);
  for (int s : order) inOrder[s] = true;
  int firstFreeSlot = -1, previous = -1;
  for (int s = 0; s < CID_SLOTS; ++s) {
    if (inOrder[s]) continue;
    if (previous >= 0)
      v.setI32(previous, next, s);
    else
      firstFreeSlot = s;
    v.setI32(s, next, -1);
    previous = s;
  }
  v.setHeader(firstFree, firstFreeSlot);
  v.setHeader(major, kMajor);
  v.setHeader(minor, kMinor);
}

void setFlush(const ListView& v, bool written) {
  v.setHeader(flushPending, written ? 0 : 1);
  if (written) v.setHeader(major, kMajor);
}

bool pwriteAll(int fd, const std::string& s, off_t at) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = pwrite(fd, s.data() + done, s.size() - done, at + static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void setLogDirectory(const std::string& directory) { g_directory = directory; }

std::string logPath(int list) { return hs::resolvePath(g_directory + SIG3GUI_FileName[list]); }

std::string escapeField(const std::string& text, size_t width) {
  std::string out;
  for (char c : text) {
    if (c == '\n') continue;
    std::string piece = (c == ',' || c == '\\') ? std::string{'\\', c} : std::string{c};
    if (out.size() + piece.size() > width) break;
    out += piece;
  }
  return out;
}

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool escaped = false;
  for (char c : line) {
    if (escaped) {
      fields.back() += c;
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c != '\n') {
      fields.back() += c;
    }
  }
  return fields;
}

std::string versionLine(const ListView& v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "vers: %4d,%4d,%4d,%4d\n", kMajor, kMinor,
                clampTo(v.header(newest), 4), clampTo(v.header(firstFree), 4));
  return buf;
}

std::string slotLine(const ListView& v, int s) {
  const uint8_t* e = v.slot(s);
  std::string shown = v.text(s, sPhone);
  if (shown.empty()) shown = v.text(s, phone);
  std::string out;
  out.reserve(CID_SLOT_LINE_SIZE);
  auto add = [&](const std::string& f) {
    if (!out.empty()) out += ',';
    out += f;
  };
  add(numberField(s, 4));
  add(numberField(v.i32(s, line), 4));
  add(textField(v.text(s, lineDirNumber), 32));
  add(textField(shown, 32));
  add(textField(v.text(s, name), 39));
  add(numberField(e[month.offset], 2));
  add(numberField(e[day.offset], 2));
  add(numberField(e[hour.offset], 2));
  add(numberField(e[minute.offset], 2));
  add(textField(v.text(s, lPhone), 32));
  add(textField(v.text(s, lName), 39));
  add(textField(v.text(s, aPhone), 32));
  add(textField(v.text(s, aName), 39));
  add(numberField(v.i32(s, duration), 4));
  add(numberField(v.i32(s, status), 4));
  add(numberField(v.i32(s, next), 4));
  add(numberField(v.i32(s, reserved1), 4));
  add(numberField(v.i32(s, reserved2), 4));
  add(numberField(v.used(s) ? 1 : 0, 2));
  add(textField(v.text(s, phone), 32));
  out += '\n';
  return out;
}

bool writeWholeFile(const ListView& v) {
  std::string content = versionLine(v);
  for (int s = 0; s < CID_SLOTS; ++s) content += slotLine(v, s);
  std::string path = logPath(v.number());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && pwriteAll(fd, content, 0);
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (!ok) syslog(LOG_ERR, "CID:: cannot write %s\n", path.c_str());
  setFlush(v, ok);
  return ok;
}

bool writeSlots(const ListView& v, std::vector<int> slots) {
  std::string path = logPath(v.number());
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    setFlush(v, false);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size != CID_FILE_SIZE) {
    close(fd);
    return writeWholeFile(v);
  }
  std::sort(slots.begin(), slots.end());
  slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
  bool ok = pwriteAll(fd, versionLine(v), 0);
  for (int s : slots)
    if (ok && s >= 0 && s < CID_SLOTS)
      ok = pwriteAll(fd, slotLine(v, s), CID_VERSION_LINE_SIZE + CID_SLOT_LINE_SIZE * static_cast<off_t>(s));
  if (close(fd) != 0) ok = false;
  setFlush(v, ok);
  return ok;
}

void loadList(const ListView& v) {
  std::memset(v.base(), 0, CID_LIST_SIZE);
  v.setHeader(major, kMajor);
  v.setHeader(minor, kMinor);
  v.setHeader(countLimit, CID_COUNT_LIMIT);
  std::ifstream in(logPath(v.number()), std::ios::binary);
  if (!in) {
    v.empty();
    writeWholeFile(v);
    return;
  }
  std::string content(kMaxFileRead, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<size_t>(in.gcount()));
  ReadResult r = readLines(v, content);
  if (!r.versionOk) {
    syslog(LOG_WARNING, "CID:: %s: no usable version line, list emptied\n", SIG3GUI_FileName[v.number()]);
    v.empty();
    writeWholeFile(v);
    return;
  }
  v.setHeader(newest, r.newest);
  v.setHeader(firstFree, r.firstFree);
  bool sound = r.slotLines == CID_SLOTS &&
               std::all_of(r.present.begin(), r.present.end(), [](bool b) { return b; }) &&
               chainsSound(v, r);
  if (!sound) {
    syslog(LOG_WARNING, "CID:: %s: damaged, chains rebuilt\n", SIG3GUI_FileName[v.number()]);
    repair(v, r);
  }
  v.setHeader(count, static_cast<int>(v.chain().size()));
  if (!sound || !r.exact) writeWholeFile(v);
}

}  // namespace l5347::calllog
