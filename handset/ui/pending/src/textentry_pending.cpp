// Stand-ins (see the header): inert, each logs once.
#include "ui/textentry_pending.h"

#include <syslog.h>

#include <atomic>

namespace {
void once(std::atomic<bool>& flag, const char* what) {
  if (!flag.exchange(true)) syslog(LOG_INFO, "pending: %s is not built yet\n", what);
}
std::atomic<bool> gDir;
}  // namespace

extern "C" {

void pdirShowList(int) {
  once(gDir, "the directory screens");
}
void pdirSetSearchText(const char*) {
  once(gDir, "the directory screens");
}

}  // extern "C"
