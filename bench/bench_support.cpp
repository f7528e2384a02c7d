#include "bench_support.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace bench {

const char kAnchorCpuMask[] = "~0x1000020000000000:~0xFFFFFFFF";

void RequireAnchorCpuMask(char** argv) {
  const char* set = getenv("OPENSSL_ia32cap");
  if (set != nullptr && strcmp(set, kAnchorCpuMask) == 0) return;
  setenv("OPENSSL_ia32cap", kAnchorCpuMask, 1);
  execv("/proc/self/exe", argv);
  perror("re-executing with OPENSSL_ia32cap");
  exit(2);
}

const AnchorMask kAnchorMasks[2] = {
    {"core", kAnchorCpuMask, "SSSE3, AVX, AVX2, SHA"},
    {"ssse3", "~0x1000000000000000:~0xFFFFFFFF", "AVX, AVX2, SHA"},
};

int RunUnderEachAnchorMask(char** argv) {
  int status = 0;
  for (const AnchorMask& m : kAnchorMasks) {
    fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
      perror("fork");
      return 2;
    }
    if (pid == 0) {
      setenv("OPENSSL_ia32cap", m.mask, 1);
      char anchorFlag[] = "--anchor";
      char* args[] = {argv[0], anchorFlag, const_cast<char*>(m.name), nullptr};
      execv("/proc/self/exe", args);
      perror("executing the benchmark for an anchor mask");
      _exit(2);
    }
    int st = 0;
    if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0) status = 1;
  }
  return status;
}

int RunProgram(const std::vector<std::string>& argv, const std::string& root, bool quiet) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (quiet) {
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
      }
    }
    if (!root.empty()) setenv("HANDSET_ROOT", root.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PrivateIpcAndNetwork() {
  if (unshare(CLONE_NEWIPC | CLONE_NEWNET) != 0) return false;
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  ifreq ifr{};
  std::snprintf(ifr.ifr_name, IFNAMSIZ, "lo");
  bool ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  ok = ok && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  close(s);
  return ok;
}

namespace {
volatile unsigned char g_sink;
}  // namespace

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void Consume(const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  unsigned char x = 0;
  for (size_t i = 0; i < n; ++i) x ^= b[i];
  g_sink = x;
}

std::string Format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

Report::Report(std::string what, double goal, bool higherIsBetter)
    : m_what(std::move(what)), m_goal(goal), m_higher(higherIsBetter) {}

void Report::Case(const std::string& name, const std::string& detail, double ratio) {
  Case(name, detail, ratio, m_goal, m_higher);
}

void Report::Case(const std::string& name, const std::string& detail, double ratio, double goal,
                  bool higherIsBetter) {
  const bool met = higherIsBetter ? ratio >= goal : ratio <= goal;
  const std::string verdict =
      Format("ratio %.2f (goal %s %.2f)", ratio, higherIsBetter ? ">=" : "<=", goal);
  printf("%-28s %s  %s %s\n", name.c_str(), detail.c_str(), verdict.c_str(),
         met ? "met" : "NOT MET");
  fflush(stdout);
  // How far the case is past its goal: below 1 when it misses.
  const double margin = higherIsBetter ? ratio / goal : goal / ratio;
  if (!m_any || margin < m_worstMargin) {
    m_worstMargin = margin;
    m_worstLine = verdict + ", worst: " + name;
  }
  m_allMet = m_allMet && met;
  m_any = true;
}

void Report::Mismatch(const std::string& name) {
  printf("%-28s outputs of ours and the anchor differ\n", name.c_str());
  fflush(stdout);
  m_mismatch = true;
}

int Report::Finish() {
  if (m_mismatch || !m_any) {
    printf("%s: ratio n/a (outputs differ or nothing measured) NOT MET\n", m_what.c_str());
    return 1;
  }
  printf("%s: %s: %s\n", m_what.c_str(), m_worstLine.c_str(), m_allMet ? "met" : "NOT MET");
  return m_allMet ? 0 : 1;
}

}  // namespace bench
