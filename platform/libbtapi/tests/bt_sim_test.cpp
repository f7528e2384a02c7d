// The simulated Bluetooth manager as the settings screens drive it: devices
// from the world file, inquiries with late names, pairing through PIN
// requests, the paired list with busy answers, links, volumes.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/testing/temp_root.h"
#include "libbtapi/bt_api.h"

namespace {

struct Seen {
  int code, status;
  uint32_t device, link;
  int volume;
  std::string name;
  uint32_t cod;
};
std::mutex gMu;
std::vector<Seen> gSeen;

void record(const BtEvent* e) {
  hs::ByteReader r(e->device, sizeof e->device);
  std::lock_guard<std::mutex> l(gMu);
  gSeen.push_back({e->code, e->status, e->deviceWord, e->link, e->volume,
                   r.fixedStringAt(BT_DEV_NAME_OFFSET, BT_DEV_NAME_SIZE),
                   r.u32leAt(BT_DEV_CLASS_OFFSET)});
}

class BtSim : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    btSim_reset();
    gSeen.clear();
  }
  void start() {
    ASSERT_EQ(bt_client_init("HQ-5368T"), 0);
    const uint8_t mask[4] = {0xff, 0xff, 0xef, 0xff};
    ASSERT_EQ(bt_register_event_callback(record, mask), 0);
    int32_t result = -1;
    ASSERT_EQ(bt_start("HQ-5368T", 0x400200, 2, &result), 0);
    settle();
  }
  std::vector<Seen> settle() {
    EXPECT_EQ(btSim_drain(2000), 0);
    std::lock_guard<std::mutex> l(gMu);
    std::vector<Seen> out = gSeen;
    gSeen.clear();
    return out;
  }
  const uint8_t addr_[6] = {0, 0x1a, 0x7d, 0, 0, 1};
};

TEST_F(BtSim, WorldDevicesAnswerTheInquiryWithLateNamesOnRequest) {
  root.writeFile("/etc/simworld.conf",
                 "bt addr=00:1A:7D:DA:71:13 name=\"Headset 1\" class=0x200404 pin=0000\n"
                 "bt addr=00:1A:7D:DA:71:14 name=\"Car Kit\" class=0x200408 latename=1\n");
  start();
  ASSERT_EQ(bt_perform_inquiry(10, 0), 0);
  auto seen = settle();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].code, BT_EV_INQUIRY_RESULT);
  EXPECT_EQ(seen[0].name, "Headset 1");
  EXPECT_EQ(seen[0].cod, 0x200404u);
  EXPECT_EQ(seen[1].name, "");  // its name comes late
  EXPECT_EQ(seen[2].code, BT_EV_INQUIRY_COMPLETE);
  ASSERT_EQ(bt_request_device_name(seen[1].device), 0);
  seen = settle();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].code, BT_EV_NAME_RESOLVED);
  EXPECT_EQ(seen[0].name, "Car Kit");
}

TEST_F(BtSim, PairingAsksForThePinUntilTheRightOne) {
  const uint32_t dev = btSim_addDevice(addr_, "Headset", 0x200404, "1234", 0);
  start();
  ASSERT_EQ(bt_pair(dev), 0);
  auto seen = settle();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].code, BT_EV_PIN_REQUEST);
  ASSERT_EQ(bt_pin_code_req_reply(dev, "8093", 4), 0);
  seen = settle();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].code, BT_EV_PAIRING_RESULT);
  EXPECT_NE(seen[0].status, 0);
  EXPECT_EQ(btSim_pairedCount(), 0);
  // A reply nobody asked for is refused.
  EXPECT_NE(bt_pin_code_req_reply(dev, "1234", 4), 0);
  ASSERT_EQ(bt_pair(dev), 0);
  settle();
  ASSERT_EQ(bt_pin_code_req_reply(dev, "1234", 4), 0);
  seen = settle();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].status, 0);
  EXPECT_EQ(btSim_pairedCount(), 1);
  EXPECT_EQ(bt_pair(dev), BT_ERR_ALREADY_PAIRED);
  ASSERT_EQ(bt_unpair(dev), 0);
  seen = settle();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].code, BT_EV_UNPAIR_RESULT);
  EXPECT_EQ(btSim_pairedCount(), 0);
}

