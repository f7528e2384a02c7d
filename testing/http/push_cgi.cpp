// The handset web server's side of a push, as a CGI: the form body and the
// Basic credentials of the request go to GUI_Handle_HTTP_Post, and its answer
// is the reply.
#include <openssl/evp.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "lib5347/gui_msg.h"

namespace {

std::string formDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(s[i + 1]) &&
               std::isxdigit(s[i + 2])) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

int main() {
  const char* length = std::getenv("CONTENT_LENGTH");
  size_t n = length != nullptr ? std::strtoul(length, nullptr, 10) : 0;
  if (n > 200000) n = 200000;
  std::string body(n, '\0');
  std::cin.read(body.data(), static_cast<std::streamsize>(n));
  body.resize(static_cast<size_t>(std::cin.gcount()));
  if (body.compare(0, 4, "XML=") == 0) body = "XML=" + formDecode(body.substr(4));

  std::string user, password;
  const char* auth = std::getenv("HTTP_AUTHORIZATION");
  if (auth != nullptr && std::strncmp(auth, "Basic ", 6) == 0) {
    std::string coded = auth + 6;
    std::vector<unsigned char> plain(coded.size() + 3);
    int got = EVP_DecodeBlock(plain.data(), reinterpret_cast<const unsigned char*>(coded.data()),
                              static_cast<int>(coded.size()));
    if (got > 0) {
      std::string pair(reinterpret_cast<char*>(plain.data()), static_cast<size_t>(got));
      pair.resize(std::strlen(pair.c_str()));
      size_t colon = pair.find(':');
      user = pair.substr(0, colon);
      password = colon == std::string::npos ? "" : pair.substr(colon + 1);
    }
  }
  std::vector<char> reply(GUI_POST_REPLY_SIZE + 1, '\0');
  int status = GUI_Handle_HTTP_Post(body.c_str(), user.c_str(), password.c_str(), reply.data());
  std::printf("Content-Type: text/xml\r\nX-Push-Status: %d\r\n\r\n%s", status, reply.data());
  return 0;
}
