// Shared pieces of the benchmarks: the anchor's CPU-feature mask, alternating timing of our code
// and its anchor in one process, and the printed lines.
#pragma once

#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// The handset's ARM core has no SSSE3, AVX or SHA instructions: libcrypto is kept off them too.
// libcrypto reads the mask when it initialises, so a program that starts without it sets it and
// executes itself again, before any libcrypto call.
extern const char kAnchorCpuMask[];
void RequireAnchorCpuMask(char** argv);

// The digest rows are also measured against libcrypto with SSSE3 left on (AVX and SHA still
// off): its SHA-1 uses SSSE3, so the core's mask alone would flatter our SHA-1.
struct AnchorMask {
  const char* name;   // as given to --anchor
  const char* mask;   // OPENSSL_ia32cap
  const char* lacks;  // the instructions the anchor runs without
};
extern const AnchorMask kAnchorMasks[2];
// Runs argv[0] once per mask as a child with OPENSSL_ia32cap set and "--anchor NAME" added, its
// output passed through; answers 0 when every child exits 0.
int RunUnderEachAnchorMask(char** argv);

inline double ThreadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double MonotonicSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Seconds per call of the fastest of several batches of each, ours and the anchor taking turns so
// that both see the same machine.
struct Timing {
  double ours = 0;
  double anchor = 0;
};

template <class Fn>
double TimeBatch(Fn& fn, long reps) {
  const double start = ThreadCpuSeconds();
  for (long i = 0; i < reps; ++i) fn();
  return ThreadCpuSeconds() - start;
}

// Enough repetitions for one batch to take about `seconds`.
template <class Fn>
long Calibrate(Fn& fn, double seconds) {
  long reps = 1;
  for (;;) {
    const double t = TimeBatch(fn, reps);
    if (t >= seconds / 4 || reps > (1L << 40)) {
      const double per = t / static_cast<double>(reps);
      const long n = per > 0 ? static_cast<long>(seconds / per) : reps;
      return n < 1 ? 1 : n;
    }
    reps *= 4;
  }
}

template <class Ours, class Anchor>
Timing TimeAlternately(Ours ours, Anchor anchor, int rounds = 9, double batchSeconds = 0.03) {
  const long nOurs = Calibrate(ours, batchSeconds);
  const long nAnchor = Calibrate(anchor, batchSeconds);
  Timing best;
  for (int r = 0; r < rounds; ++r) {
    const double a = TimeBatch(ours, nOurs) / static_cast<double>(nOurs);
    const double b = TimeBatch(anchor, nAnchor) / static_cast<double>(nAnchor);
    if (r == 0 || a < best.ours) best.ours = a;
    if (r == 0 || b < best.anchor) best.anchor = b;
  }
  return best;
}

// The middle value (the upper of the two middle ones for an even count); 0 for none.
double Median(std::vector<double> v);

// Runs a program with an argument vector and waits for it: its exit status, or -1. With root
// set, HANDSET_ROOT is that root for the program; quiet sends its output to /dev/null.
int RunProgram(const std::vector<std::string>& argv, const std::string& root = "",
               bool quiet = false);

// Moves the process into IPC and network namespaces of its own with loopback up, so that a
// running sandbox's fixed queue keys and ports are not touched (needs root); false on failure.
bool PrivateIpcAndNetwork();

// Keeps a result alive so that the timed work is not optimised away.
void Consume(const void* p, size_t n);

// Collects the cases of one program and prints one line each, then the verdict as the last line.
class Report {
 public:
  // The goal every case has unless it names its own: the least acceptable ratio
  // (higherIsBetter) or the greatest.
  Report(std::string what, double goal, bool higherIsBetter);
  void Case(const std::string& name, const std::string& detail, double ratio);
  void Case(const std::string& name, const std::string& detail, double ratio, double goal,
            bool higherIsBetter);
  // A case whose two outputs differ: printed and counted as a failure.
  void Mismatch(const std::string& name);
  // Prints the last line: the ratio of the case nearest to (or furthest past) its goal, that goal
  // and whether every case meets its own. Answers the exit status: 0 when all are met.
  int Finish();

 private:
  std::string m_what;
  double m_goal;
  bool m_higher;
  bool m_any = false;
  bool m_mismatch = false;
  bool m_allMet = true;
  double m_worstMargin = 0;
  std::string m_worstLine;
};

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace bench
