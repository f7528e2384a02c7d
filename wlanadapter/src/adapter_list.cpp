// Shared adapters, one per interface name, counted by their users.
#include <cstdlib>
#include <cstring>
#include <new>

#include "wlanadapter/adapter.h"
#include "wlanadapter/oal.h"

namespace {

struct TiAdapterEntry {
  CWL_WLAN_AdapterAPI* adapter = nullptr;
  char* name = nullptr;
  int32_t count = 1;
  TiAdapterEntry* next = nullptr;
  TiAdapterEntry* previous = nullptr;
};

TiAdapterEntry* g_head = nullptr;
WL_OSWrapCriticalSection* g_listLock = nullptr;

void releaseListLock() {
  WL_OSReleaseCriticalSection(&g_listLock);
}

// Created at program start and deleted at exit.
struct ListLockSetup {
  ListLockSetup() {
    WL_OSCreateCriticalSection(&g_listLock);
    std::atexit(releaseListLock);
  }
} g_listLockSetup;

class ListGuard {
 public:
  ListGuard() {
    if (g_listLock) g_listLock->Enter(0);
  }
  ~ListGuard() {
    if (g_listLock) g_listLock->Leave(0);
  }
};

void unlink(TiAdapterEntry* e) {
  if (e->previous)
    e->previous->next = e->next;
  else
    g_head = e->next;
  if (e->next) e->next->previous = e->previous;
}

}  // namespace

namespace {

// Construction failing for want of memory leaves no object behind.
CWL_WLAN_AdapterAPI* newAdapter(const char* interfaceName) {
  try {
    return new CWL_WLAN_AdapterAPI(interfaceName);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

CWL_WLAN_AdapterAPI* WL_AdapterAcquire(const char* interfaceName, int privateAdapter) {
  ListGuard guard;
  if (privateAdapter) return newAdapter(interfaceName);
  if (!interfaceName) return nullptr;
  for (TiAdapterEntry* e = g_head; e; e = e->next) {
    if (std::strcmp(e->name, interfaceName) == 0) {
      ++e->count;
      return e->adapter;
    }
  }
  auto* e = new (std::nothrow) TiAdapterEntry;
  if (!e) return nullptr;
  e->next = g_head;
  if (g_head) g_head->previous = e;
  g_head = e;
  size_t n = std::strlen(interfaceName);
  e->name = new (std::nothrow) char[n + 1];
  if (!e->name) {
    unlink(e);
    delete e;
    return nullptr;
  }
  std::memcpy(e->name, interfaceName, n + 1);
  e->adapter = newAdapter(interfaceName);
  if (!e->adapter) {
    unlink(e);
    delete[] e->name;
    delete e;
    return nullptr;
  }
  return e->adapter;
}

int WL_AdapterRelease(CWL_WLAN_AdapterAPI* adapter, int privateAdapter) {
  ListGuard guard;
  if (privateAdapter && adapter) {
    delete adapter;
    return 0;
  }
  if (!adapter || !g_head) return -1;
  for (TiAdapterEntry* e = g_head; e; e = e->next) {
    if (e->adapter != adapter) continue;
    if (--e->count == 0) {
      unlink(e);
      delete[] e->name;
      delete e->adapter;
      delete e;
    }
    return 0;
  }
  delete adapter;
  return -1;
}

int32_t WL_AdapterUserCount(const char* interfaceName) {
  ListGuard guard;
  if (!interfaceName) return 0;
  for (TiAdapterEntry* e = g_head; e; e = e->next)
    if (std::strcmp(e->name, interfaceName) == 0) return e->count;
  return 0;
}