TEST_F(BtSim, PairedListWalksInOrderAndAnswersBusyWhenTold) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(
        btSim_addDevice(addr_, ("dev" + std::to_string(i)).c_str(), 0x200404, nullptr, 0));
    btSim_setPaired(ids.back(), 1);
  }
  start();
  btSim_setBusy(2);
  uint8_t rec[BT_DEVICE_RECORD_SIZE];
  EXPECT_EQ(bt_get_next_device_info(0, 1, rec), BT_ERR_BUSY);
  EXPECT_EQ(bt_get_next_device_info(0, 1, rec), BT_ERR_BUSY);
  std::vector<uint32_t> walked;
  uint32_t prev = 0;
  while (bt_get_next_device_info(prev, 1, rec) == 0) {
    prev = hs::ByteReader(rec, sizeof rec).u32leAt(BT_DEV_ID_OFFSET);
    walked.push_back(prev);
  }
  EXPECT_EQ(walked, ids);
  EXPECT_EQ(btSim_busyAnswers(), 2);
  ASSERT_EQ(bt_set_friendly_name(ids[1], "Mine"), 0);
  ASSERT_EQ(bt_get_next_device_info(ids[0], 1, rec), 0);
  EXPECT_EQ(
      hs::ByteReader(rec, sizeof rec).fixedStringAt(BT_DEV_FRIENDLY_OFFSET, BT_DEV_FRIENDLY_SIZE),
      "Mine");
}

TEST_F(BtSim, LinksCarryTheirDeviceAndVolumesStayInRange) {
  const uint32_t dev = btSim_addDevice(addr_, "Headset", 0x200404, nullptr, 0);
  const uint32_t stranger = btSim_addDevice(addr_, "Other", 0x200404, nullptr, 0);
  start();
  ASSERT_EQ(bt_pair(dev), 0);
  settle();
  int32_t result = -1;
  // No link before the hands-free audio gateway is registered.
  EXPECT_EQ(bt_create_service_link(dev, BT_SERVICE_HEADSET, &result), BT_ERR_FAILED);
  EXPECT_TRUE(settle().empty());
  EXPECT_EQ(btSim_service(nullptr, nullptr, 0, nullptr), 0);
  EXPECT_EQ(bt_start_service(BT_SERVICE_HANDSFREE_AG, "Handsfree AG", "x", 1), 0);
  uint32_t service = 0;
  char text[8];
  int option = -1;
  ASSERT_EQ(btSim_service(&service, text, sizeof text, &option), 1);
  EXPECT_EQ(service, static_cast<uint32_t>(BT_SERVICE_HANDSFREE_AG));
  EXPECT_STREQ(text, "x");
  EXPECT_EQ(option, 1);
  EXPECT_EQ(bt_start_service(BT_SERVICE_HANDSFREE_AG, "Handsfree AG", "x", 1),
            BT_ERR_SERVICE_RUNNING);
  ASSERT_EQ(bt_create_service_link(stranger, BT_SERVICE_HEADSET, &result), 0);
  auto seen = settle();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].status, 0);  // not paired
  ASSERT_EQ(bt_create_service_link(dev, BT_SERVICE_HEADSET, &result), 0);
  seen = settle();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].code, BT_EV_LINK_CONNECTED);
  EXPECT_EQ(seen[0].device, dev);
  const uint32_t link = seen[0].link;
  uint8_t rec[BT_LINK_RECORD_SIZE];
  ASSERT_EQ(bt_get_first_service_link_info(rec), 0);
  hs::ByteReader r(rec, sizeof rec);
  EXPECT_EQ(r.u32leAt(BT_LINK_ID_OFFSET), link);
  EXPECT_EQ(r.u32leAt(BT_LINK_DEVICE_OFFSET), dev);
  EXPECT_NE(r.u32leAt(BT_LINK_STATE_OFFSET), 0u);
  EXPECT_NE(bt_get_next_service_link_info(link, rec), 0);
  uint32_t last = 0;
  ASSERT_EQ(bt_get_last_connected_device_info(&last), 0);
  EXPECT_EQ(last, dev);

  EXPECT_EQ(bt_set_speaker_volume(link, 14), 0);
  EXPECT_NE(bt_set_speaker_volume(link, 15), 0);
  EXPECT_EQ(btSim_lastSpeakerVolume(), 14);
  ASSERT_EQ(bt_create_audio_link(link, &result), 0);
  ASSERT_EQ(bt_disconnect_audio_link(link), 0);
  ASSERT_EQ(bt_disconnect_service_link(link), 0);
  seen = settle();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].code, BT_EV_AUDIO_UP);
  EXPECT_EQ(seen[1].code, BT_EV_AUDIO_DOWN);
  EXPECT_EQ(seen[2].code, BT_EV_LINK_DISCONNECTED);
  EXPECT_EQ(seen[2].device, dev);
  EXPECT_NE(bt_get_first_service_link_info(rec), 0);
}

}  // namespace
