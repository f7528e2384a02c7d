// Draws every skin picture of the picture list into PNG files.
//   skingen <output directory>
// Deterministic: the same list gives the same bytes. Shapes are drawn with
// 4 x 4 supersampled coverage; pictures with alpha are RGBA, others RGB.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ui/skin_pictures.h"

namespace {

using hs::skin::Look;
using hs::skin::Picture;

struct Rgb {
  float r, g, b;
};
constexpr Rgb hex(uint32_t v) {
  return {float((v >> 16) & 0xFF), float((v >> 8) & 0xFF), float(v & 0xFF)};
}
Rgb mix(Rgb a, Rgb b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Theme.
const Rgb kDeep = hex(0x14263A), kNavy = hex(0x1F3C5C), kSteel = hex(0x2E5A84);
const Rgb kBlue = hex(0x3A7CC0), kBlueLight = hex(0x6FA8DC), kSky = hex(0xA9CBEA);
const Rgb kPaper = hex(0xFFFFFF), kPaperTint = hex(0xE6EEF7), kLine = hex(0xA7C3D9);
const Rgb kInk = hex(0x214C60), kWhite = hex(0xFFFFFF), kOrange = hex(0xF2A33A);
const Rgb kOrangeDeep = hex(0xC8741A), kGreen = hex(0x3DBA4E), kRed = hex(0xD83A2E);
const Rgb kYellow = hex(0xF0D040), kGrey = hex(0x9098A0), kDim = hex(0x8CA9C4);

using Shape = std::function<bool(float, float)>;

struct Canvas {
  int w, h;
  std::vector<float> px;  // r, g, b, a (0..255, a 0..1)
  Canvas(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_ * 4, 0.f) {}
  void blend(int x, int y, Rgb c, float a) {
    if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
    float* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    const float da = p[3], oa = a + da * (1 - a);
    if (oa <= 0) return;
    p[0] = (c.r * a + p[0] * da * (1 - a)) / oa;
    p[1] = (c.g * a + p[1] * da * (1 - a)) / oa;
    p[2] = (c.b * a + p[2] * da * (1 - a)) / oa;
    p[3] = oa;
  }
  // Fills a shape; colour by position (for gradients).
  void fill(const Shape& in, const std::function<Rgb(float, float)>& colour, float alpha = 1) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx) hits += in(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4);
        if (hits) blend(x, y, colour(x + 0.5f, y + 0.5f), alpha * hits / 16.f);
      }
  }
  void fill(const Shape& in, Rgb c, float alpha = 1) {
    fill(
        in, [c](float, float) { return c; }, alpha);
  }
};

