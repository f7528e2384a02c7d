// Times the drawing of whole screens: start-up (font load, planes, display),
// then for each representative screen painting every layer, composing and
// flushing to the frame buffer; prints the worst and median screen and their
// ratio to one memcpy of a frame. Goal: every screen's median under 1 ms (the
// median is judged: a single slow draw on a shared machine is preemption).
// Exits 1 when the goal is missed.
//
// Runs on a private root with the generated skin and fonts unless
// $HANDSET_ROOT is set.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo_screens.h"
#include "screen_support.h"
#include "ui/fontdrv.h"
#include "ui/image.h"
#include "ui/surface.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kGoalMs = 1.0;

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main() {
  std::string root;
  if (!std::getenv("HANDSET_ROOT")) {
    root = bench::MakeScreenRoot("bench_draw", HANDSET_GRAPHICS_DIR);
    if (root.empty()) {
      std::fprintf(stderr, "bench_draw: cannot make a root\n");
      return 1;
    }
    setenv("HANDSET_ROOT", root.c_str(), 1);
  }
  const auto t0 = Clock::now();
  T2K_Init();
  if (FNT_LoadFonts(FNT_DEFAULT_FONT, 0) != 0 || GUI_OpenDisplay() != 0) {
    std::fprintf(stderr, "bench_draw: no font or frame buffer below the root\n");
    return 1;
  }
  GUI_InitSurfaces();
  hs::skin::demo::paint(0);  // the first paint loads the skin pictures
  hs::skin::demo::composeAndFlush();
  const double startup = ms(Clock::now() - t0);

  const double frameCopy = bench::FrameCopyMs();

  constexpr int kRounds = 300;
  double worst = 0, worstMedian = 0;
  const char* worstScreen = "";
  std::vector<double> all;
  std::printf("%-16s %10s %10s %10s\n", "screen", "median ms", "worst ms", "x memcpy");
  for (int screen = 0; screen < hs::skin::demo::kScreens; ++screen) {
    std::vector<double> t;
    for (int i = 0; i < kRounds; ++i) {
      const auto s = Clock::now();
      hs::skin::demo::paint(screen);
      hs::skin::demo::composeAndFlush();
      t.push_back(ms(Clock::now() - s));
    }
    const double med = bench::Median(t), w = *std::max_element(t.begin(), t.end());
    worst = std::max(worst, w);
    if (med > worstMedian) worstMedian = med, worstScreen = hs::skin::demo::screenName(screen);
    all.insert(all.end(), t.begin(), t.end());
    std::printf("%-16s %10.3f %10.3f %10.1f\n", hs::skin::demo::screenName(screen), med, w,
                med / frameCopy);
  }
  std::printf("start-up          %.2f ms\n", startup);
  std::printf("frame memcpy      %.4f ms\n", frameCopy);
  std::printf("median screen     %.3f ms (%.1f x memcpy)\n", bench::Median(all),
              bench::Median(all) / frameCopy);
  std::printf("worst median      %.3f ms (%.1f x memcpy)\n", worstMedian, worstMedian / frameCopy);
  std::printf("worst single draw %.3f ms (%.1f x memcpy), not judged\n", worst, worst / frameCopy);
  const bool met = worstMedian < kGoalMs;
  std::printf("screens: worst median %.3f ms (goal < %.1f ms), worst: %s: %s\n", worstMedian,
              kGoalMs, worstScreen, met ? "met" : "NOT MET");
  GUI_CloseDisplay();
  IMG_ReleaseAll();
  bench::RemoveScreenRoot(root);
  return met ? 0 : 1;
}
