// The exception family of the supplicant: fixed-size value objects carrying a class name, a
// result code and a trail of up to five {file, line, message} levels.
#pragma once

#include <cstdint>
#include <ostream>

#include "dcf/dcfTypes.h"

class dcfException {
 public:
  enum {
    kMaxLevels = 5,
    kClassNameSize = 80,
    kFileSize = 80,
    kMessageSize = 320,
  };

  struct Level {
    char file[kFileSize];
    int32_t line;
    char message[kMessageSize];
  };

  dcfException(const dcfException& other);
  dcfException& operator=(const dcfException& other);
  virtual ~dcfException();

  // The result code a stored E_FAIL is replaced by.
  virtual HRESULT ClassHResult() const;

  void SetClassName(const char* name);
  // A level of -1 means the current level.
  void SetFile(const char* file, int level = -1);
  void SetLine(int line, int level = -1);
  void SetMessage(const char* message, int level = -1);
  // Moves to the next level; false (and no change) when all five are in use.
  bool PushLevel();

  const char* GetClassName() const { return m_szClassName; }
  int GetLevelIndex() const { return m_nLevel; }
  const char* GetFile(int level = -1) const { return m_aLevels[Index(level)].file; }
  int GetLine(int level = -1) const { return m_aLevels[Index(level)].line; }
  const char* GetMessage(int level = -1) const { return m_aLevels[Index(level)].message; }

  void SetHResult(HRESULT hr) { m_hr = hr; }
  HRESULT GetHResult() const;

  std::ostream& Print(std::ostream& os) const;
  // "HANDLED ", the report and one more end of line, to standard error.
  void PrintHandled() const;

 protected:
  dcfException();

 private:
  int Index(int level) const;

  char m_szClassName[kClassNameSize];
  HRESULT m_hr;
  int32_t m_nLevel;
  Level m_aLevels[kMaxLevels];
};

inline std::ostream& operator<<(std::ostream& os, const dcfException& e) {
  return e.Print(os);
}

// Declares one member of the family. Concrete members get a message constructor that names
// the class; every member keeps a protected default constructor for its derived classes.
#define DCF_EXCEPTION_ABSTRACT(Name, Base, Code)           \
  class Name : public Base {                               \
   public:                                                 \
    Name(const Name&) = default;                           \
    Name& operator=(const Name&) = default;                \
    ~Name() override {}                                    \
    HRESULT ClassHResult() const override { return Code; } \
                                                           \
   protected:                                              \
    Name() {}                                              \
  }

#define DCF_EXCEPTION_CONCRETE(Name, Base, Code)           \
  class Name : public Base {                               \
   public:                                                 \
    explicit Name(const char* message) {                   \
      SetClassName(#Name);                                 \
      SetMessage(message, 0);                              \
    }                                                      \
    Name(const Name&) = default;                           \
    Name& operator=(const Name&) = default;                \
    ~Name() override {}                                    \
    HRESULT ClassHResult() const override { return Code; } \
                                                           \
   protected:                                              \
    Name() {}                                              \
  }

DCF_EXCEPTION_ABSTRACT(dcfLogicalException, dcfException, E_FAIL);
DCF_EXCEPTION_CONCRETE(dcfSequenceException, dcfLogicalException, E_FAIL);
DCF_EXCEPTION_CONCRETE(dcfTargetUninitializedException, dcfSequenceException, E_POINTER);
DCF_EXCEPTION_CONCRETE(dcfTargetDoesNotExistException, dcfSequenceException, E_POINTER);
DCF_EXCEPTION_CONCRETE(dcfUnexpectedCallException, dcfSequenceException, E_ACCESSDENIED);
DCF_EXCEPTION_CONCRETE(dcfUnsupportedPlatformException, dcfLogicalException,
                       DCF_E_UNSUPPORTED_PLATFORM);
DCF_EXCEPTION_CONCRETE(dcfRunTimeException, dcfException, E_FAIL);
DCF_EXCEPTION_ABSTRACT(dcfSystemException, dcfRunTimeException, E_FAIL);
DCF_EXCEPTION_ABSTRACT(dcfResourceException, dcfSystemException, E_FAIL);
DCF_EXCEPTION_CONCRETE(dcfOutOfMemoryException, dcfResourceException, E_OUTOFMEMORY);
DCF_EXCEPTION_CONCRETE(dcfUnavailableResourceException, dcfResourceException, E_FAIL);

class dcfRangeException : public dcfRunTimeException {
 public:
  dcfRangeException();
  explicit dcfRangeException(const char* message);
  dcfRangeException(const dcfRangeException&) = default;
  dcfRangeException& operator=(const dcfRangeException&) = default;
  ~dcfRangeException() override {}
  HRESULT ClassHResult() const override { return E_INVALIDARG; }
};

// Stores the raising site in the current level and throws a copy of the exception as an E.
template <class E>
[[noreturn]] void dcfThrow(const E& exception, int line, const char* file) {
  E copy(exception);
  copy.SetLine(line, -1);
  copy.SetFile(file, -1);
  throw copy;
}

// Raises a new exception of class E with a message from the current source position.
#define dcfRaise(E, message) dcfThrow<E>(E(message), __LINE__, __FILE__)

// Adds a level for a site that catches the exception: the site and the note normally, or the
// overflow note over level 4 when the trail is full.
void dcfAddLevel(dcfException& e, const char* file, int line, const char* message);

// Handling at a component boundary: add the level "Exception Handled" and print the report.
void dcfHandleException(dcfException& e, const char* file, int line);
#define dcfHandle(e) dcfHandleException((e), __FILE__, __LINE__)

// Reports a condition without raising: builds the exception and handles it at once.
template <class E>
void dcfReport(const char* message, const char* file, int line) {
  E e(message);
  dcfHandleException(e, file, line);
}

// A COM-style method body: runs the work, answering its result, and turns any exception of
// the family into a handled report and the result 1.
template <class F>
HRESULT dcfComBoundary(const char* file, int line, F&& work) {
  try {
    return work();
  } catch (dcfException& e) {
    dcfHandleException(e, file, line);
    return S_FALSE;
  }
}
