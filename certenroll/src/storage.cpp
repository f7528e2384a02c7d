// Encrypted key and file storage: AES-128-CBC over the crypto kit, the EncryptedFile format
// keyed by the system key of each file's path or by a pass phrase, and whole-file readers.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "bsafe/cryptoc.h"
#include "certenroll/certenroll.h"
#include "hs/bytes.h"
#include "internal.h"
#include "lib5347/fips.h"

using namespace certenroll;

namespace {

enum class Direction { Encrypt, Decrypt };

using Algorithm = Owned<B_ALGORITHM_OBJ, bsafe::B_DestroyAlgorithmObject>;
using Key = Owned<B_KEY_OBJ, bsafe::B_DestroyKeyObject>;

// The AES operation of both directions over n + 1 input bytes.
int aesOperation(Direction dir, const unsigned char* data, int n, const unsigned char* key,
                 unsigned char** out, int* outLength) {
  if (!data || n < 0 || n > INT_MAX - 32 || !key || !out || !outLength) return -1;
  unsigned int in = static_cast<unsigned int>(n) + 1;
  unsigned int size = in + (dir == Direction::Encrypt ? 16 : 17);
  SecureBuffer work;
  work.bytes.assign(size, 0);
  Algorithm algorithm;
  if (bsafe::B_CreateAlgorithmObject(&algorithm.obj) != 0) return -1;
  if (bsafe::B_SetAlgorithmInfoAesCbcPad(algorithm.obj, key) != 0) return -2;
  Key k;
  if (bsafe::B_CreateKeyObject(&k.obj) != 0) return -3;
  ITEM raw{const_cast<unsigned char*>(key + 16), 16};
  if (bsafe::B_SetKeyInfo(k.obj, bsafe::KI_Item, &raw) != 0) return -4;
  bool enc = dir == Direction::Encrypt;
  if ((enc ? bsafe::B_EncryptInit(algorithm.obj, k.obj)
           : bsafe::B_DecryptInit(algorithm.obj, k.obj)) != 0)
    return -5;
  unsigned int produced = 0, last = 0;
  int st =
      enc ? bsafe::B_EncryptUpdate(algorithm.obj, work.bytes.data(), &produced, size, data, in)
          : bsafe::B_DecryptUpdate(algorithm.obj, work.bytes.data(), &produced, size, data, in);
  if (st != 0) {
    printf(enc ? "B_EncryptUpdate Status=%d\n" : "B_DecryptUpdate Status=%d\n", st);
    return -6;
  }
  st = enc ? bsafe::B_EncryptFinal(algorithm.obj, work.bytes.data() + produced, &last,
                                   size - produced)
           : bsafe::B_DecryptFinal(algorithm.obj, work.bytes.data() + produced, &last,
                                   size - produced);
  if (st != 0) {
    printf(enc ? "B_EncryptFinal Status=%d\n" : "B_DecryptFinal Status=%d\n", st);
    return -7;
  }
  produced += last;
  auto* result = static_cast<unsigned char*>(malloc(produced ? produced : 1));
  if (!result) return -3;
  memcpy(result, work.bytes.data(), produced);
  *out = result;
  *outLength = static_cast<int>(produced);
  return 0;
}

// Writes {n, m, ciphertext} through a temporary name, owner-only. 0; 1 with the failing step's
// message logged; -1 when 0600 could not be set. announce prints the plain length once the file
// is open.
int writeEncryptedFile(const char* fn, const char* path, uint32_t n, const unsigned char* cipher,
                       int m, int openFailure, int modeFailure, const int writeFailures[3],
                       bool announce) {
  AtomicFile file(hostPath(path));
  if (!file.opened()) {
    syslog(LOG_ERR, "%s : fopen failed, %s", fn, path);
    return openFailure;
  }
  if (!file.ownerOnly()) {
    syslog(LOG_ERR, "%s: setPermission failed, %s", fn, path);
    return modeFailure;
  }
  if (announce) printf("Data len=%d\n", static_cast<int>(n));
  unsigned char header[EncryptedFileLayout::kCiphertext];
  hs::ByteWriter w(header, sizeof header);
  w.u32leAt(EncryptedFileLayout::kPlainLength, n);
  w.u32leAt(EncryptedFileLayout::kEncryptedLength, static_cast<uint32_t>(m));
  if (!file.write(header, 4)) {
    syslog(LOG_ERR, "%s: fwrite datalen  failed, %s", fn, path);
    return writeFailures[0];
  }
  if (!file.write(header + 4, 4)) {
    syslog(LOG_ERR, "%s: fwrite encryptedDataLen failed, %s", fn, path);
    return writeFailures[1];
  }
  if (!file.write(cipher, static_cast<size_t>(m)) || !file.commit()) {
    syslog(LOG_ERR, "%s: fwrite failed, %s", fn, path);
    return writeFailures[2];
  }
  return 0;
}

// Reads and decrypts an EncryptedFile with the key. 0 with the plain bytes (n of them, then a
// 0x00) in *out, or 1 with the failure logged under fn.
int readEncryptedFile(const char* fn, FILE* f, const char* path, const unsigned char* key,
                      unsigned char** out, int* nOut, bool announceLength) {
  unsigned char header[EncryptedFileLayout::kCiphertext];
  size_t got = fread(header, 1, 4, f);
  if (got < 4) {
    syslog(LOG_ERR, "%s: fread failed, %s,errno=%d,len=%d", fn, path, errno, static_cast<int>(got));
    return 1;
  }
  hs::ByteReader h(header, sizeof header);
  uint32_t n = h.u32leAt(EncryptedFileLayout::kPlainLength);
  if (announceLength) printf("Data len=%d\n", static_cast<int>(n));
  got = fread(header + 4, 1, 4, f);
  if (got < 4) {
    syslog(LOG_ERR, "%s: fread encryptedDataLen failed, %s,errno=%d,len=%d", fn, path, errno,
           static_cast<int>(got));
    return 1;
  }
  uint32_t m = h.u32leAt(EncryptedFileLayout::kEncryptedLength);
  // The ciphertext is whole blocks and lies within the file.
  struct stat st;
  uint64_t available = 0;
  if (fstat(fileno(f), &st) == 0 &&
      st.st_size > static_cast<off_t>(EncryptedFileLayout::kCiphertext))
    available = static_cast<uint64_t>(st.st_size) - EncryptedFileLayout::kCiphertext;
  if (m < 16 || m % 16 != 0 || m > available || m > static_cast<uint32_t>(INT_MAX - 64)) {
    syslog(LOG_ERR, "%s: bad encryptedDataLen %u, %s", fn, m, path);
    return 1;
  }
  SecureBuffer cipher;
  cipher.bytes.assign(static_cast<size_t>(m) + 1, 0);
  got = fread(cipher.bytes.data(), 1, m, f);
  if (got < m) {
    syslog(LOG_ERR, "%s: fread failed, %s,errno=%d,len=%d", fn, path, errno, static_cast<int>(got));
    return 1;
  }
  unsigned char* plain = nullptr;
  int plainLength = 0;
  if (DecryptData(cipher.bytes.data(), static_cast<int>(m) - 1, key, 32, &plain, &plainLength) !=
      0) {
    syslog(LOG_ERR, "%s : DecryptData failed, %s", fn, path);
    return 1;
  }
  if (static_cast<uint64_t>(n) + 1 > static_cast<uint64_t>(plainLength)) {
    secureFree(plain, static_cast<size_t>(plainLength));
    syslog(LOG_ERR, "%s : DecryptData failed, %s", fn, path);
    return 1;
  }
  // A stored text is always terminated; bytes past the stored length are not handed out.
  memset(plain + n, 0, static_cast<size_t>(plainLength) - n);
  *out = plain;
  *nOut = static_cast<int>(n);
  return 0;
}

struct File {
  FILE* f = nullptr;
  ~File() {
    if (f) fclose(f);
  }
};

// Reads a whole file into a new buffer with `extra` zero bytes behind it; the messages carry
// the caller's prefix.
int readWhole(const char* prefix, const char* path, size_t extra, unsigned char** data,
              unsigned int* n) {
  File file;
  file.f = fopen(hostPath(path).c_str(), "rb");
  if (!file.f) {
    syslog(LOG_ERR, "%s: fopen failed <%s>", prefix, path);
    return BSAFE_E_FILE;
  }
  if (fseek(file.f, 0, SEEK_END) != 0) {
    syslog(LOG_ERR, "%s: fseek SEEK_END failed <%s>", prefix, path);
    return BSAFE_E_FILE;
  }
  long size = ftell(file.f);
  if (size < 0 || static_cast<unsigned long>(size) > UINT_MAX - extra - 1) {
    syslog(LOG_ERR, "%s: ftell failed <%s>", prefix, path);
    return BSAFE_E_FILE;
  }
  if (fseek(file.f, 0, SEEK_SET) != 0) {
    syslog(LOG_ERR, "%s: fseek SEEK_SET failed <%s>", prefix, path);
    return BSAFE_E_FILE;
  }
  size_t len = static_cast<size_t>(size);
  auto* buffer = static_cast<unsigned char*>(bsafe::T_malloc(len + extra));
  if (!buffer) {
    syslog(LOG_ERR, "%s: T_malloc failed <%s>", prefix, path);
    return BSAFE_E_ALLOC;
  }
  if (fread(buffer, 1, len, file.f) != len) {
    syslog(LOG_ERR, "%s: fread failed <%s>", prefix, path);
    secureFree(buffer, len + extra);
    return BSAFE_E_FILE;
  }
  *data = buffer;
  *n = static_cast<unsigned int>(len);
  return 0;
}

}  // namespace

