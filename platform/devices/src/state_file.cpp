#include "state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string_view>

namespace hs::devices {

namespace {

StateMap parse(const std::string& text) {
  StateMap m;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    size_t sp = line.find(' ');
    if (!line.empty()) {
      if (sp == std::string_view::npos)
        m[std::string(line)] = "";
      else
        m[std::string(line.substr(0, sp))] = std::string(line.substr(sp + 1));
    }
    pos = end + 1;
  }
  return m;
}

}  // namespace

bool withState(const std::string& hostPath, const std::function<bool(StateMap&)>& fn) {
  std::string path = hostPath + ".state";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX) != 0) {
    ::close(fd);
    return false;
  }
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  StateMap m = parse(text);
  bool ok = true;
  if (fn(m)) {
    std::string out;
    for (const auto& [k, v] : m) out += k + " " + v + "\n";
    ok = ftruncate(fd, 0) == 0 &&
         pwrite(fd, out.data(), out.size(), 0) == static_cast<ssize_t>(out.size());
  }
  flock(fd, LOCK_UN);
  ::close(fd);
  return ok;
}

}  // namespace hs::devices
