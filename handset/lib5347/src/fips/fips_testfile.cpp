// FIPS test-vector files: "tag = value" lines parsed in place.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hs/path.h"
#include "lib5347/fips.h"

FipsTestData fipsTestData;

namespace {

// The field a tag fills; null for a tag whose value is skipped.
char** fieldOf(const char* tag, bool* known) {
  struct Entry {
    const char* tag;
    char** field;
  };
  FipsTestData& d = fipsTestData;
  const Entry table[] = {
      {"LIBRARY", &d.library},
      {"TEST", &d.test},
      {"TEST-TYPE", &d.testType},
      {"KEY1", &d.key1},
      {"KEY2", &d.key2},
      {"KEY3", &d.key3},
      {"KEY", &d.key},
      {"IV", &d.iv},
      {"SEED", &d.key},
      {"PLAINTEXT", &d.plaintext},
      {"CIPHERTEXT", &d.ciphertext},
      {"MSG", &d.message},
      {"MESSAGE", &d.message},
      {"XKey", &d.key},
      {"XSeed", &d.xseed},
      {"EXPECTEDRESULT", nullptr},
  };
  for (const Entry& e : table) {
    if (strcasecmp(tag, e.tag) == 0) {
      *known = true;
      return e.field;
    }
  }
  *known = false;
  return nullptr;
}

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

void stripInput(char* text, int length) {
  if (!text || length <= 0) return;
  char& last = text[length - 1];
  if (last == '\t' || last == '\n' || last == '\r') last = '\0';
}

int readFIPSTestFile(const char* path, char** out) {
  if (!out) return -1;
  *out = nullptr;
  if (!path) return -1;
  std::string host = hs::resolvePath(path);
  struct stat st;
  if (stat(host.c_str(), &st) != 0) {
    syslog(LOG_ERR, "%s: File (%s) Stat Error!\n", "readFIPSTestFile", path);
    return -1;
  }
  size_t size = static_cast<size_t>(st.st_size);
  char* buf = static_cast<char*>(calloc(size + 1, 1));
  if (!buf) {
    syslog(LOG_ERR, "%s: File (%s) Calloc Error!\n", "readFIPSTestFile", path);
    return -1;
  }
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    syslog(LOG_ERR, "%s: File (%s) Open Error!\n", "readFIPSTestFile", path);
    free(buf);
    return -1;
  }
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, buf + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got != size) {
    syslog(LOG_ERR, "%s: File (%s) Read Error!\n", "readFIPSTestFile", path);
    free(buf);
    return -1;
  }
  *out = buf;
  return static_cast<int>(got);
}

int parseFIPSTestFile(char* text) {
  fipsTestData = FipsTestData{};
  if (!text) return 0;
  char* p = text;
  while (*p) {
    while (*p && blank(*p)) ++p;
    if (!*p) break;
    char* eq = p;
    while (*eq && *eq != '=' && *eq != '\n') ++eq;
    char* lineEnd = std::strchr(eq, '\n');
    if (*eq != '=') {
      // A line without a tag: nothing to take from it.
      p = lineEnd ? lineEnd + 1 : eq + std::strlen(eq);
      continue;
    }
    char* tagEnd = eq;
    while (tagEnd > p && blank(tagEnd[-1])) --tagEnd;
    *tagEnd = '\0';
    char* value = eq + 1;
    while (*value == ' ' || *value == '\t') ++value;
    char* next = lineEnd ? lineEnd + 1 : value + std::strlen(value);
    if (lineEnd) *lineEnd = '\0';
    bool known = false;
    char** field = fieldOf(p, &known);
    if (!known) syslog(LOG_ERR, "Invalid input tag (%s)\n", p);
    if (field) {
      stripInput(value, static_cast<int>(std::strlen(value)));
      *field = value;
    }
    p = next;
  }
  return 0;
}
