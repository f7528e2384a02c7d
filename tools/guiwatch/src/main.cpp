#include <unistd.h>

#include "guiwatch.h"

int main() {
  for (;;) {
    // The file stays: the next start of the user interface removes it.
    if (guiwatch::pollOnce() > 0) sleep(10);
    sleep(2);
  }
}
