#include "ui/color.h"

#include <cstring>

namespace {

struct NamedColor {
  uint32_t rgb;
  const char* name;
};

constexpr NamedColor kColors[GUI_COLORS] = {
    {0x000000, "DUMMY"},        {0x000000, "BLACK"},        {0x0000FF, "BLUE"},
    {0x696969, "DIMGRAY"},      {0x808080, "GRAY"},         {0xD3D3D3, "LIGHTGRAY"},
    {0xA9A9A9, "DARKGRAY"},     {0x008000, "GREEN"},        {0xADFF2F, "GREENYELLOW"},
    {0xE6E6FA, "LAVENDER"},     {0xADD8E6, "LIGHTBLUE"},    {0x5F9EA0, "CADETBLUE"},
    {0xFF0000, "RED"},          {0xFFFFFF, "WHITE"},        {0xF5F5F5, "WHITESMOKE"},
    {0xFFFF00, "YELLOW"},       {0x9ACD32, "YELLOWGREEN"},  {0xA7C3D9, "LINESEPARATOR"},
    {0x214C60, "MENUTEXT"},     {0x228B22, "FORESTGREEN"},  {0x3074A8, "REVERSEBLUE"},
    {0xEBEBEB, "REVERSEWHITE"}, {0xFFFACD, "LEMONCHIFFON"},
};

}  // namespace

extern "C" {

int GUI_ColorIndex(uint32_t rgb, const char* name) {
  for (int i = 0; i < GUI_COLORS; ++i) {
    if (name ? std::strcmp(name, kColors[i].name) == 0 : kColors[i].rgb == rgb) return i;
  }
  return GUI_COLOR_WHITE;
}

uint16_t GUI_ColorRGB565(int index) {
  if (index < 0 || index >= GUI_COLORS) index = GUI_COLOR_WHITE;
  return GUI_Rgb565(kColors[index].rgb);
}

const char* GUI_ColorName(int index) {
  return index >= 0 && index < GUI_COLORS ? kColors[index].name : nullptr;
}

uint32_t GUI_ColorValue(int index) {
  return index >= 0 && index < GUI_COLORS ? kColors[index].rgb : 0xFFFFFF;
}

}  // extern "C"
