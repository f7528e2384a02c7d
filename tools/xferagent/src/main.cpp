#include "xferd.h"

int main() {
  return xferd::xferd_main();
}
