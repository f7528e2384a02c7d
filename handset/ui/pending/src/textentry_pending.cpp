// Stand-ins (see the header): inert, each logs once.
#include "ui/textentry_pending.h"

#include <syslog.h>

#include <atomic>

namespace {
void once(std::atomic<bool>& flag, const char* what) {
  if (!flag.exchange(true)) syslog(LOG_INFO, "pending: %s is not built yet\n", what);
}
std::atomic<bool> gStatus, gMenu;
}  // namespace

extern "C" {

void postStatusText(int, int, const char*) {
  once(gStatus, "postStatusText");
}
void GUI_UpdateMenuText(struct ListView*, int) {
  once(gMenu, "GUI_UpdateMenuText");
}

}  // extern "C"
