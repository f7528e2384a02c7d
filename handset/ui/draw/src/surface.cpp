// The six planes of the engine, the eight surfaces over them, rectangle
// fills and the redraw marks of the view layers.
#include "ui/surface.h"

#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "hs/bytes.h"
#include "lib5347/gui_msg.h"
#include "ui/color.h"

namespace {

struct SurfaceSetup {
  int plane, left, top, right, bottom;
};
// Plane numbers 1 to 6.
constexpr SurfaceSetup kSetup[GUI_SURFACES] = {
    {1, 0, 0, 176, 220}, {2, 0, 0, 176, 200},    {3, 0, 43, 0, 183},     {2, 0, 200, 176, 220},
    {2, 0, 0, 176, 220}, {4, 93, 200, 176, 200}, {5, 176, 43, 176, 183}, {6, 176, 23, 176, 43},
};

uint8_t* gPlanes[GUI_PLANES];
GuiSurface gSurfaces[GUI_SURFACES];

constexpr int kLayers = 5;
std::atomic<unsigned> gMarks{0};
std::atomic<bool> gPending{false};
GuiLayerDraw gDraw[kLayers];
GuiLayerDraw gCompose;
void (*gPoster)(void);
// The layer whose draw operation runs now: a painter that asks for its own
// layer again while drawing it would make the redraw run forever.
std::atomic<int> gDrawing{-1};

}  // namespace

