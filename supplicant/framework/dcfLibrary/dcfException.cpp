#include "dcf/dcfException.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "dcf/dcfAssert.h"

namespace {

void CopyCut(char* to, size_t size, const char* from) {
  if (from == nullptr) {
    to[0] = '\0';
    return;
  }
  size_t n = strnlen(from, size - 1);
  memcpy(to, from, n);
  to[n] = '\0';
}

const char kNeverThrown[] = "<exception was never thrown>";

}  // namespace

dcfException::dcfException() : m_hr(E_FAIL), m_nLevel(0) {
  memset(m_szClassName, 0, sizeof(m_szClassName));
  memset(m_aLevels, 0, sizeof(m_aLevels));
  CopyCut(m_aLevels[0].file, kFileSize, kNeverThrown);
}

dcfException::dcfException(const dcfException& other) {
  *this = other;
}

dcfException& dcfException::operator=(const dcfException& other) {
  if (this != &other) {
    memcpy(m_szClassName, other.m_szClassName, sizeof(m_szClassName));
    memcpy(m_aLevels, other.m_aLevels, sizeof(m_aLevels));
    m_nLevel = other.m_nLevel;
    m_hr = other.m_hr;
  }
  return *this;
}

dcfException::~dcfException() {}

HRESULT dcfException::ClassHResult() const {
  return E_FAIL;
}

int dcfException::Index(int level) const {
  if (level < 0) return m_nLevel;
  dcfAssertRange(level < kMaxLevels);
  return level;
}

void dcfException::SetClassName(const char* name) {
  CopyCut(m_szClassName, kClassNameSize, name);
}

void dcfException::SetFile(const char* file, int level) {
  CopyCut(m_aLevels[Index(level)].file, kFileSize, file);
}

void dcfException::SetLine(int line, int level) {
  m_aLevels[Index(level)].line = line;
}

void dcfException::SetMessage(const char* message, int level) {
  CopyCut(m_aLevels[Index(level)].message, kMessageSize, message);
}

bool dcfException::PushLevel() {
  if (m_nLevel >= kMaxLevels - 1) return false;
  ++m_nLevel;
  Level& l = m_aLevels[m_nLevel];
  l.file[0] = '\0';
  l.line = 0;
  l.message[0] = '\0';
  return true;
}

HRESULT dcfException::GetHResult() const {
  return m_hr == E_FAIL ? ClassHResult() : m_hr;
}

std::ostream& dcfException::Print(std::ostream& os) const {
  os << "Exception: " << (m_szClassName[0] ? m_szClassName : "(NULL)") << " "
     << " (HRESULT: " << std::hex << static_cast<uint32_t>(GetHResult()) << std::dec << ")"
     << std::endl;
  for (int i = 0; i <= m_nLevel; ++i) {
    const Level& l = m_aLevels[i];
    if (l.line != 0) {
      os << "  (" << i << ") from: " << (l.file[0] ? l.file : "(NULL)") << ":" << l.line
         << std::endl;
    } else {
      os << "  (" << i << ") <synthetic exception>" << std::endl;
    }
    os << "  message: " << l.message << std::endl;
    if (i < m_nLevel) os << "  " << std::string(77, '-') << std::endl;
  }
  return os;
}

void dcfException::PrintHandled() const {
  std::cerr << "HANDLED ";
  Print(std::cerr);
  std::cerr << std::endl;
}

dcfRangeException::dcfRangeException() {
  SetClassName("dcfRangeException");
  SetMessage("<no message> exception was default constructed without a message", 0);
}

dcfRangeException::dcfRangeException(const char* message) {
  SetClassName("dcfRangeException");
  SetMessage(message, 0);
}

void dcfAddLevel(dcfException& e, const char* file, int line, const char* message) {
  if (e.PushLevel()) {
    e.SetFile(file, -1);
    e.SetLine(line, -1);
    e.SetMessage(message, -1);
  } else {
    e.SetFile(file, -1);
    e.SetLine(line, -1);
    e.SetMessage("!!! exception levels exceeded !!!", -1);
  }
}

void dcfHandleException(dcfException& e, const char* file, int line) {
  dcfAddLevel(e, file, line, "Exception Handled");
  e.PrintHandled();
}

static const char* const kAssertionFormats[] = {
    "ASSERTION FAILED at %s:%d:\n%s\n",
    "ASSERTION FAILED (Range) at %s:%d:\n%s\n",
    "ASSERTION FAILED (Exists) at %s:%d:\n%s\n",
};

void dcfAssertionFailed(dcfAssertForm form, const char* file, int line, const char* expression) {
  printf(kAssertionFormats[form], file, line, expression);
  fflush(stdout);
  abort();
}

#if !defined(__GLIBC__)
void dcfStdAssertionFailed(const char* expr, const char* file, unsigned line,
                           const char* function) {
  fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line, function, expr);
  abort();
}
#endif
