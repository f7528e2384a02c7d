// The idle screen painted while the planes are missing (before the display is
// up, or a window whose plane is gone): nothing is copied and nothing breaks.
#include <gtest/gtest.h>

#include <string>

#include "hs/testing/temp_root.h"
#include "ui/basic.h"
#include "ui/surface.h"

namespace {

class IdlePaintTest : public hs::testing::RootTest {};

// A window set on surface 4 with no plane under it.
void openWindowWithoutPlane(GuiSurface* s) {
  s->plane = nullptr;
  s->left = 0;
  s->top = 0;
  s->right = 40;
  s->bottom = 20;
}

TEST_F(IdlePaintTest, MissingPlanesAreSkipped) {
  root.makeDirs("/var/tmp");
  // Before the surfaces are set up: no screen plane to copy into.
  GuiSurface* window = GUI_GetSurface(4);
  ASSERT_NE(nullptr, window);
  openWindowWithoutPlane(window);
  Basic_ShowPrompt("before the display", 1);

  // With the screen plane: the window without a plane leaves the screen as it is.
  root.writeFile("/dev/fb0", std::string(GUI_FRAME_BYTES, '\0'));
  ASSERT_EQ(0, GUI_OpenDisplay());
  GUI_InitSurfaces();
  GuiSurface saved = *window;
  openWindowWithoutPlane(window);
  Basic_ShowPrompt("with the display", 1);
  *window = saved;
  GUI_CloseDisplay();
}

}  // namespace