int EncryptData(const unsigned char* data, int n, const unsigned char* key, int,
                unsigned char** out, int* outLength) {
  return aesOperation(Direction::Encrypt, data, n, key, out, outLength);
}

int DecryptData(const unsigned char* data, int n, const unsigned char* key, int,
                unsigned char** out, int* outLength) {
  return aesOperation(Direction::Decrypt, data, n, key, out, outLength);
}

int WriteDataToEncryptFile(const unsigned char* data, int n, const char* path) {
  if (!path || n < 0 || (!data && n > 0)) {
    syslog(LOG_ERR, "WriteDataToEncryptFile : GetSystemEncryptKey failed, %s", path ? path : "");
    return 1;
  }
  KeyBuffer key;
  if (GetSystemEncryptKey(path, &key.data, &key.length) != 0 || key.length != 32) {
    syslog(LOG_ERR, "WriteDataToEncryptFile : GetSystemEncryptKey failed, %s", path);
    return 1;
  }
  SecureBuffer copy;  // the data and its terminating 0x00
  copy.bytes.assign(static_cast<size_t>(n) + 1, 0);
  if (n) memcpy(copy.bytes.data(), data, static_cast<size_t>(n));
  unsigned char* cipher = nullptr;
  int m = 0;
  if (EncryptData(copy.bytes.data(), n, key.data, key.length, &cipher, &m) != 0) {
    syslog(LOG_ERR, "WriteDataToEncryptFile : EncryptData failed %s", path);
    return 1;
  }
  static const int writeFailures[3] = {1, 1, 1};
  int st = writeEncryptedFile("WriteDataToEncryptFile", path, static_cast<uint32_t>(n), cipher, m,
                              1, -1, writeFailures, false);
  free(cipher);
  return st;
}

