// The EncryptedFile format, the AES operations and the file helpers.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "certenroll/certenroll.h"
#include "internal.h"
#include "support/enroll_fixture.h"

using namespace enrolltest;

namespace {

constexpr char kFile[] = "/flash0/sec/usr/keys/data.bin";

class StorageTest : public EnrollTest {
 protected:
  std::string readBack(const char* path, int* rc) {
    unsigned char* out = nullptr;
    int n = -1;
    *rc = ReadDataFromEncryptFile(&out, &n, path);
    if (*rc != 0) return "<fail>";
    EXPECT_EQ(out[n], 0);  // the stored bytes come back terminated
    std::string s(reinterpret_cast<char*>(out), static_cast<size_t>(n));
    free(out);
    return s;
  }
  // Rewrites the two length words of a stored file.
  void patch(uint32_t n, uint32_t m) {
    std::string f = root.readFile(kFile);
    for (int i = 0; i < 4; ++i) {
      f[i] = static_cast<char>(n >> (8 * i));
      f[4 + i] = static_cast<char>(m >> (8 * i));
    }
    root.writeFile(kFile, f);
  }
};

uint32_t wordAt(const std::string& f, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(f[at + i]);
  return v;
}

TEST(EncryptedFileLayout, OffsetsArePinned) {
  EXPECT_EQ(certenroll::EncryptedFileLayout::kPlainLength, 0u);
  EXPECT_EQ(certenroll::EncryptedFileLayout::kEncryptedLength, 4u);
  EXPECT_EQ(certenroll::EncryptedFileLayout::kCiphertext, 8u);
}

// The data and its 0x00 are padded together: 15 bytes already fill a block, so they take two.
TEST_F(StorageTest, LengthsFollowThePaddedTerminatorAndDecryptWithTheSystemKey) {
  struct Case {
    size_t n;
    uint32_t m;
  } cases[] = {{0, 16}, {14, 16}, {15, 32}, {16, 32}, {31, 48}, {100, 112}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::string data(c.n, 'a');
    for (size_t i = 0; i < c.n; ++i) data[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(WriteDataToEncryptFile(reinterpret_cast<const unsigned char*>(data.data()),
                                     static_cast<int>(c.n), kFile),
              0);
    std::string f = root.readFile(kFile);
    EXPECT_EQ(wordAt(f, 0), c.n);
    EXPECT_EQ(wordAt(f, 4), c.m);
    EXPECT_EQ(f.size(), 8 + c.m);
    std::string plain;
    ASSERT_TRUE(decryptStored(root, kFile, plain));  // libcrypto alone, the path's system key
    EXPECT_EQ(plain, data);
    int rc;
    EXPECT_EQ(readBack(kFile, &rc), data);
    struct stat st;
    ASSERT_EQ(stat(host(kFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // No temporary file is left beside the target.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(host("/flash0/sec/usr/keys"))) {
    EXPECT_EQ(e.path().filename(), "data.bin");
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(StorageTest, UnreadableFilesFail) {
  const unsigned char data[] = "secret key bytes";
  ASSERT_EQ(WriteDataToEncryptFile(data, 16, kFile), 0);
  std::string good = root.readFile(kFile);
  int rc;
  // Under another path the key differs.
  root.writeFile("/flash0/sec/usr/keys/moved.bin", good);
  readBack("/flash0/sec/usr/keys/moved.bin", &rc);
  EXPECT_EQ(rc, 1);
  readBack("/flash0/sec/usr/keys/missing.bin", &rc);
  EXPECT_EQ(rc, 1);
  // Lengths that do not fit the file or the decryption.
  struct Case {
    const char* what;
    uint32_t n, m;
  } cases[] = {{"m not whole blocks", 16, 31},         {"m zero", 16, 0},
               {"m beyond the file", 16, 48},          {"m huge", 16, 0xFFFFFFF0u},
               {"n past the decrypted bytes", 17, 32}, {"n huge", 0xFFFFFFFFu, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root.writeFile(kFile, good);
    patch(c.n, c.m);
    readBack(kFile, &rc);
    EXPECT_EQ(rc, 1);
  }
  // A smaller n is fine: the text ends at n.
  root.writeFile(kFile, good);
  patch(3, 32);
  EXPECT_EQ(readBack(kFile, &rc), "sec");
  // Short files: six bytes stop at the encrypted length, a cut ciphertext at its read.
  root.writeFile(kFile, good.substr(0, 6));
  readBack(kFile, &rc);
  EXPECT_EQ(rc, 1);
  root.writeFile(kFile, good.substr(0, good.size() - 1));
  readBack(kFile, &rc);
  EXPECT_EQ(rc, 1);
  // A ciphertext whose padding does not check out.
  std::string bad = good;
  bad[bad.size() - 1] ^= 0x55;
  root.writeFile(kFile, bad);
  readBack(kFile, &rc);
  EXPECT_EQ(rc, 1);
  // A directory that does not exist: nothing is written.
  EXPECT_EQ(WriteDataToEncryptFile(data, 16, "/nodir/x.bin"), 1);
}

TEST_F(StorageTest, AesOperationsMatchLibcrypto) {
  unsigned char key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(i * 7 + 1);
  unsigned char data[21] = "twenty bytes of text";  // 20 bytes and the 0x00 encrypted with them
  unsigned char* cipher = nullptr;
  int m = 0;
  ASSERT_EQ(EncryptData(data, 20, key, 32, &cipher, &m), 0);
  ASSERT_EQ(m, 32);
  unsigned char expect[48];
  int a = 0, b = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key + 16, key), 1);
  ASSERT_EQ(EVP_EncryptUpdate(ctx, expect, &a, data, 21), 1);
  ASSERT_EQ(EVP_EncryptFinal_ex(ctx, expect + a, &b), 1);
  EVP_CIPHER_CTX_free(ctx);
  ASSERT_EQ(a + b, 32);
  EXPECT_EQ(memcmp(cipher, expect, 32), 0);
  unsigned char* plain = nullptr;
  int n = 0;
  ASSERT_EQ(DecryptData(cipher, m - 1, key, 32, &plain, &n), 0);
  ASSERT_EQ(n, 21);
  EXPECT_EQ(memcmp(plain, data, 21), 0);
  free(plain);
  key[20] ^= 1;  // another key: the padding fails in the final step
  EXPECT_EQ(DecryptData(cipher, m - 1, key, 32, &plain, &n), -7);
  free(cipher);
  EXPECT_EQ(EncryptData(nullptr, 1, key, 32, &cipher, &m), -1);
}

TEST_F(StorageTest, PhraseKeyIsSha1ThenMd5Prefixes) {
  const char* phrase = "open sesame";
  unsigned char* key = nullptr;
  int length = 0;
  ASSERT_EQ(getEncryptKeyUsingPhrase(phrase, &key, &length), 0);
  ASSERT_EQ(length, 32);
  unsigned char sha[20], md5[16];
  EVP_Digest(phrase, strlen(phrase), sha, nullptr, EVP_sha1(), nullptr);
  EVP_Digest(phrase, strlen(phrase), md5, nullptr, EVP_md5(), nullptr);
  EXPECT_EQ(memcmp(key, sha, 18), 0);
  EXPECT_EQ(memcmp(key + 18, md5, 14), 0);
  EXPECT_EQ(key[32], 0);
  free(key);
  EXPECT_EQ(getEncryptKeyUsingPhrase("", &key, &length), -1);
  EXPECT_EQ(getEncryptKeyUsingPhrase(nullptr, &key, &length), -1);
}

TEST_F(StorageTest, FilesEncryptAndDecryptInPlaceWithAPhrase) {
  const char* path = "/flash0/sec/usr/misc/config.txt";
  const std::string original = "line one\nline two\n";
  root.writeFile(path, original);
  ASSERT_EQ(EncryptFile(path, "phrase"), 0);
  std::string encrypted = root.readFile(path);
  EXPECT_EQ(wordAt(encrypted, 0), original.size());
  EXPECT_EQ(encrypted.size(), 8u + 32u);
  struct stat st;
  ASSERT_EQ(stat(host(path).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Another phrase fails and leaves the file encrypted.
  EXPECT_EQ(DecryptFile(path, "wrong"), 1);
  EXPECT_EQ(root.readFile(path), encrypted);
  ASSERT_EQ(DecryptFile(path, "phrase"), 0);
  EXPECT_EQ(root.readFile(path), original);
  EXPECT_EQ(EncryptFile(nullptr, "phrase"), 22);
  EXPECT_EQ(EncryptFile(path, nullptr), 22);
  EXPECT_EQ(EncryptFile("/flash0/none", "phrase"), -1);
  EXPECT_EQ(EncryptFile(path, ""), -2);
  EXPECT_EQ(root.readFile(path), original);
  EXPECT_EQ(DecryptFile(path, "phrase"), 1);  // not an EncryptedFile
  EXPECT_EQ(root.readFile(path), original);
}

TEST_F(StorageTest, WholeFileHelpers) {
  root.writeFile("/flash0/a.ber", std::string("\x30\x03\x02\x01\x00", 5));
  ITEM item{};
  ASSERT_EQ(getBERdataFromFile(&item, "/flash0/a.ber"), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(item.data), item.len),
            std::string("\x30\x03\x02\x01\x00", 5));
  free(item.data);
  EXPECT_EQ(getBERdataFromFile(&item, "/flash0/none"), 0x746);
  EXPECT_EQ(getBERdataFromFile(nullptr, "/flash0/a.ber"), 0x707);
  char* text = nullptr;
  root.writeFile("/flash0/t.txt", "hello");
  ASSERT_EQ(getdataFromFile("/flash0/t.txt", &text), 0);
  EXPECT_STREQ(text, "hello");
  free(text);
  unsigned char* data = nullptr;
  int n = 0;
  ASSERT_EQ(crptloadFile("/flash0/t.txt", &data, &n), 0);
  EXPECT_EQ(n, 5);
  free(data);
  EXPECT_EQ(crptloadFile("/flash0/none", &data, &n), -1);
  ASSERT_EQ(cryptSaveToFile("/flash0/u.txt", reinterpret_cast<const unsigned char*>("xyz"), 3), 0);
  EXPECT_EQ(root.readFile("/flash0/u.txt"), "xyz");
  EXPECT_EQ(cryptSaveToFile("/nodir/u.txt", reinterpret_cast<const unsigned char*>("x"), 1), -1);

  const unsigned char key[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(SaveEncryptKeyToFile(key, 5, kFile), 0);
  ASSERT_EQ(getBERdataFromEncryptFile(&item, kFile), 0);
  EXPECT_EQ(item.len, 5u);
  EXPECT_EQ(memcmp(item.data, key, 5), 0);
  free(item.data);
  EXPECT_EQ(getBERdataFromEncryptFile(&item, "/flash0/t.txt"), 0x746);
}

}  // namespace
