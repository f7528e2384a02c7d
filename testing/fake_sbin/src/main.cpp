// A stand-in for an outside program, installed as /sbin/<name> below the
// root. Each run appends its argument vector to /var/log/<name>.argv (below
// $HANDSET_ROOT): "argc N", then one line "<length>:<bytes>" per argument, so
// blanks, quotes and line ends survive. It prints one line to its standard
// output and exits with $FAKE_SBIN_STATUS (0 unless set).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "hs/path.h"

int main(int argc, char** argv) {
  std::string name = argv[0];
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  std::string record = "argc " + std::to_string(argc) + "\n";
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    record += std::to_string(a.size()) + ":" + a + "\n";
  }
  const std::string path = hs::resolvePath("/var/log/" + name + ".argv");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    if (write(fd, record.data(), record.size()) < 0) std::perror(path.c_str());
    close(fd);
  }
  std::printf("%s: stand-in ran with %d arguments\n", name.c_str(), argc - 1);
  const char* status = std::getenv("FAKE_SBIN_STATUS");
  return status ? std::atoi(status) : 0;
}