extern "C" {

void GUI_InitSurfaces(void) {
  for (int i = 0; i < GUI_PLANES; ++i)
    if (!gPlanes[i]) gPlanes[i] = static_cast<uint8_t*>(GUI_malloc(GUI_PLANE_BYTES));
  for (int i = 0; i < GUI_SURFACES; ++i) {
    GuiSurface& s = gSurfaces[i];
    const SurfaceSetup& c = kSetup[i];
    s.plane = gPlanes[c.plane - 1];
    s.textX = s.textY = 0;
    s.alignWidth = GUI_SCREEN_W;
    s.left = static_cast<uint8_t>(c.left);
    s.top = static_cast<uint8_t>(c.top);
    s.right = static_cast<uint8_t>(c.right);
    s.bottom = static_cast<uint8_t>(c.bottom);
  }
}

GuiSurface* GUI_GetSurface(int number) {
  if (number < 0 || number >= GUI_SURFACES) return nullptr;
  return &gSurfaces[number];
}

void GUI_ClipRect(GuiRect* out, const GuiRect* rect, const GuiSurface* s) {
  if (!out || !s) return;
  int x0 = s->left, y0 = s->top, x1 = s->right, y1 = s->bottom;
  if (rect) {
    int rx0 = s->left + rect->x0, ry0 = s->top + rect->y0;
    int rx1 = s->left + rect->x1, ry1 = s->top + rect->y1;
    x0 = std::max(x0, rx0);
    y0 = std::max(y0, ry0);
    x1 = std::min(x1, rx1);
    y1 = std::min(y1, ry1);
  }
  x1 = std::min(x1, GUI_SCREEN_W);
  y1 = std::min(y1, GUI_SCREEN_H);
  if (x0 >= x1 || y0 >= y1) x1 = x0, y1 = y0;
  out->x0 = static_cast<uint8_t>(x0);
  out->y0 = static_cast<uint8_t>(y0);
  out->x1 = static_cast<uint8_t>(x1);
  out->y1 = static_cast<uint8_t>(y1);
}

void GUI_FillRect(int colour, const GuiRect* rect, const GuiSurface* s) {
  if (!s || !s->plane) return;
  GuiRect r;
  GUI_ClipRect(&r, rect, s);
  if (r.x0 >= r.x1 || r.y0 >= r.y1) return;
  const uint16_t c = GUI_ColorRGB565(colour);
  uint8_t* first = GUI_PlanePixels(s->plane) + r.y0 * GUI_ROW_BYTES + 2 * r.x0;
  for (int x = 0; x < r.x1 - r.x0; ++x) hs::storeU16le(first + 2 * x, c);
  for (int y = r.y0 + 1; y < r.y1; ++y)
    std::memcpy(first + (y - r.y0) * GUI_ROW_BYTES, first, 2u * (r.x1 - r.x0));
}

void GUI_HLine(int colour, int x0, int y, int x1, const GuiSurface* s) {
  GuiRect r{static_cast<uint8_t>(x0), static_cast<uint8_t>(y), static_cast<uint8_t>(x1 + 1),
            static_cast<uint8_t>(y + 1)};
  GUI_FillRect(colour, &r, s);
}

void GUI_VLine(int colour, int x, int y0, int y1, const GuiSurface* s) {
  GuiRect r{static_cast<uint8_t>(x), static_cast<uint8_t>(y0), static_cast<uint8_t>(x + 1),
            static_cast<uint8_t>(y1 + 1)};
  GUI_FillRect(colour, &r, s);
}

void GUI_FrameRect(int colour, const GuiRect* r, const GuiSurface* s) {
  if (!r || r->x0 >= r->x1 || r->y0 >= r->y1) return;
  GUI_HLine(colour, r->x0, r->y0, r->x1, s);
  GUI_HLine(colour, r->x0, r->y1, r->x1, s);
  GUI_VLine(colour, r->x0, r->y0, r->y1, s);
  GUI_VLine(colour, r->x1, r->y0, r->y1, s);
}

void GUI_InvertRect(const GuiRect* rect, const GuiSurface* s) {
  if (!s || !s->plane) return;
  GuiRect r;
  GUI_ClipRect(&r, rect, s);
  for (int y = r.y0; y < r.y1; ++y) {
    uint8_t* row = GUI_PlanePixels(s->plane) + y * GUI_ROW_BYTES;
    for (int x = 2 * r.x0; x < 2 * r.x1; ++x) row[x] = static_cast<uint8_t>(~row[x]);
  }
}

int GUI_SurfaceWidth(const GuiSurface* s) {
  return s ? s->right - s->left : 0;
}

void GUI_BlendSurface(const GuiSurface* src, GuiSurface* dst, int w) {
  if (!src || !dst || !src->plane || !dst->plane) return;
  const int bottom = std::min<int>({src->bottom, dst->bottom, GUI_SCREEN_H});
  const int right = std::min<int>({src->right, dst->right, GUI_SCREEN_W});
  if (src->left >= right) return;
  for (int y = src->top; y < bottom; ++y) {
    const uint8_t* from = GUI_PlanePixels(src->plane) + y * GUI_ROW_BYTES + 2 * src->left;
    uint8_t* to = GUI_PlanePixels(dst->plane) + y * GUI_ROW_BYTES + 2 * src->left;
    if (w == 0) {
      std::memmove(to, from, 2u * (right - src->left));
      continue;
    }
    for (int x = 0; x < right - src->left; ++x) {
      const unsigned a = hs::loadU16le(from + 2 * x), b = hs::loadU16le(to + 2 * x);
      auto mix = [&](unsigned shift, unsigned mask) {
        const unsigned fa = (a >> shift) & mask, fb = (b >> shift) & mask;
        return ((((fa * (256 - w)) >> 8) + ((fb * w) >> 8)) & mask) << shift;
      };
      hs::storeU16le(to + 2 * x,
                     static_cast<uint16_t>(mix(11, 0x1F) | mix(5, 0x3F) | mix(0, 0x1F)));
    }
  }
}

void GUI_SetLayerDraw(int layer, GuiLayerDraw draw) {
  if (layer >= 0 && layer < kLayers) gDraw[layer] = draw;
}
void GUI_SetComposer(GuiLayerDraw compose) {
  gCompose = compose;
}
void GUI_SetRedrawPoster(void (*post)(void)) {
  gPoster = post;
}

void GUI_RequestRedraw(int layer) {
  if (layer == gDrawing.load()) return;
  gPending = true;
  unsigned add = 0;
  if (layer == 0 || layer == 2)
    add = 1u | 4u;
  else if (layer >= 1 && layer < kLayers)
    add = 1u << layer;
  gMarks.fetch_or(add);
  if (gPoster) gPoster();
}

int GUI_RedrawMarked(int layer) {
  return layer >= 0 && layer < kLayers && (gMarks.load() & (1u << layer)) ? 1 : 0;
}

void GUI_DrawLayer(int layer) {
  if (layer < 0 || layer >= kLayers || !gDraw[layer] || gDrawing.load() == layer) return;
  const int before = gDrawing.exchange(layer);
  gDraw[layer]();
  gDrawing = before;
}

void GUI_RunRedraw(void) {
  if (!gPending.load()) return;
  for (int layer = 0; layer < kLayers; ++layer) {
    const unsigned bit = 1u << layer;
    if (gMarks.fetch_and(~bit) & bit) {
      gDrawing = layer;
      if (gDraw[layer]) gDraw[layer]();
      gDrawing = -1;
    }
  }
  if (gCompose) gCompose();
  gPending = false;
}

}  // extern "C"
