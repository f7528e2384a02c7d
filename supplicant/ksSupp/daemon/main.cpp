// wsupd: the supplicant daemon. Takes its whole configuration from the datagrams on
// "/var/run/echo_server" and authenticates the handset through the WLAN driver.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config.h"
#include "hs/device_paths.h"
#include "hs/path.h"
#include "wlanadapter/ipc.h"

namespace {

// The certificate stores ("my", "ca", "root") are found relative to the working directory:
// $HANDSET_WSUPD_STORES when set, else where the daemon was started, as on the device.
void enterStoreDirectory() {
  const char* stores = std::getenv("HANDSET_WSUPD_STORES");
  if (!stores || !*stores) return;
  std::string dir = hs::resolvePath(stores);
  if (::chdir(dir.c_str()) != 0)
    std::fprintf(stderr, "wsupd: store directory %s: %s\n", dir.c_str(), std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  rlimit core{0x100000, 0x100000};
  setrlimit(RLIMIT_CORE, &core);

  std::string console = hs::resolvePath(HS_DEV_CONSOLE);
  int hfile = ::open(console.c_str(), O_WRONLY | O_CLOEXEC);
  if (hfile < 0) {
    int e = errno;
    std::fprintf(stderr, "/dev/console open failed: %d(%s)\n", e, std::strerror(e));
  } else {
    if (::dup2(hfile, 1) < 0)
      dprintf(hfile, "dup2(hfile, 1) failed: %d(%s)\n", errno, std::strerror(errno));
    if (::dup2(hfile, 2) < 0)
      dprintf(hfile, "dup2(hfile, 2) failed: %d(%s)\n", errno, std::strerror(errno));
  }
  int output = -1;
  if (argc == 2) {
    // The file must exist: it is not created.
    output = ::open(argv[1], O_WRONLY | O_CLOEXEC);
    if (output < 0) {
      std::perror(argv[1]);
      return 0;
    }
    ::dup2(output, 1);
    ::dup2(output, 2);
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);

  enterStoreDirectory();

  if (TiConfigServerOpen() != 0) {
    std::printf("\nCan't initialize configure socket\n");
    return -1;
  }
  if (ipc_Initialize() != 0) std::printf("---main(): ERROR IPC init\n");
  if (ipc_RegisterConfigHandler(static_cast<IPC_CONFIG_HANDLER_SHORT>(wsupd::WlsConfigDispatch)) !=
      0)
    std::printf("---main(): ERROR registration CONFIG Messages\n");

  while (!wsupd::StopRequested()) ::sleep(1);

  std::fflush(stdout);
  if (hfile >= 0) ::close(hfile);
  if (output >= 0) ::close(output);
  return 0;
}
