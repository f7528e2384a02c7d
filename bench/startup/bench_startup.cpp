// Launch to first paint: scripts/sandbox starts the fakes of the outside
// processes and every deliverable on a fresh root, as scripts/run does, and the
// time until the frame buffer (all zeros at start) first shows a pixel is
// taken. Five launches, each on a root of its own; the median is judged.
// Goal: under 0.5 s. Exits 1 when it is missed.
//
// Runs in IPC and network namespaces of its own, so that a running sandbox's
// fixed queue keys and ports are not touched (needs root, as the tests do).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace {

constexpr double kGoalSeconds = 0.5;
constexpr int kLaunches = 5;
constexpr size_t kFrameBytes = 176 * 220 * 2;

bool painted(const std::string& fb) {
  static std::vector<char> buf(kFrameBytes);
  const int fd = open(fb.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = pread(fd, buf.data(), buf.size(), 0);
  close(fd);
  for (ssize_t i = 0; i < n; ++i)
    if (buf[static_cast<size_t>(i)] != 0) return true;
  return false;
}

// Seconds from the launch to the first painted pixel; negative when nothing was
// painted within 20 s.
double launchOnce(const std::string& script, const std::string& build) {
  char pattern[] = "/tmp/bench_startup.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return -1;
  const std::string root = std::string(pattern) + "/root";
  if (bench::RunProgram({script, "make-root", root, build}) != 0) return -1;
  const std::string fb = root + "/dev/fb0";
  const double t0 = bench::MonotonicSeconds();
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int log = open((std::string(pattern) + "/sandbox.out").c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    execl(script.c_str(), script.c_str(), "launch", root.c_str(), build.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  double seconds = -1;
  while (pid > 0 && bench::MonotonicSeconds() - t0 < 20) {
    if (painted(fb)) {
      seconds = bench::MonotonicSeconds() - t0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (pid > 0) {
    kill(-pid, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) != pid; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  bench::RunProgram({"/bin/rm", "-rf", pattern});
  return seconds;
}

}  // namespace

int main() {
  if (!bench::PrivateIpcAndNetwork()) {
    std::perror("bench_startup: private IPC and network namespaces (run as root)");
    return 2;
  }
  const std::string script = std::string(HANDSET_SOURCE_DIR) + "/scripts/sandbox";
  std::printf("launch to first paint: scripts/sandbox launch on a fresh root, %d launches\n",
              kLaunches);
  std::vector<double> times;
  for (int i = 0; i < kLaunches; ++i) {
    const double s = launchOnce(script, HANDSET_BINARY_DIR);
    if (s < 0) {
      std::printf("launch %d: nothing painted within 20 s\n", i + 1);
      std::printf("start-up: NOT MET (no paint)\n");
      return 1;
    }
    std::printf("launch %d: first paint after %.3f s\n", i + 1, s);
    times.push_back(s);
  }
  const double median = bench::Median(times);
  const bool met = median < kGoalSeconds;
  std::printf("start-up: median launch to first paint %.3f s (goal < %.1f s): %s\n", median,
              kGoalSeconds, met ? "met" : "NOT MET");
  return met ? 0 : 1;
}
