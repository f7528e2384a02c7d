// The user list: the user names of profile 0 last used, most recent first.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "hs/path.h"
#include "lib5347/cfgstore.h"
#include "lib5347/profiles.h"

using namespace l5347;

namespace {

// A line is a prefix and a user name, at most 63 characters before its
// newline.
constexpr size_t kLineText = 63;

bool readLines(std::vector<std::string>& lines) {
  std::ifstream in(hs::resolvePath(USER_LIST_PATH));
  if (!in) return false;
  std::string line;
  while (lines.size() < USER_LIST_LINES && std::getline(in, line)) {
    if (line.size() > kLineText) line.resize(kLineText);
    lines.push_back(line);
  }
  return true;
}

std::string entry(const char* prefix, const std::string& user) {
  std::string s = prefix ? prefix : "";
  s += user;
  if (s.size() > kLineText) s.resize(kLineText);
  return s;
}

std::string profileZeroUser(int flag) {
  WlanProfile p{};
  if (getCfgData(p.bytes, 0, CFG_WLAN_PROFILE, flag) != 1) return {};
  return get(p, wlan::userName);
}

}  // namespace

int getUserList(char* buffer, const char* prefix) {
  if (!buffer) return 0;
  if (uint8_t* store = cfgstore::attach()) {
    cfgstore::GroupLock lock(CFG_WLAN_PROFILE);
    if (lock.held()) std::memset(store + CFG_OFF_PROMPT_USER, 0, 2 * CFG_PROMPT_TEXT_SIZE);
  }
  size_t at = 0;
  buffer[0] = 0;
  std::vector<std::string> lines;
  if (readLines(lines)) {
    int count = 0;
    for (const std::string& l : lines) {
      // Never past the buffer's guaranteed size.
      if (at + l.size() + 1 > USER_LIST_BUFFER_SIZE) break;
      std::memcpy(buffer + at, l.c_str(), l.size() + 1);
      at += l.size();
      ++count;
    }
    return count;
  }
  std::string user = profileZeroUser(0);
  if (user.empty()) return 0;
  std::string e = entry(prefix, user);
  if (at + e.size() + 1 > USER_LIST_BUFFER_SIZE) return 0;
  std::memcpy(buffer + at, e.c_str(), e.size() + 1);
  return 1;
}

int setUserList(const char* prefix) {
  std::string user = profileZeroUser(1);
  if (user.empty()) return 0;
  std::string line = entry(prefix, user);
  std::vector<std::string> lines;
  if (readLines(lines)) {
    if (!lines.empty() && lines.front() == line) return 1;
    size_t pos = lines.size();
    for (size_t i = 1; i < lines.size(); ++i) {
      if (lines[i] == line) {
        pos = i;
        break;
      }
    }
    if (pos == lines.size()) {
      pos = lines.size();
      for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) {
          pos = i;
          break;
        }
      }
      if (pos == lines.size() && lines.size() >= USER_LIST_LINES) pos = USER_LIST_LINES - 1;
    }
    if (pos >= lines.size()) lines.resize(pos + 1);
    for (size_t i = pos; i > 0; --i) lines[i] = lines[i - 1];
    lines[0] = line;
  } else {
    lines.push_back(line);
  }
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  // Rewritten whole: a shorter list must not leave the old tail behind.
  std::string path = hs::resolvePath(USER_LIST_PATH);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  fchmod(fd, 0644);
  (void)!write(fd, text.data(), text.size());
  close(fd);
  return 1;
}
