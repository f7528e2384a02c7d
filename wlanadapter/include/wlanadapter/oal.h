// Operating-system layer of the adapter library: one shared object per
// process, counted by its users, and the critical sections of the library.
#pragma once

#include <cstddef>
#include <cstdint>

class WL_OAL {
 public:
  virtual ~WL_OAL() = default;
  virtual void Print(const char* format, ...) = 0;
  // 0 when the range may be used.
  virtual int CheckMemory(const void* pointer, size_t size) = 0;
  virtual int Reserved4(uint32_t) = 0;
  virtual int Reserved5(uint32_t) = 0;
  virtual int Reserved6(uint32_t, uint32_t) = 0;
  virtual int Reserved7(uint32_t) = 0;
  virtual int Reserved8(uint32_t, uint32_t, uint32_t) = 0;
  virtual void Reserved9(uint32_t) = 0;
  virtual unsigned long GetThreadId() = 0;
  // Starts a detached thread running function(argument); 0, or -1.
  virtual int StartThread(void* (*function)(void*), void* argument) = 0;
  virtual void Sleep(uint32_t duration) = 0;

  // The process's shared object; every call counts one more user.
  static WL_OAL* GetInstance();
  // Drops one user; the last one deletes the object.
  static void ReleaseInstance();
  // Users counted now (for diagnostics and tests).
  static int32_t UserCount();
};

class CWL_LibLinux : public WL_OAL {
 public:
  void Print(const char* format, ...) override;
  int CheckMemory(const void* pointer, size_t size) override;
  int Reserved4(uint32_t) override { return 0; }
  int Reserved5(uint32_t) override { return 0; }
  int Reserved6(uint32_t, uint32_t) override { return 0; }
  int Reserved7(uint32_t) override { return 0; }
  int Reserved8(uint32_t, uint32_t, uint32_t) override { return 0; }
  void Reserved9(uint32_t) override {}
  unsigned long GetThreadId() override;
  int StartThread(void* (*function)(void*), void* argument) override;
  // Always about 100 microseconds: the duration has no effect.
  void Sleep(uint32_t duration) override;
};

class WL_OSWrapCriticalSection {
 public:
  virtual ~WL_OSWrapCriticalSection() = default;
  virtual void Enter(uint32_t word) = 0;
  virtual void Leave(uint32_t word) = 0;
};

// A real recursive lock, so the adapter list stays whole even when several
// threads acquire and release adapters.
class CWL_OSCriticalSectionLinux : public WL_OSWrapCriticalSection {
 public:
  CWL_OSCriticalSectionLinux();
  ~CWL_OSCriticalSectionLinux() override;
  void Enter(uint32_t word) override;
  void Leave(uint32_t word) override;

 private:
  struct Impl;
  Impl* impl_;
};

WL_OSWrapCriticalSection* WL_OSCreateCriticalSection(WL_OSWrapCriticalSection** holder);
void WL_OSReleaseCriticalSection(WL_OSWrapCriticalSection** holder);
