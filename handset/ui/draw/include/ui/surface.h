// Planes, drawing surfaces, the display's plane buffer and frame buffer.
//
// A plane is 77448 bytes: an 8-byte header, then 220 rows of 176 RGB565
// pixels (little-endian), pixel (x, y) at byte 8 + 352 y + 2 x. A surface is a
// window onto a plane; drawing calls add its left and top to their x and y.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "hs/device_paths.h"

#define GUI_SCREEN_W 176
#define GUI_SCREEN_H 220
#define GUI_ROW_BYTES 352
#define GUI_FRAME_BYTES 77440
#define GUI_PLANE_HEADER 8
#define GUI_PLANE_BYTES 77448
#define GUI_PLANES 6
#define GUI_SURFACES 8

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GuiSurface {
  uint8_t* plane;
  uint8_t left, top, right, bottom;
  int32_t textX, textY;
  int32_t alignWidth;
} GuiSurface;

// A rectangle relative to a surface; x1 and y1 exclusive.
typedef struct GuiRect {
  uint8_t x0, y0, x1, y1;
} GuiRect;

// Allocates the six planes and sets the eight surfaces up (once).
void GUI_InitSurfaces(void);
// Surface 0 to 7, or null.
GuiSurface* GUI_GetSurface(int number);
// The pixels of a plane (past its header).
static inline uint8_t* GUI_PlanePixels(uint8_t* plane) {
  return plane + GUI_PLANE_HEADER;
}

// The rectangle (null: the surface's window) moved by the surface's left and
// top and clipped to its window.
void GUI_ClipRect(GuiRect* out, const GuiRect* rect, const GuiSurface* surface);
// Fills the clipped rectangle with a colour index.
void GUI_FillRect(int colour, const GuiRect* rect, const GuiSurface* surface);

// Lines of a colour, both ends included.
void GUI_HLine(int colour, int x0, int y, int x1, const GuiSurface* surface);
void GUI_VLine(int colour, int x, int y0, int y1, const GuiSurface* surface);
// The four edges of a non-empty rectangle, x1 and y1 included.
void GUI_FrameRect(int colour, const GuiRect* rect, const GuiSurface* surface);
// Inverts every bit of the clipped rectangle's pixels.
void GUI_InvertRect(const GuiRect* rect, const GuiSurface* surface);
int GUI_SurfaceWidth(const GuiSurface* surface);
// Source over destination within the source's window (bounded by the
// destination's right and bottom): weight 0 copies, otherwise each colour
// field becomes src * (256 - w) / 256 + dst * w / 256.
void GUI_BlendSurface(const GuiSurface* source, GuiSurface* destination, int weight);

// Display. Maps the frame buffer (77440 bytes, shared) and allocates the
// plane buffer: 0, 1 when the device cannot be opened, 4 when it cannot be
// mapped (the caller ends the process with that status).
int GUI_OpenDisplay(void);
void GUI_CloseDisplay(void);
// The frame buffer mapping (null while not mapped) and the plane buffer.
uint8_t* GUI_FrameBuffer(void);
uint8_t* GUI_PlaneBuffer(void);
// While frozen (the power-down picture is up) no image reaches the display.
void GUI_SetDisplayFrozen(int frozen);
void GUI_PutPixel(int x, int y, uint16_t colour);
void GUI_FlushPlane(void);
// Copies a full-screen image (77440 bytes) to the frame buffer.
void GUI_FlushScreen(const uint8_t* image);
// Tells GUI_FlushScreen whether a MIDlet owns the display (Java display
// mode); then the MIDlet's frame is shown below the image's top rows.
void GUI_SetMidletDisplayQuery(int (*owns)(void));

// Hands the composed screen (surface 0's plane) to GUI_FlushScreen.
void GUI_FlushEngineScreen(void);
// Loads a picture by name, writes it into the plane buffer at (x, y),
// blending alpha against the RGB565 background, and flushes.
void GUI_DrawImage(const char* name, int x, int y, uint16_t background);
void GUI_FillScreen(uint16_t colour);
void GUI_InvertRgb(uint8_t* rgb);

// Redraw marks of the five view layers.
typedef void (*GuiLayerDraw)(void);
// The layer draw operations and the composition step (the deck engine sets
// them); posting message 50 goes through the poster.
void GUI_SetLayerDraw(int layer, GuiLayerDraw draw);
void GUI_SetComposer(GuiLayerDraw compose);
void GUI_SetRedrawPoster(void (*post)(void));
void GUI_RequestRedraw(int layer);
void GUI_RunRedraw(void);
// Runs one layer's draw operation now, outside a redraw (a screen painted
// past the engine draws the layers it shares).
void GUI_DrawLayer(int layer);
// The layer's mark (for tests and the deck engine).
int GUI_RedrawMarked(int layer);

#ifdef __cplusplus
}
#endif
