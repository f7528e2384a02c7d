// Sandbox tool: paints a representative screen (status line, title, list
// rows, prompt line, soft keys) through the skin painters with the installed
// skin and font, composes it and writes it to the frame buffer
// $HANDSET_ROOT/dev/fb0; `fbshot` then saves it as a PNG.
//   skin_demo [--screen <0-3>] [--menu] [--font <device path>]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demo_screens.h"
#include "ui/fontdrv.h"
#include "ui/surface.h"

int main(int argc, char** argv) {
  int screen = 0;
  const char* font = FNT_DEFAULT_FONT;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--menu")) {
      screen = 1;
    } else if (!std::strcmp(argv[i], "--screen") && i + 1 < argc) {
      screen = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--font") && i + 1 < argc) {
      font = argv[++i];
    } else {
      std::fprintf(stderr, "usage: skin_demo [--screen <0-3>] [--menu] [--font <device path>]\n");
      return 9;
    }
  }
  if (screen < 0 || screen >= hs::skin::demo::kScreens) screen = 0;
  T2K_Init();
  if (FNT_LoadFonts(font, 0) != 0) {
    std::fprintf(stderr, "skin_demo: cannot load %s\n", font);
    return 1;
  }
  if (int rc = GUI_OpenDisplay()) {
    std::fprintf(stderr, "skin_demo: no frame buffer (%d)\n", rc);
    return rc;
  }
  GUI_InitSurfaces();
  hs::skin::demo::paint(screen);
  hs::skin::demo::composeAndFlush();
  GUI_CloseDisplay();
  return 0;
}