Shape rect(float x0, float y0, float x1, float y1) {
  return [=](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}
Shape roundRect(float x0, float y0, float x1, float y1, float r) {
  return [=](float x, float y) {
    if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
    float cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
  };
}
Shape circle(float cx, float cy, float r) {
  return [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}
Shape ring(float cx, float cy, float r0, float r1) {
  return [=](float x, float y) {
    float d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    return d <= r1 * r1 && d >= r0 * r0;
  };
}
Shape triangle(float ax, float ay, float bx, float by, float cx, float cy) {
  return [=](float x, float y) {
    auto side = [](float px, float py, float qx, float qy, float x, float y) {
      return (qx - px) * (y - py) - (qy - py) * (x - px);
    };
    float d1 = side(ax, ay, bx, by, x, y), d2 = side(bx, by, cx, cy, x, y),
          d3 = side(cx, cy, ax, ay, x, y);
    bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
  };
}
Shape segment(float ax, float ay, float bx, float by, float r) {
  return [=](float x, float y) {
    float vx = bx - ax, vy = by - ay, l = vx * vx + vy * vy;
    float t = l > 0 ? std::clamp(((x - ax) * vx + (y - ay) * vy) / l, 0.f, 1.f) : 0;
    float dx = x - (ax + t * vx), dy = y - (ay + t * vy);
    return dx * dx + dy * dy <= r * r;
  };
}
Shape unite(Shape a, Shape b) {
  return [=](float x, float y) { return a(x, y) || b(x, y); };
}
Shape minus(Shape a, Shape b) {
  return [=](float x, float y) { return a(x, y) && !b(x, y); };
}

std::function<Rgb(float, float)> vgrad(Rgb top, Rgb bottom, float y0, float y1) {
  return
      [=](float, float y) { return mix(top, bottom, std::clamp((y - y0) / (y1 - y0), 0.f, 1.f)); };
}

// A bar: vertical gradient with a light top edge and a dark bottom edge.
void bar(Canvas& c, Rgb top, Rgb bottom, Rgb hi, Rgb lo) {
  c.fill(rect(0, 0, c.w, c.h), vgrad(top, bottom, 0, c.h));
  c.fill(rect(0, 0, c.w, 1), hi, 0.6f);
  c.fill(rect(0, c.h - 1, c.w, c.h), lo, 0.8f);
}

// A glossy rounded button.
void button(Canvas& c, float x0, float x1, Rgb top, Rgb bottom, Rgb edge) {
  c.fill(roundRect(x0 + 1, 1, x1 - 1, c.h - 1, 5), vgrad(top, bottom, 1, c.h - 1));
  c.fill(minus(roundRect(x0 + 1, 1, x1 - 1, c.h - 1, 5), roundRect(x0 + 2, 2, x1 - 2, c.h - 2, 4)),
         edge, 0.9f);
  c.fill(roundRect(x0 + 3, 2, x1 - 3, c.h / 2.f, 3), kWhite, 0.18f);
}

// A highlighted row: part 0 one line, 1 upper, 2 middle, 3 lower.
void rowBar(Canvas& c, int part, Rgb top, Rgb bottom, float alpha) {
  const float r = 4;
  float y0 = (part == 2 || part == 3) ? -r : 1, y1 = (part == 1 || part == 2) ? c.h + r : c.h - 1;
  c.fill(roundRect(1, y0, c.w - 1, y1, r), vgrad(top, bottom, 0, c.h), alpha);
  if (part == 0 || part == 1) c.fill(rect(4, 2, c.w - 4, 3), kWhite, 0.25f * alpha);
}

void symbol(Canvas& c, int sym, float s, float ox = 0, float oy = 0, Rgb fg = kWhite,
            Rgb edge = kInk) {
  // A design on a 16 x 16 grid, scaled by s and outlined for any background.
  auto P = [&](float v) { return v * s; };
  std::vector<Shape> parts;
  auto add = [&](Shape sh) { parts.push_back(sh); };
  auto X = [&](float v) { return ox + P(v); };
  auto Y = [&](float v) { return oy + P(v); };
  using namespace hs::skin;
  switch (sym) {
    case kSymHandset: {
      // A receiver: the handle's arc between the ear and mouth pieces.
      const float cx = X(2), cy = Y(2), r0 = P(8.2f), r1 = P(11.2f);
      add([=](float x, float y) {
        float d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        return d >= r0 * r0 && d <= r1 * r1 && x >= cx && y >= cy;
      });
      add(segment(X(2.2f), Y(11.5f), X(4.6f), Y(13.4f), P(2.4f)));
      add(segment(X(11.5f), Y(2.2f), X(13.4f), Y(4.6f), P(2.4f)));
      break;
    }
    case kSymSpeaker:
      add(rect(X(2), Y(6), X(5), Y(10)));
      add(triangle(X(4), Y(8), X(9), Y(3), X(9), Y(13)));
      add(ring(X(9), Y(8), P(3.5f), P(4.6f)));
      break;
    case kSymHeadset:
      add(minus(ring(X(8), Y(9), P(5), P(6.4f)), rect(X(0), Y(9), X(16), Y(16))));
      add(roundRect(X(1.5f), Y(8), X(5), Y(14), P(1.2f)));
      add(roundRect(X(11), Y(8), X(14.5f), Y(14), P(1.2f)));
      break;
    case kSymMute:
      add(rect(X(2), Y(6), X(5), Y(10)));
      add(triangle(X(4), Y(8), X(9), Y(3), X(9), Y(13)));
      add(segment(X(10.5f), Y(5.5f), X(14.5f), Y(10.5f), P(1)));
      add(segment(X(14.5f), Y(5.5f), X(10.5f), Y(10.5f), P(1)));
      break;
    case kSymBell:
    case kSymBellOff:
      add(roundRect(X(4), Y(3), X(12), Y(12), P(3.5f)));
      add(rect(X(2.5f), Y(10), X(13.5f), Y(12)));
      add(circle(X(8), Y(13.5f), P(1.6f)));
      if (sym == kSymBellOff) add(segment(X(2), Y(2), X(14), Y(14), P(1)));
      break;
    case kSymVibrate:
      add(roundRect(X(5), Y(2), X(11), Y(14), P(1.5f)));
      add(segment(X(2), Y(5), X(2), Y(11), P(0.8f)));
      add(segment(X(14), Y(5), X(14), Y(11), P(0.8f)));
      break;
    case kSymBluetooth:
      add(segment(X(8), Y(1.5f), X(8), Y(14.5f), P(0.9f)));
      add(segment(X(8), Y(1.5f), X(12), Y(5), P(0.9f)));
      add(segment(X(12), Y(5), X(4), Y(11), P(0.9f)));
      add(segment(X(8), Y(14.5f), X(12), Y(11), P(0.9f)));
      add(segment(X(12), Y(11), X(4), Y(5), P(0.9f)));
      break;
    case kSymLock:
    case kSymUnlock:
      add(roundRect(X(3), Y(7), X(13), Y(15), P(1.5f)));
      add(minus(ring(X(8), Y(sym == kSymLock ? 7 : 5), P(2.6f), P(4)),
                rect(X(0), Y(sym == kSymLock ? 7 : 5), X(16), Y(16))));
      if (sym == kSymUnlock)
        add(rect(X(10.6f), Y(5), X(12), Y(7.5f)));
      else
        add(unite(rect(X(4), Y(6), X(5.4f), Y(7.5f)), rect(X(10.6f), Y(6), X(12), Y(7.5f))));
      break;
    case kSymCheck:
    case kSymUncheck:
      add(minus(roundRect(X(2), Y(2), X(14), Y(14), P(2)),
                roundRect(X(3.5f), Y(3.5f), X(12.5f), Y(12.5f), P(1))));
      if (sym == kSymCheck) {
        add(segment(X(4.5f), Y(8), X(7), Y(11), P(1.1f)));
        add(segment(X(7), Y(11), X(12), Y(4.5f), P(1.1f)));
      }
      break;
    case kSymRadioOn:
    case kSymRadioOff:
      add(ring(X(8), Y(8), P(4.6f), P(6)));
      if (sym == kSymRadioOn) add(circle(X(8), Y(8), P(2.8f)));
      break;
    case kSymPerson:
      add(circle(X(8), Y(5), P(3)));
      add(minus(roundRect(X(2.5f), Y(9), X(13.5f), Y(18), P(5)), rect(X(0), Y(15), X(16), Y(18))));
      break;
    case kSymHome:
      add(triangle(X(1.5f), Y(8), X(8), Y(2), X(14.5f), Y(8)));
      add(minus(rect(X(3.5f), Y(7.5f), X(12.5f), Y(14)), rect(X(6.5f), Y(10), X(9.5f), Y(14))));
      break;
    case kSymWork:
      add(roundRect(X(2), Y(5), X(14), Y(14), P(1.5f)));
      add(minus(roundRect(X(5.5f), Y(2.5f), X(10.5f), Y(6), P(1)), rect(X(7), Y(4), X(9), Y(6))));
      break;
    case kSymCell:
      add(minus(roundRect(X(4.5f), Y(1), X(11.5f), Y(15), P(1.5f)),
                rect(X(6), Y(3), X(10), Y(10))));
      break;
    case kSymFax:
      add(rect(X(2), Y(7), X(14), Y(14)));
      add(rect(X(4.5f), Y(2), X(11.5f), Y(7)));
      break;
    case kSymWarning:
      add(minus(
          triangle(X(8), Y(1), X(15), Y(14.5f), X(1), Y(14.5f)),
          unite(rect(X(7.2f), Y(5), X(8.8f), Y(10)), rect(X(7.2f), Y(11.5f), X(8.8f), Y(13)))));
      break;
    case kSymProgress:
      // Four frames of a turning dot ring.
      for (int f = 0; f < 4; ++f)
        for (int d = 0; d < 8; ++d) {
          float a = d * 3.14159265f / 4 + f * 3.14159265f / 8;
          float rr = d % 2 ? 1.0f : 1.6f;
          add(circle(X(16 * f + 8 + 5 * std::cos(a)), Y(8 + 5 * std::sin(a)), P(rr)));
        }
      break;
    case kSymCertificate:
      add(minus(rect(X(2), Y(2), X(14), Y(11)), rect(X(4), Y(4), X(12), Y(9))));
      add(circle(X(10), Y(11), P(2.5f)));
      add(triangle(X(8.5f), Y(12), X(11.5f), Y(12), X(10), Y(15.5f)));
      break;
    case kSymJava:
      add(minus(roundRect(X(3), Y(6), X(11), Y(14), P(2)), rect(X(4.5f), Y(6), X(9.5f), Y(8))));
      add(ring(X(11.5f), Y(9.5f), P(1.3f), P(2.5f)));
      add(segment(X(6), Y(2), X(6), Y(4.5f), P(0.7f)));
      add(segment(X(8.5f), Y(1.5f), X(8.5f), Y(4.5f), P(0.7f)));
      break;
    case kSymForward:
      add(rect(X(2), Y(6.5f), X(10), Y(9.5f)));
      add(triangle(X(9), Y(3), X(15), Y(8), X(9), Y(13)));
      break;
    case kSymStar:
      add(triangle(X(8), Y(1), X(10.5f), Y(13), X(3), Y(6)));
      add(triangle(X(8), Y(1), X(5.5f), Y(13), X(13), Y(6)));
      add(triangle(X(3), Y(6), X(13), Y(6), X(8), Y(10)));
      break;
    case kSymPlug:
      add(roundRect(X(3), Y(4), X(11), Y(12), P(2)));
      add(rect(X(11), Y(6.5f), X(15), Y(9.5f)));
      add(rect(X(0.5f), Y(5.5f), X(3.5f), Y(6.8f)));
      add(rect(X(0.5f), Y(9.2f), X(3.5f), Y(10.5f)));
      break;
    case kSymDock:
      add(roundRect(X(5), Y(1), X(11), Y(10), P(1.5f)));
      add(roundRect(X(2), Y(10), X(14), Y(14.5f), P(1.5f)));
      break;
    case kSymIntercom:
      add(roundRect(X(1), Y(2), X(10), Y(9), P(2)));
      add(triangle(X(3), Y(8), X(6), Y(8), X(2.5f), Y(11.5f)));
      add(roundRect(X(7), Y(7), X(15), Y(13), P(2)));
      break;
    case kSymPtt:
      add(roundRect(X(5), Y(1.5f), X(11), Y(10), P(3)));
      add(minus(ring(X(8), Y(7), P(4.2f), P(5.4f)), rect(X(0), Y(0), X(16), Y(7))));
      add(rect(X(7.3f), Y(12), X(8.7f), Y(15)));
      break;
    case kSymQuestion:
      add(ring(X(8), Y(8), P(5.5f), P(7)));
      add(minus(ring(X(8), Y(6.5f), P(1.4f), P(2.8f)), rect(X(4), Y(6.5f), X(8), Y(10))));
      add(rect(X(7.3f), Y(8.5f), X(8.7f), Y(10)));
      add(circle(X(8), Y(12), P(0.9f)));
      break;
    case kSymGlobe:
      add(ring(X(8), Y(8), P(5.6f), P(7)));
      add(rect(X(1.5f), Y(7.4f), X(14.5f), Y(8.6f)));
      add(rect(X(7.4f), Y(1.5f), X(8.6f), Y(14.5f)));
      add(minus(ring(X(8), Y(8), P(2.6f), P(3.6f)),
                unite(rect(X(0), Y(0), X(16), Y(1)), rect(X(7), Y(0), X(9), Y(0)))));
      break;
    case kSymBusy:
      add(circle(X(8), Y(5), P(3)));
      add(minus(roundRect(X(2.5f), Y(9), X(13.5f), Y(18), P(5)), rect(X(0), Y(15), X(16), Y(18))));
      add(segment(X(1), Y(1), X(15), Y(15), P(1)));
      break;
    case kSymKey:
      add(ring(X(5), Y(8), P(1.5f), P(3.6f)));
      add(rect(X(8), Y(7), X(15), Y(9)));
      add(rect(X(12), Y(9), X(13.5f), Y(12)));
      break;
    case kSymPrimary:
      add(circle(X(8), Y(8), P(6)));
      break;
    default:
      add(circle(X(8), Y(8), P(5)));
  }
  // Outline first, then the fill.
  for (auto& sh : parts) {
    const float d = std::max(0.8f, s * 0.9f);
    c.fill(
        [sh, d](float x, float y) {
          return sh(x, y) || sh(x - d, y) || sh(x + d, y) || sh(x, y - d) || sh(x, y + d);
        },
        edge, 0.85f);
  }
  for (auto& sh : parts) c.fill(sh, fg);
}

void battery(Canvas& c, float ox, float w, int level, bool bolt) {
  const float h = c.h;
  c.fill(minus(roundRect(ox + 1, 1, ox + w - 3, h - 1, 2),
               rect(ox + 2.5f, 2.5f, ox + w - 4.5f, h - 2.5f)),
         kWhite);
  c.fill(rect(ox + w - 3, h / 2 - 2, ox + w - 1, h / 2 + 2), kWhite);
  const Rgb fillC = level <= 0 ? kRed : level == 1 ? kOrange : kGreen;
  const int cells = std::max(level, level <= 0 ? 1 : 0);
  const float cw = (w - 8) / 4;
  for (int i = 0; i < cells && i < 4; ++i)
    c.fill(rect(ox + 3.5f + i * cw, 3.5f, ox + 3.5f + (i + 1) * cw - 0.8f, h - 3.5f),
           level <= 0 ? kRed : fillC, level <= 0 ? 0.6f : 1);
  if (bolt)
    c.fill(unite(triangle(ox + w / 2, 1.5f, ox + w / 2 - 3, h / 2 + 1, ox + w / 2 + 1, h / 2 + 1),
                 triangle(ox + w / 2 - 1, h / 2 - 1, ox + w / 2 + 3, h / 2 - 1, ox + w / 2 - 1,
                          h - 1.5f)),
           kYellow);
}

void draw(const Picture& p, Canvas& c) {
  const float W = c.w, H = c.h;
  switch (p.look) {
    case Look::StatusBar:
      bar(c, kDeep, kNavy, kSteel, kDeep);
      break;
    case Look::TitleBar:
      bar(c, kBlue, kSteel, kBlueLight, kNavy);
      break;
    case Look::PromptBar:
      bar(c, kSteel, kNavy, kBlue, kDeep);
      break;
    case Look::SoftKeyBar:
      bar(c, kNavy, kDeep, kSteel, hex(0x0A1420));
      break;
    case Look::Middle:
      c.fill(rect(0, 0, W, H), vgrad(kPaper, kPaperTint, 0, H));
      break;
    case Look::SoftKey:
      button(c, p.param ? 2 : 0, p.param ? W : W - 2, kSteel, kNavy, kBlueLight);
      break;
    case Look::SoftKeyDown:
      button(c, p.param ? 2 : 0, p.param ? W : W - 2, kOrange, kOrangeDeep, hex(0xFFD08A));
      break;
    case Look::SoftKeyOn:
      button(c, 2, W, kPaper, kSky, kBlue);
      break;
    case Look::KeyDivider:
      c.fill(circle(W / 2, H / 2, 8.5f), vgrad(kSteel, kDeep, 2, H - 2), 0.9f);
      c.fill(ring(W / 2, H / 2, 7.6f, 8.6f), kBlueLight, 0.7f);
      break;
    case Look::ArrowLeft:
      c.fill(triangle(0, H / 2, W, 0, W, H), p.param ? kInk : kWhite);
      break;
    case Look::ArrowRight:
      c.fill(triangle(W, H / 2, 0, 0, 0, H), p.param ? kInk : kWhite);
      break;
    case Look::ArrowUp:
      c.fill(triangle(W / 2, 0, 0, H, W, H), kWhite);
      break;
    case Look::ArrowDown:
      c.fill(triangle(W / 2, H, 0, 0, W, 0), kWhite);
      break;
    case Look::MenuTop:
      c.fill(roundRect(0, 0, W, H + 8, 6), kLine);
      c.fill(roundRect(1, 1, W - 1, H + 8, 5), vgrad(kPaper, kPaperTint, 0, H));
      break;
    case Look::MenuMiddle:
      c.fill(rect(0, 0, W, H), kLine);
      c.fill(rect(1, 0, W - 1, H), kPaper);
      break;
    case Look::MenuBottom:
      c.fill(rect(0, 0, W, H), kLine);
      c.fill(rect(1, 0, W - 1, H), kPaper);
      break;
    case Look::MenuSelection:
      rowBar(c, 0, kBlueLight, kBlue, 1);
      break;
    case Look::Selection:
      rowBar(c, p.param, kBlueLight, hex(0x2A64A0), 1);
      break;
    case Look::SelectionDim:
      rowBar(c, p.param, kSky, kDim, 1);
      break;
    case Look::SearchBack:
      rowBar(c, p.param, hex(0xFFF2C0), hex(0xF2D88A), 1);
      break;
    case Look::RowPlain:
      c.fill(rect(0, 0, W, H), vgrad(kPaper, kPaperTint, 0, H), 0.9f);
      c.fill(rect(4, H - 1, W - 4, H), kLine);
      break;
    case Look::EntryTop:
    case Look::EntrySelTop:
      c.fill(roundRect(2, 2, W - 2, H + 8, 4), p.look == Look::EntrySelTop ? kBlue : kLine);
      c.fill(roundRect(3, 3, W - 3, H + 8, 3), kPaper);
      break;
    case Look::EntryMid:
    case Look::EntrySelMid:
      c.fill(rect(2, 0, W - 2, H), p.look == Look::EntrySelMid ? kBlue : kLine);
      c.fill(rect(3, 0, W - 3, H), kPaper);
      break;
    case Look::EntryBottom:
    case Look::EntrySelBottom:
      c.fill(roundRect(2, -8, W - 2, H - 2, 4), p.look == Look::EntrySelBottom ? kBlue : kLine);
      c.fill(roundRect(3, -8, W - 3, H - 3, 3), kPaper);
      break;
    case Look::ValueEdge:
      // 0 the left edge, 1 the right edge, 2 the middle.
      c.fill(roundRect(p.param ? -6 : 0, 1, p.param == 1 ? W : W + 6, H - 1, 4),
             vgrad(kBlueLight, kBlue, 0, H));
      break;
    case Look::Home:
    case Look::HomePreReg:
    case Look::VolumeBack: {
      const bool pre = p.look == Look::HomePreReg;
      const Rgb top = pre ? hex(0xE4E8EC) : hex(0xEAF3FB),
                bottom = pre ? hex(0xB8C0C8) : hex(0x9CC3E6);
      c.fill(rect(0, 0, W, H), vgrad(top, bottom, 0, H));
      c.fill([=](float x, float y) { return y > H * 0.62f + 10 * std::sin(x / 26.f); }, kWhite,
             0.35f);
      c.fill([=](float x, float y) { return y > H * 0.74f + 8 * std::sin(x / 19.f + 1.3f); },
             kWhite, 0.35f);
      if (p.look == Look::VolumeBack) {
        symbol(c, p.param, 2.5f, 12, 40, kWhite, kSteel);
      } else {
        c.fill(ring(W / 2, H * 0.42f, 24, 28), pre ? kGrey : kBlue, 0.55f);
        symbol(c, hs::skin::kSymHandset, 2.2f, W / 2 - 17.6f, H * 0.42f - 17.6f, kWhite,
               pre ? kGrey : kSteel);
      }
      break;
    }
    case Look::Highlight: {
      // A soft glow where the main-menu choice sits.
      const float cx[] = {W / 2, W / 2, 30, W - 30, W / 2, W / 2};
      const float cy[] = {24, H - 24, H / 2, H / 2, H / 2, H / 2};
      c.fill(roundRect(cx[p.param] - 26, cy[p.param] - 18, cx[p.param] + 26, cy[p.param] + 18, 9),
             kBlueLight, 0.45f);
      c.fill(minus(roundRect(cx[p.param] - 26, cy[p.param] - 18, cx[p.param] + 26, cy[p.param] + 18,
                             9),
                   roundRect(cx[p.param] - 24.5f, cy[p.param] - 16.5f, cx[p.param] + 24.5f,
                             cy[p.param] + 16.5f, 7.5f)),
             kBlue, 0.9f);
      break;
    }
    case Look::FullScreen: {
      const bool down = p.param == 1;
      c.fill(rect(0, 0, W, H), vgrad(down ? kDeep : kSteel, down ? hex(0x05090E) : kDeep, 0, H));
      c.fill(roundRect(W / 2 - 34, 62, W / 2 + 34, 130, 14), vgrad(kBlueLight, kBlue, 62, 130));
      symbol(c, hs::skin::kSymHandset, 3, W / 2 - 24, 72, kWhite, kSteel);
      for (int i = 0; i < 3; ++i)
        c.fill(circle(W / 2 - 16 + 16 * i, 160, 3.5f), down ? kGrey : kWhite,
               down ? 0.5f : 0.9f - 0.25f * i);
      break;
    }
    case Look::Logo:
      c.fill(roundRect(0, 0, W, H, 8), vgrad(kBlueLight, kSteel, 0, H));
      c.fill(unite(unite(rect(18, 7, 46, 11), rect(18, 21, 46, 25)), segment(44, 10, 20, 22, 2.2f)),
             kWhite);
      break;
    case Look::TimerBack:
      c.fill(roundRect(0, 2, W, H - 2, 7), vgrad(kPaper, kSky, 2, H - 2));
      c.fill(minus(roundRect(0, 2, W, H - 2, 7), roundRect(1, 3, W - 1, H - 3, 6)), kBlue);
      break;
    case Look::SliderScale:
      c.fill(triangle(1, H - 1, W - 1, H - 1, W - 1, 1), vgrad(kBlueLight, kSteel, 0, H));
      break;
    case Look::SliderKnob:
      c.fill(roundRect(0, 0, W, H, 3), vgrad(kOrange, kOrangeDeep, 0, H));
      c.fill(minus(roundRect(0, 0, W, H, 3), roundRect(1, 1, W - 1, H - 1, 2)), kWhite, 0.8f);
      break;
    case Look::Battery:
      battery(c, 0, W, p.param, false);
      break;
    case Look::Charging:
      for (int f = 0; f < p.param; ++f)
        battery(c, f * (W / p.param), W / p.param, 5 - p.param + f, true);
      break;
    case Look::BigCharging: {
      c.fill(rect(0, 0, W, H), hex(0x303030));
      c.fill(roundRect(W / 2 - 8, 2, W / 2 + 8, 10, 2), kWhite);
      c.fill(minus(roundRect(2, 8, W - 2, H - 2, 5), roundRect(5, 11, W - 5, H - 5, 3)), kWhite);
      if (p.param == 5) {
        c.fill(segment(12, 28, W - 12, H - 22, 4), kRed);
        c.fill(segment(W - 12, 28, 12, H - 22, 4), kRed);
      } else {
        const float cell = (H - 20) / 4;
        for (int i = 0; i <= p.param && i < 4; ++i)
          c.fill(rect(8, H - 8 - (i + 1) * cell + 1.5f, W - 8, H - 8 - i * cell - 1.5f), kGreen);
      }
      break;
    }
    case Look::Signal:
    case Look::NoSignal: {
      const int bars = p.param & 0x0F, cls = p.param >> 4;
      const Rgb on = cls == 1 ? kYellow : cls == 2 ? kGrey : kWhite;
      for (int i = 0; i < 4; ++i) {
        const float x0 = 1 + i * 4.2f, top = H - 3 - (i + 1) * (H - 4) / 4;
        c.fill(rect(x0, top, x0 + 3, H - 1), p.look == Look::Signal && i < bars ? on : kSteel,
               p.look == Look::Signal && i < bars ? 1 : 0.9f);
      }
      if (p.look == Look::NoSignal) {
        c.fill(segment(2, 2, W - 2, H - 2, 1.3f), kRed);
        c.fill(segment(W - 2, 2, 2, H - 2, 1.3f), kRed);
      }
      break;
    }
    case Look::Icon:
      symbol(c, p.param, std::min(W, H) / 16.f,
             (W - std::min(W, H)) / 2 * (p.param != hs::skin::kSymProgress),
             (H - std::min(W, H)) / 2);
      break;
  }
}

bool writePng(const std::string& path, const Canvas& c, bool alpha) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, c.w, c.h, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  const int ch = alpha ? 4 : 3;
  std::vector<uint8_t> row(static_cast<size_t>(c.w) * ch);
  for (int y = 0; y < c.h; ++y) {
    for (int x = 0; x < c.w; ++x) {
      const float* p = &c.px[(static_cast<size_t>(y) * c.w + x) * 4];
      for (int k = 0; k < 3; ++k) {
        // Pictures without alpha sit on white.
        float v = alpha ? p[k] : p[k] * p[3] + 255 * (1 - p[3]);
        row[x * ch + k] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.f, 255.f)));
      }
      if (alpha)
        row[x * ch + 3] = static_cast<uint8_t>(std::lround(std::clamp(p[3] * 255, 0.f, 255.f)));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: skingen <output directory>\n");
    return 9;
  }
  size_t n = 0;
  const Picture* list = hs::skin::pictures(&n);
  for (size_t i = 0; i < n; ++i) {
    Canvas c(list[i].width, list[i].height);
    draw(list[i], c);
    const std::string path = std::string(argv[1]) + "/" + list[i].name;
    if (!writePng(path, c, list[i].alpha)) {
      std::fprintf(stderr, "skingen: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
