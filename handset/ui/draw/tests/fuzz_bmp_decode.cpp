// The progressive BMP decoder over arbitrary data in arbitrary pieces: the
// first byte chooses the piece size and the map size.
#include <algorithm>
#include <cstdint>

#include "ui/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t piece = 1 + data[0] % 64;
  const int side = data[1] % 4 == 0 ? 0 : data[1];
  IMG_ReleaseAll();
  uint8_t id = 0;
  if (IMG_NewRemote("http://fuzz/p.bmp", side, side, &id) != 1) return 0;
  ImageEntry* e = IMG_FindById(id);
  for (size_t off = 2; off < size; off += piece)
    if (!IMG_Decode(e, std::min(piece, size - off), data + off)) break;
  return 0;
}
