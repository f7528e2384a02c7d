// Requests to the application from arbitrary bytes: NUL-separated names and
// values after an event, on a root with a few calls and contacts. Each run
// ends with the GUI queue drained.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "apps/skclog.h"
#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/calllog.h"
#include "lib5347/callstate.h"
#include "lib5347/gui.h"
#include "lib5347/perdir.h"
#include "lib5347/shrec.h"
#include "ui/appmgr.h"
#include "ui/dict.h"

// The application reaches lib5347 both as the shared library (through the
// runtime) and through the engine's static modules, as handsetui does: their
// tables are defined twice in this link, which is not the fault looked for.
extern "C" const char* __asan_default_options() {
  return "detect_odr_violation=0";
}

namespace {

void setUp() {
  char dir[] = "/tmp/skclog_fuzz.XXXXXX";
  if (mkdtemp(dir) == nullptr) abort();
  setenv("HANDSET_ROOT", dir, 1);
  for (const char* d : {"/etc", "/var", "/var/tmp", "/var/log"})
    mkdir(hs::resolvePath(d).c_str(), 0755);
  rm_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0);
  init_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0);
  GUI_initGGuiVarStruct();
  GUI_LoadBuiltinPhrases();
  rm_shstruct(CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY, 1, 0);
  initGVRTQVarStruct();
  rm_shstruct(PERDIR_SHM_KEY, PERDIR_SHM_SIZE, PERDIR_SEM_KEY, 1, 0);
  gDir_initVarStruct(1);
  void* record = nullptr;
  int semid = 0;
  if (gDir_getVarPointer(&record, &semid) == 0) {
    hs::ByteWriter(static_cast<uint8_t*>(record), PERDIR_SHM_SIZE)
        .u16leAt(l5347::perdir::rec::syncState.offset, PERDIR_SYNC_IDLE);
    gDir_releaseVarPointer(record, semid);
  }
  CidEntry e{};
  hs::ByteWriter(e.bytes, sizeof e.bytes).fixedStringAt(l5347::calllog::phone.offset, "5551", 33);
  hs::ByteWriter(e.bytes, sizeof e.bytes).fixedStringAt(l5347::calllog::name.offset, "A B", 40);
  for (int list = 0; list < 4; ++list) SIG3GUI_addToCidList(list, &e);
  PerdirEntry c{};
  hs::ByteWriter(c.bytes, sizeof c.bytes)
      .fixedStringAt(l5347::perdir::entry::first.offset, "Ann", 64);
  hs::ByteWriter(c.bytes, sizeof c.bytes)
      .fixedStringAt(l5347::perdir::entry::phone(0).offset, "1", 32);
  perdir_add_entry(&c);
  GUI_Init();
  callLogsAppInit();
  GUI_PostRequest(nullptr, "event=APP_REQUEST&amp;target=skclog", nullptr, nullptr, nullptr);
  for (int i = 0; i < 20 && GUI_RunPendingMessages() > 0; ++i) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setUp(), true);
  (void)ready;
  std::string input(reinterpret_cast<const char*>(data), size);
  Dict* d = Dict_CreateStrings();
  Dict_SetString(d, "href", "skclog");
  size_t at = 0;
  auto next = [&]() {
    size_t end = input.find('\0', at);
    std::string part = input.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? input.size() : end + 1;
    return part;
  };
  Dict_SetString(d, "event", next().c_str());
  while (at < input.size()) {
    std::string name = next();
    std::string value = next();
    if (!name.empty()) Dict_SetString(d, name.c_str(), value.c_str());
  }
  callLogsAppHandler(d);
  Dict_Destroy(d);
  for (int i = 0; i < 20 && GUI_RunPendingMessages() > 0; ++i) {
  }
  return 0;
}
