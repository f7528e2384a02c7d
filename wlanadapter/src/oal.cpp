#include "wlanadapter/oal.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex g_instanceMutex;
WL_OAL* g_instance = nullptr;
int32_t g_users = 0;
}  // namespace

WL_OAL* WL_OAL::GetInstance() {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  if (!g_instance) g_instance = new CWL_LibLinux;
  ++g_users;
  return g_instance;
}

void WL_OAL::ReleaseInstance() {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  --g_users;
  if (g_users == 0 && g_instance) {
    delete g_instance;
    g_instance = nullptr;
  }
}

int32_t WL_OAL::UserCount() {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  return g_users;
}

void CWL_LibLinux::Print(const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

int CWL_LibLinux::CheckMemory(const void*, size_t) {
  return 0;
}

unsigned long CWL_LibLinux::GetThreadId() {
  return static_cast<unsigned long>(pthread_self());
}

int CWL_LibLinux::StartThread(void* (*function)(void*), void* argument) {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, function, argument) != 0) return -1;
  pthread_detach(thread);
  return 0;
}

void CWL_LibLinux::Sleep(uint32_t) {
  timespec ts{0, 100 * 1000};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
  }
}

struct CWL_OSCriticalSectionLinux::Impl {
  std::recursive_mutex mutex;
};

CWL_OSCriticalSectionLinux::CWL_OSCriticalSectionLinux() : impl_(new Impl) {}
CWL_OSCriticalSectionLinux::~CWL_OSCriticalSectionLinux() {
  delete impl_;
}
void CWL_OSCriticalSectionLinux::Enter(uint32_t) {
  impl_->mutex.lock();
}
void CWL_OSCriticalSectionLinux::Leave(uint32_t) {
  impl_->mutex.unlock();
}

WL_OSWrapCriticalSection* WL_OSCreateCriticalSection(WL_OSWrapCriticalSection** holder) {
  if (!holder) return nullptr;
  *holder = new CWL_OSCriticalSectionLinux;
  return *holder;
}

void WL_OSReleaseCriticalSection(WL_OSWrapCriticalSection** holder) {
  if (!holder) return;
  delete *holder;
  *holder = nullptr;
}
