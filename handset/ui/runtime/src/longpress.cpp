// Long-press timers, advanced by the one-second work.
#include <mutex>

#include "lib5347/gui_codes.h"
#include "ui/runtime.h"

namespace {

struct Row {
  int key, count, limit, result;
};
constexpr Row kRows[GUI_LONGPRESS_ROWS] = {
    {40, -1, 3, 1}, {11, -1, 2, 2}, {10, -1, 2, 3}, {0, -1, 2, 4}, {1, -1, 2, 5},
    {2, -1, 2, 6},  {3, -1, 2, 7},  {4, -1, 2, 8},  {5, -1, 2, 9}, {6, -1, 2, 10},
    {7, -1, 2, 11}, {8, -1, 2, 12}, {9, -1, 2, 13}};
Row gRows[GUI_LONGPRESS_ROWS] = {kRows[0],  kRows[1],  kRows[2], kRows[3], kRows[4],
                                 kRows[5],  kRows[6],  kRows[7], kRows[8], kRows[9],
                                 kRows[10], kRows[11], kRows[12]};
std::mutex gLock;

}  // namespace

extern "C" {

int GUI_LongPressTimer(int type, int key) {
  std::lock_guard<std::mutex> g(gLock);
  if (type != 0) {
    for (Row& r : gRows) {
      if (r.key != key) continue;
      if (type == GUIMSG_KEY_RELEASE) r.count = -1;
      if (type == GUIMSG_KEY_PRESS) r.count = 0;
      return 0;
    }
    return 0;
  }
  for (Row& r : gRows) {
    if (r.count < 0) continue;
    if (++r.count >= r.limit) {
      r.count = -1;
      return r.result;
    }
  }
  return 0;
}

void GUI_ResetLongPressTimers(void) {
  std::lock_guard<std::mutex> g(gLock);
  for (Row& r : gRows) r.count = -1;
}

}  // extern "C"
