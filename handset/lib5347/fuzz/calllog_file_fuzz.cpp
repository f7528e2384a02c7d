// libFuzzer entry: arbitrary bytes as a call-log file. Loading must never
// follow a damaged chain: afterwards every list walks to its end within 99
// entries and its count is its used slots.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "hs/path.h"
#include "lib5347/callstate.h"
#include "lib5347/calllog.h"
#include "lib5347/shrec.h"

namespace {

struct Root {
  Root() {
    char tmpl[] = "/tmp/calllog_fuzz.XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("HANDSET_ROOT", dir.c_str(), 1);
    mkdir((dir + "/etc").c_str(), 0755);
  }
  std::string dir;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Root root;
  std::ofstream(hs::resolvePath(std::string("/etc/") + SIG3GUI_FileName[0]), std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  rm_shstruct(CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY, 1, 0);
  if (initGVRTQVarStruct() != 1) return 0;
  int walked = SIG3GUI_iterateCidList([](void*, int, const CidEntry*, int) { return 1; }, nullptr, 0, 0);
  if (walked != SIG3GUI_getCountFromCidList(0) || walked > CID_SLOTS) __builtin_trap();
  rm_shstruct(CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY, 1, 0);
  return 0;
}