int ReadDataFromEncryptFile(unsigned char** out, int* n, const char* path) {
  if (!out || !n || !path) return 1;
  File file;
  file.f = fopen(hostPath(path).c_str(), "rb");
  if (!file.f) {
    syslog(LOG_ERR, "ReadDataFromEncryptFile : fopen failed, %s", path);
    return 1;
  }
  KeyBuffer key;
  if (GetSystemEncryptKey(path, &key.data, &key.length) != 0 || key.length != 32) {
    syslog(LOG_ERR, "ReadDataFromEncryptFile : GetSystemEncryptKey failed, %s", path);
    return 1;
  }
  return readEncryptedFile("ReadDataFromEncryptFile", file.f, path, key.data, out, n, false);
}

int SaveEncryptKeyToFile(const unsigned char* data, int n, const char* path) {
  syslog(LOG_DEBUG, "SaveEncryptKeyToFile %s", path ? path : "");
  return WriteDataToEncryptFile(data, n, path);
}

int getEncryptKeyUsingPhrase(const char* phrase, unsigned char** key, int* keyLength) {
  if (!phrase || !*phrase || !key || !keyLength) return -1;
  int len = static_cast<int>(strnlen(phrase, INT_MAX));
  unsigned char sha[20], md5[16];
  if (!PK_compute_sha1_hash(sha, phrase, len)) return -2;
  if (!PK_compute_md5_hash(md5, phrase, len)) {
    explicit_bzero(sha, sizeof sha);
    return -3;
  }
  auto* out = static_cast<unsigned char*>(calloc(33, 1));
  if (!out) {
    syslog(LOG_ERR, "getEncryptKeyUsingPhrase: malloc failed");
    explicit_bzero(sha, sizeof sha);
    explicit_bzero(md5, sizeof md5);
    return -3;
  }
  memcpy(out, sha, 18);
  memcpy(out + 18, md5, 14);
  explicit_bzero(sha, sizeof sha);
  explicit_bzero(md5, sizeof md5);
  *key = out;
  *keyLength = 32;
  return 0;
}

