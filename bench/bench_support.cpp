#include "bench_support.h"

#include <unistd.h>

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

namespace {
volatile unsigned char g_sink;
}  // namespace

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
