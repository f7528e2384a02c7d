// HTTP replies of the push handler: the logo file, or a screen capture.
#include <cstdio>
#include <string>

#include "hs/path.h"
#include "lib5347/gui_msg.h"
#include "ui/image.h"
#include "ui/surface.h"
#include "xmlservices/http.h"
#include "xmlservices/push.h"

static void replyHeader(HttpConnection* c, int length) {
  HTTP_Printf(c, "HTTP/1.1 200 OK\r\n");
  HTTP_Printf(c, "Connection: close\r\n");
  HTTP_Printf(c, "Content-Length: %d\r\nContent-Type: image/bmp\r\n\r\n", length);
  HTTP_Flush(c);
}

extern "C" {

void GUI_SendLogo(HttpConnection* connection) {
  uint8_t buf[2048];
  size_t n = 0;
  std::string path = hs::resolvePath(GUI_GRAPHICS_DIR "zorva.png");
  if (FILE* f = std::fopen(path.c_str(), "rbe")) {
    n = std::fread(buf, 1, sizeof(buf), f);
    std::fclose(f);
  }
  // Without a logo the reply has an empty body.
  replyHeader(connection, static_cast<int>(n));
  if (n) HTTP_Send(connection->socket, buf, static_cast<unsigned>(n));
}

void GUI_SendScreen(HttpConnection* connection) {
  uint8_t* bmp = BMP_CaptureScreen();
  replyHeader(connection, bmp ? BMP_CAPTURE_SIZE : 0);
  if (!bmp) return;
  HTTP_Send(connection->socket, bmp, 54);
  for (size_t off = 54; off < BMP_CAPTURE_SIZE; off += 176)
    HTTP_Send(connection->socket, bmp + off, 176);
  GUI_free(bmp);
}

}  // extern "C"
