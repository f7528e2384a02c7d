// The GUI lock: one recursive mutex owned by a thread id, taken by the deck
// engine and the XML services client around their shared lists and records.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void guiLock(void);
void guiUnlock(void);
// 1 when the calling thread holds the lock.
int guiLockHeld(void);
// Takes the lock when it is free or already the caller's (1), else 0 at once.
int guiTryLock(void);

#ifdef __cplusplus
}

namespace hs::ui {
class GuiLockGuard {
 public:
  GuiLockGuard() { guiLock(); }
  ~GuiLockGuard() { guiUnlock(); }
  GuiLockGuard(const GuiLockGuard&) = delete;
  GuiLockGuard& operator=(const GuiLockGuard&) = delete;
};
}  // namespace hs::ui
#endif
