// Thread registry and trace ring.
#include <sys/syscall.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "ui/runtime.h"

namespace {

struct Row {
  const char* name;
  std::atomic<int> id{0};
};
Row gRows[GUI_REGISTRY_ROWS] = {{"Entry"}, {"Keypad"}, {"Charing"}, {"Main"},   {"EXE"},
                                {"GUI"},   {"HTTP"},   {"Timer1"},  {"Timer2"}, {"Watchdog"}};

struct TraceEntry {
  int32_t kind, tag, type, ms;
};
std::mutex gTraceLock;
TraceEntry gTrace[GUI_TRACE_ENTRIES];
int gTraceIndex = 0;
std::atomic<bool> gTraceFrozen{false};
std::atomic<int> gTraceType{0};
std::atomic<int64_t> gStartMs{0};

int64_t nowMs() {
  struct timeval t;
  gettimeofday(&t, nullptr);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_usec / 1000;
}

}  // namespace

namespace hs::ui {
// Dumps the ring in order from entry 0 and freezes it (the stuck report).
void dumpTraceRing() {
  std::lock_guard<std::mutex> g(gTraceLock);
  syslog(LOG_ERR, "#TrackIndex:%d", gTraceIndex);
  for (int i = 0; i < GUI_TRACE_ENTRIES; ++i)
    syslog(LOG_ERR, "%d: %d l=%4d msg=%2d tm=%d", i, gTrace[i].kind, gTrace[i].tag, gTrace[i].type,
           gTrace[i].ms);
  gTraceFrozen = true;
}

// For the crash report: plain loads, no lock (the crashed thread may hold it).
const char* registryRow(int i, int* id) {
  if (i < 0 || i >= GUI_REGISTRY_ROWS) return nullptr;
  *id = gRows[i].id.load();
  return gRows[i].name;
}
int traceIndex() {
  return gTraceIndex;
}
void traceEntry(int i, int32_t out[4]) {
  const TraceEntry& e = gTrace[i];
  out[0] = e.kind;
  out[1] = e.tag;
  out[2] = e.type;
  out[3] = e.ms;
}
void freezeTrace() {
  gTraceFrozen = true;
}
}  // namespace hs::ui

extern "C" {

void GUI_RegisterThread(const char* name) {
  for (Row& r : gRows)
    if (!std::strcmp(r.name, name)) r.id = static_cast<int>(syscall(SYS_gettid));
}

int GUI_RegistryId(const char* name) {
  for (Row& r : gRows)
    if (!std::strcmp(r.name, name)) return r.id;
  return 0;
}

void GUI_LogRegistry(void) {
  for (Row& r : gRows) syslog(LOG_ERR, "%s:%d", r.name, r.id.load());
}

void GUI_TraceMark(int kind, int tag) {
  if (gTraceFrozen) return;
  std::lock_guard<std::mutex> g(gTraceLock);
  if (gTraceFrozen) return;
  gTrace[gTraceIndex] = {kind, tag, gTraceType.load(), GUI_GetTickMs()};
  gTraceIndex = gTraceIndex == GUI_TRACE_ENTRIES - 1 ? 0 : gTraceIndex + 1;
}

void GUI_SetTraceType(int type) {
  gTraceType = type;
}

void GUI_MarkStartTime(void) {
  gStartMs = nowMs();
}

int32_t GUI_GetTickMs(void) {
  return static_cast<int32_t>(nowMs() - gStartMs.load());
}

}  // extern "C"
