#include "crypto/dcfCrypto.h"

int dcfCryptoIsAvailable() {
  return 1;
}
