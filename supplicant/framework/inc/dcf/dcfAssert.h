// Assertions for programming errors that must never happen. They are active in every build
// type: the message goes to standard output and the process aborts.
#pragma once

enum dcfAssertForm { dcfAssertPlain = 0, dcfAssertRangeForm = 1, dcfAssertExistsForm = 2 };

[[noreturn]] void dcfAssertionFailed(dcfAssertForm form, const char* file, int line,
                                     const char* expression);

#define dcfAssert(expr) \
  ((expr) ? (void)0 : dcfAssertionFailed(dcfAssertPlain, __FILE__, __LINE__, #expr))
#define dcfAssertRange(expr) \
  ((expr) ? (void)0 : dcfAssertionFailed(dcfAssertRangeForm, __FILE__, __LINE__, #expr))
#define dcfAssertExists(expr) \
  ((expr) ? (void)0 : dcfAssertionFailed(dcfAssertExistsForm, __FILE__, __LINE__, #expr))

// The container templates stop through the C library's own assertion report (expression, file,
// line and function), also when NDEBUG is defined.
// The expression is expanded before it is turned into text, as the C library's assert does.
#define DCF_STRINGIFY_EXPANDED(x) #x
#include <cstdlib>  // brings the C library's feature macros (__GLIBC__)
#if defined(__GLIBC__)
// Declared here because <assert.h> leaves it out when NDEBUG is set.
extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
                              const char* function) noexcept __attribute__((__noreturn__));
#define dcfStdAssert(expr) \
  ((expr) ? (void)0        \
          : __assert_fail(DCF_STRINGIFY_EXPANDED(expr), __FILE__, __LINE__, __PRETTY_FUNCTION__))
#else
[[noreturn]] void dcfStdAssertionFailed(const char* expr, const char* file, unsigned line,
                                        const char* function);
#define dcfStdAssert(expr)                                                          \
  ((expr) ? (void)0                                                                 \
          : dcfStdAssertionFailed(DCF_STRINGIFY_EXPANDED(expr), __FILE__, __LINE__, \
                                  __PRETTY_FUNCTION__))
#endif
