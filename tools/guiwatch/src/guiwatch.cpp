#include "guiwatch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "hs/path.h"

namespace guiwatch {

namespace {
constexpr char kStuckFile[] = "/var/tmp/guistuck";
constexpr char kUiName[] = "handsetui";
}  // namespace

int readStuckPid() {
  std::string path = hs::resolvePath(kStuckFile);
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  // Only root or our own user may name a process to kill.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != 0 && st.st_uid != geteuid())) {
    close(fd);
    return -1;
  }
  FILE* f = fdopen(fd, "r");
  if (!f) {
    close(fd);
    return -1;
  }
  int pid = -1;
  if (std::fscanf(f, "%d", &pid) != 1) pid = -1;
  std::fclose(f);
  return pid;
}

bool isUserInterface(pid_t pid) {
  // The kernel's process table, not a file of the device tree.
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char target[4096];
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  std::string exe(target, static_cast<size_t>(n));
  const std::string deleted = " (deleted)";
  if (exe.size() > deleted.size() &&
      exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
    exe.resize(exe.size() - deleted.size());
  std::string::size_type slash = exe.find_last_of('/');
  return exe.substr(slash == std::string::npos ? 0 : slash + 1) == kUiName;
}

pid_t pollOnce() {
  int pid = readStuckPid();
  if (pid <= 0 || !isUserInterface(pid)) return 0;
  if (kill(pid, SIGKILL) != 0) return 0;
  return pid;
}

}  // namespace guiwatch