int EncryptFile(const char* path, const char* phrase) {
  if (!path || !phrase) return 22;
  unsigned char* data = nullptr;
  int n = 0;
  if (crptloadFile(path, &data, &n) != 0) {
    syslog(LOG_ERR, " EncryptFile:Error while reading file %s", path);
    return -1;
  }
  // The encryption reads one byte past the data: a copy with the terminating 0x00.
  SecureBuffer copy;
  copy.bytes.assign(static_cast<size_t>(n) + 1, 0);
  if (n) memcpy(copy.bytes.data(), data, static_cast<size_t>(n));
  secureFree(data, static_cast<size_t>(n));
  KeyBuffer key;
  if (getEncryptKeyUsingPhrase(phrase, &key.data, &key.length) != 0) {
    syslog(LOG_ERR, " EncryptFile:Error while getting the encryption key");
    return -2;
  }
  unsigned char* cipher = nullptr;
  int m = 0;
  if (EncryptData(copy.bytes.data(), n, key.data, key.length, &cipher, &m) != 0) {
    syslog(LOG_ERR, "EncryptFile : EncryptData failed %s", path);
    return -3;
  }
  static const int writeFailures[3] = {-6, -7, -8};
  int st = writeEncryptedFile("EncryptFile", path, static_cast<uint32_t>(n), cipher, m, -5, -4,
                              writeFailures, true);
  free(cipher);
  return st;
}

int DecryptFile(const char* path, const char* phrase) {
  if (!path || !phrase) return 1;
  File file;
  file.f = fopen(hostPath(path).c_str(), "rb");
  if (!file.f) {
    syslog(LOG_ERR, "DecryptFile : fopen failed, %s", path);
    return 1;
  }
  KeyBuffer key;
  if (getEncryptKeyUsingPhrase(phrase, &key.data, &key.length) != 0) {
    syslog(LOG_ERR, "DecryptFile : getEncryptKeyUsingPhrase failed, %s", path);
    return 1;
  }
  unsigned char* plain = nullptr;
  int n = 0;
  if (readEncryptedFile("DecryptFile", file.f, path, key.data, &plain, &n, true) != 0) return 1;
  fclose(file.f);
  file.f = nullptr;
  AtomicFile out(hostPath(path));
  bool ok =
      out.opened() && out.ownerOnly() && out.write(plain, static_cast<size_t>(n)) && out.commit();
  secureFree(plain, static_cast<size_t>(n) + 1);
  if (!ok) {
    syslog(LOG_ERR, "DecryptFile : cryptSaveToFile failed, %s", path);
    return 1;
  }
  return 0;
}

