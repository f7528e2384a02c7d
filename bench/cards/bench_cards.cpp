// Times the built-in cards through the view layers: start-up (shared GUI
// record, font, planes, display, engine with the decks indexed), then for each
// card showing it with a parameter dictionary, painting every layer,
// composing and flushing; prints the worst and median card and their ratio to
// one memcpy of a frame. Goal: every card's median under 1 ms. The median is
// what is judged: a single slow draw on a shared machine is preemption, not the
// card. Exits 1 when the goal is missed.
//
// Runs on a private root with the generated skin and fonts unless
// $HANDSET_ROOT is set. An argument times only the cards whose deck/id
// contains it (for a profile).
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib5347/gui.h"
#include "lib5347/shrec.h"
#include "screen_support.h"
#include "ui/appmgr.h"
#include "ui/deckstore.h"
#include "ui/fontdrv.h"
#include "ui/image.h"
#include "ui/listview.h"
#include "ui/surface.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every built-in card's median show-and-paint time stays under this.
constexpr double kGoalMs = 1.0;

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// A value for each parameter the card reads: pictures for the icon and image
// parameters, numbers where the markup wants them, short text elsewhere.
Dict* paramsFor(const hs::ui::cards::CardRef& card) {
  Dict* d = Dict_CreateStrings();
  for (size_t i = 0; i < card.paramCount; ++i) {
    const std::string p = card.params[i];
    const char* v = "Sample";
    if (p.rfind("ic", 0) == 0) v = "icon_speaker.png";
    if (p == "backimg") v = "homepage.png";
    if (p == "font" || p == "nframe" || p == "ndelay" || p.rfind("h", 0) == 0) v = "1";
    if (p == "tform") v = "h:i A";
    Dict_SetString(d, p.c_str(), v);
  }
  return d;
}

void drain() {
  for (int i = 0; i < 8 && GUI_RunPendingMessages() > 0; ++i) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  std::string root;
  if (!std::getenv("HANDSET_ROOT")) {
    root = bench::MakeScreenRoot("bench_cards", HANDSET_GRAPHICS_DIR);
    if (root.empty()) {
      std::fprintf(stderr, "bench_cards: cannot make a root\n");
      return 1;
    }
    setenv("HANDSET_ROOT", root.c_str(), 1);
  }
  const auto t0 = Clock::now();
  // The GUI record is a System V segment: a private IPC namespace keeps the
  // bench off a running handset's. Without one (no privilege) a record that
  // exists already is left alone.
  (void)unshare(CLONE_NEWIPC);
  if (init_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0) != 1) {
    std::fprintf(stderr,
                 "bench_cards: the GUI record exists (a running or killed sandbox's): stop it, or "
                 "remove the record with ipcrm\n");
    bench::RemoveScreenRoot(root);
    return 1;
  }
  GUI_initGGuiVarStruct();
  GUI_LoadBuiltinPhrases();
  T2K_Init();
  if (FNT_LoadFonts(FNT_DEFAULT_FONT, 0) != 0 || GUI_OpenDisplay() != 0) {
    std::fprintf(stderr, "bench_cards: no font or frame buffer below the root\n");
    rm_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0);
    bench::RemoveScreenRoot(root);
    return 1;
  }
  GUI_InitSurfaces();
  GUI_Init();
  GUI_PostRequest(nullptr, "event=APP_REQUEST&amp;target=bench", nullptr, nullptr, nullptr);
  drain();
  GUI_PaintAllLayers();  // the first paint loads the skin pictures
  const double startup = ms(Clock::now() - t0);

  const double frameCopy = bench::FrameCopyMs();

  constexpr int kRounds = 100;
  double worst = 0, worstMedian = 0;
  std::string worstCard;
  std::vector<double> all;
  int cards = 0;
  std::printf("%-28s %10s %10s %10s\n", "card", "median ms", "worst ms", "x memcpy");
  for (const hs::ui::cards::CardRef* card : hs::ui::cards::kAllCards) {
    const char* text = hs::ui::findCard(*card);
    if (text == nullptr) continue;
    if (!only.empty() && (std::string(card->deck) + "/" + card->id).find(only) == std::string::npos)
      continue;
    Dict* params = paramsFor(*card);
    std::vector<double> t;
    for (int i = 0; i < kRounds; ++i) {
      const auto s = Clock::now();
      GUI_ShowCard(text, params);
      GUI_PaintAllLayers();
      t.push_back(ms(Clock::now() - s));
      drain();
    }
    Dict_Destroy(params);
    const double med = bench::Median(t), w = *std::max_element(t.begin(), t.end());
    const std::string name = std::string(card->deck) + "/" + card->id;
    if (med > worstMedian) worstMedian = med, worstCard = name;
    worst = std::max(worst, w);
    all.insert(all.end(), t.begin(), t.end());
    ++cards;
    std::printf("%-28s %10.3f %10.3f %10.1f\n", name.c_str(), med, w, med / frameCopy);
  }
  std::printf("cards             %d\n", cards);
  std::printf("start-up          %.2f ms\n", startup);
  std::printf("frame memcpy      %.4f ms\n", frameCopy);
  std::printf("median card       %.3f ms (%.1f x memcpy)\n", bench::Median(all),
              bench::Median(all) / frameCopy);
  std::printf("worst median      %.3f ms (%.1f x memcpy) %s\n", worstMedian,
              worstMedian / frameCopy, worstCard.c_str());
  std::printf("worst single draw %.3f ms (%.1f x memcpy), not judged\n", worst, worst / frameCopy);
  const bool met = cards > 0 && worstMedian < kGoalMs;
  std::printf("cards: worst median %.3f ms (goal < %.1f ms), worst: %s: %s\n", worstMedian, kGoalMs,
              worstCard.c_str(), met ? "met" : "NOT MET");
  GUI_ResetForTests();
  GUI_CloseDisplay();
  IMG_ReleaseAll();
  rm_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0);
  bench::RemoveScreenRoot(root);
  return met ? 0 : 1;
}
