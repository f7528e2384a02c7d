// Representative screens painted through the skin painters, for the sandbox
// tool skin_demo and the drawing benchmark (the deck engine's built-in cards
// stand in for these once it exists).
#pragma once

namespace hs::skin::demo {

// The screens: 0 a settings list, 1 the same with the soft-key menu open,
// 2 a text card of long lines, 3 a line-menu (icon layout) screen.
constexpr int kScreens = 4;
const char* screenName(int screen);
// Paints every layer of a screen into the planes.
void paint(int screen);
// Composes the planes into the screen plane and flushes it to the display.
void composeAndFlush();

}  // namespace hs::skin::demo