int cryptSaveToFile(const char* path, const unsigned char* data, int n) {
  if (!path || n < 0 || (!data && n > 0)) return -1;
  File file;
  file.f = fopen(hostPath(path).c_str(), "wb");
  if (!file.f) {
    printf("fopen %s failed\n", path);
    return -1;
  }
  if (n && fwrite(data, 1, static_cast<size_t>(n), file.f) != static_cast<size_t>(n)) return -3;
  return fclose(std::exchange(file.f, nullptr)) == 0 ? 0 : -3;
}

int crptloadFile(const char* path, unsigned char** data, int* n) {
  if (!path || !data || !n) return -1;
  File file;
  file.f = fopen(hostPath(path).c_str(), "rb");
  if (!file.f) {
    printf("fopen %s failed\n", path);
    return -1;
  }
  struct stat st;
  if (fstat(fileno(file.f), &st) != 0 || st.st_size < 0 || st.st_size > INT_MAX - 64) {
    printf("fread %s failed\n", path);
    return -3;
  }
  size_t len = static_cast<size_t>(st.st_size);
  auto* buffer = static_cast<unsigned char*>(malloc(len ? len : 1));
  if (!buffer) {
    *n = 0;
    return -2;
  }
  if (fread(buffer, 1, len, file.f) != len) {
    printf("fread %s failed\n", path);
    secureFree(buffer, len);
    return -3;
  }
  *data = buffer;
  *n = static_cast<int>(len);
  return 0;
}

int getBERdataBufferFromFile(const char* path, unsigned char** data, unsigned int* n) {
  if (!path || !data || !n) {
    syslog(LOG_ERR, "getBERdataFromFile: null arg");
    return BSAFE_E_ARGUMENT;
  }
  return readWhole("getBERdataFromFile", path, 0, data, n);
}

int getBERdataFromFile(ITEM* item, const char* path) {
  if (!item || !path) {
    syslog(LOG_ERR, "getBERdataFromFile: null arg");
    return BSAFE_E_ARGUMENT;
  }
  item->data = nullptr;
  item->len = 0;
  return readWhole("getBERdataFromFile", path, 0, &item->data, &item->len);
}

int getdataFromFile(const char* path, char** text) {
  if (!path || !text) {
    syslog(LOG_ERR, "getdataFromFile: null arg");
    return BSAFE_E_ARGUMENT;
  }
  unsigned char* data = nullptr;
  unsigned int n = 0;
  int st = readWhole("getdataFromFile", path, 1, &data, &n);
  if (st == 0) *text = reinterpret_cast<char*>(data);  // zero-filled: the terminator is there
  return st;
}

int getBERdataFromEncryptFile(ITEM* item, const char* path) {
  if (!item || !path) {
    syslog(LOG_ERR, "getBERdataFromFile: null arg");
    return BSAFE_E_ARGUMENT;
  }
  unsigned char* plain = nullptr;
  int n = 0;
  if (ReadDataFromEncryptFile(&plain, &n, path) != 0) {
    syslog(LOG_ERR, "getBERdataFromFile: ReadDataFromEncryptFile  failed <%s>", path);
    return BSAFE_E_FILE;
  }
  auto* copy = static_cast<unsigned char*>(bsafe::T_malloc(static_cast<size_t>(n)));
  if (!copy) {
    secureFree(plain, static_cast<size_t>(n) + 1);
    syslog(LOG_ERR, "getBERdataFromFile: T_malloc failed <%s>", path);
    return BSAFE_E_ALLOC;
  }
  if (n) memcpy(copy, plain, static_cast<size_t>(n));
  secureFree(plain, static_cast<size_t>(n) + 1);
  item->data = copy;
  item->len = static_cast<unsigned int>(n);
  return 0;
}
