#include "tftp_client.h"

int main(int argc, char** argv) {
  return tftp::run(argc, argv, tftp::Config{});
}
