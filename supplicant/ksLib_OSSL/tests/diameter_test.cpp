// Diameter AVPs (RFC 6733 section 4.1) and EAP headers (RFC 3748 section 4).
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "radDiameterFormatter.h"
#include "radEapHeader.h"

namespace {

// Takes GetLength() bytes, so comparing the copy checks the total length, padding included, as
// well as the contents.
std::vector<byte> bytesOf(const radDiameterFormatter& f) {
  return std::vector<byte>(f.GetData(), f.GetData() + f.GetLength());
}

TEST(DiameterFormatter, MandatoryStringAvpIsPaddedToFourBytes) {
  radDiameterFormatter f;
  // The length field counts 8 header bytes and 3 of text, 0x0B; the zero that pads the output to
  // 12 bytes is not counted.
  f.AddAvpString(1, 0x40000000, 0, "bob");
  EXPECT_EQ(
      (std::vector<byte>{0x00, 0x00, 0x00, 0x01, 0x40, 0x00, 0x00, 0x0B, 'b', 'o', 'b', 0x00}),
      bytesOf(f));
}

TEST(DiameterFormatter, VendorAvpCarriesVendorIdAfterTheLength) {
  radDiameterFormatter f;
  const byte data[5] = {1, 2, 3, 4, 5};
  // Flag bit 0x80 goes with a four-byte vendor ID, which makes the header 12 bytes: 12 + 5 = 0x11,
  // then three zeros pad the output to 20.
  f.AddAvp(26, 0xC0000000, 311, data, sizeof data);
  EXPECT_EQ((std::vector<byte>{0x00, 0x00, 0x00, 0x1A, 0xC0, 0x00, 0x00, 0x11, 0x00, 0x00,
                               0x01, 0x37, 1,    2,    3,    4,    5,    0,    0,    0}),
            bytesOf(f));
}

TEST(DiameterFormatter, NullTextAndEmptyDataGiveHeaderOnly) {
  radDiameterFormatter f;
  // Null text counts as empty. Each AVP is then a bare header of length 8 that needs no padding.
  f.AddAvpString(2, 0x40000000, 0, nullptr);
  f.AddAvp(3, 0, 0, nullptr, 0);
  EXPECT_EQ((std::vector<byte>{0, 0, 0, 2, 0x40, 0, 0, 8, 0, 0, 0, 3, 0, 0, 0, 8}), bytesOf(f));
}

TEST(DiameterFormatter, BufferGrowsFrom512ByDoubling) {
  radDiameterFormatter f;
  f.AddAvpString(1, 0x40000000, 0, "bob");
  EXPECT_EQ(512u, f.GetCapacity());
  std::vector<byte> big(600, 0xAB);
  // This AVP takes 608 bytes after the first one's 12. The sum, 620, exceeds 512, so one doubling
  // is enough.
  f.AddAvp(79, 0x40000000, 0, big.data(), static_cast<uint32_t>(big.size()));
  EXPECT_EQ(1024u, f.GetCapacity());
  EXPECT_EQ(12u + 608u, f.GetLength());
  // The second AVP starts right after the first one's padding.
  EXPECT_EQ(0x4F, f.GetData()[15]);
  EXPECT_EQ(0x02, f.GetData()[18]);
  EXPECT_EQ(0x60, f.GetData()[19]);  // 600 + 8 = 0x260
}

TEST(DiameterFormatterDeathTest, VendorIdWithoutVendorFlagStops) {
  // EXPECT_DEATH matches the child's standard error, so descriptor 1 is pointed there first. This
  // happens in the child and leaves the parent's output alone.
  EXPECT_DEATH(
      {
        dup2(2, 1);  // the assertion report goes to standard output
        radDiameterFormatter f;
        f.AddAvp(1, 0x40000000, 9, nullptr, 0);
      },
      "nAVPVendorID == 0");
}

// One packet and what parsing it must give. When ok is false the later fields are not compared.
struct ParseCase {
  std::vector<byte> packet;
  bool ok;
  uint8_t code, type;
  uint32_t dataLength;
};

TEST(EapParse, PacketsOfEveryCode) {
  const ParseCase cases[] = {
      {{3, 7, 0, 4}, true, 3, 0, 0},             // Success
      {{4, 7, 0, 4, 0xEE}, true, 4, 0, 0},       // Failure, trailing byte ignored
      {{1, 2, 0, 4}, false, 0, 0, 0},            // Request without a Type
      {{1, 2, 0, 6, 13, 0x20}, true, 1, 13, 1},  // EAP-TLS Start
      {{2, 9, 0, 7, 3, 21, 0}, true, 2, 3, 2},   // Nak
      {{1, 2, 0, 8, 13, 0}, false, 0, 0, 0},     // claims more than it brings
      {{1, 2, 0}, false, 0, 0, 0},               // short header
  };
  for (const ParseCase& c : cases) {
    // The type and dataLength start at values no row expects, so a Success packet passes only if
    // the parser really sets both to 0.
    uint8_t code = 0, id = 0, type = 0xFF;
    uint16_t length = 0;
    const byte* data = nullptr;
    uint32_t dataLength = 99;
    const bool ok = eapParsePacket(c.packet.data(), static_cast<uint32_t>(c.packet.size()), &code,
                                   &id, &length, &type, &data, &dataLength);
    ASSERT_EQ(c.ok, ok) << int(c.packet[0]) << " len " << c.packet.size();
    if (!ok) continue;
    EXPECT_EQ(c.code, code);
    EXPECT_EQ(c.packet[1], id);
    EXPECT_EQ(c.type, type);
    EXPECT_EQ(c.dataLength, dataLength);
    // The result points into the packet itself: past the Type byte for codes 1 and 2, right after
    // the four-byte header for 3 and 4.
    EXPECT_EQ(c.packet.data() + (c.code <= 2 ? 5 : 4), data);
  }
}

TEST(EapParse, HeaderOverlaysReadAndWriteInNetworkOrder) {
  byte packet[6] = {};
  radEapTypeHeader* h = radEapTypeHeader::Over(packet);
  h->SetCode(radEapDefs::EAP_CODE_RESPONSE);
  h->SetIdentifier(0x42);
  h->SetLength(0x0106);
  h->SetType(radEapDefs::EAP_TYPE_PEAP);
  EXPECT_EQ(2, packet[0]);
  EXPECT_EQ(0x42, packet[1]);
  EXPECT_EQ(0x01, packet[2]);
  EXPECT_EQ(0x06, packet[3]);
  EXPECT_EQ(25, packet[4]);
  uint8_t code, id;
  uint16_t length;
  // The length field says 8 but six bytes are supplied, so the header alone is refused.
  byte six[6] = {1, 1, 0, 8, 13, 0};
  EXPECT_FALSE(eapParseHeader(six, 6, &code, &id, &length));
}

}  // namespace
