// What the Bluetooth screens and the manager's events share: the inquiry
// results, the pairing stage, the connected device and its stored volumes.
// The events arrive on the Bluetooth library's thread, so everything here is
// atomic or kept under its mutex.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "settings_app.h"

namespace hs::settings::bt {

constexpr int kMaxFound = 20;
constexpr int kMaxPaired = 10;
// Ten records of 12 bytes: the device address (8 bytes) and its speaker volume.
constexpr size_t kVolumeFileSize = 120;

// Inquiry results, under the scan mutex.
extern std::mutex gScanMutex;
extern std::vector<BtDevice> gFound;
extern std::vector<uint32_t> gNames;  // devices whose names come later
extern size_t gNamePos;
extern std::atomic<bool> gInquiry;

// Pairing.
extern std::atomic<uint32_t> gTarget;
extern std::atomic<uint32_t> gPairing;
extern std::atomic<int> gStage;
extern std::atomic<int> gRetry;
extern std::atomic<bool> gRetryPair;
std::string targetNameCopy();

// The connected device.
extern std::atomic<uint32_t> gConnected;
extern std::atomic<bool> gConnectedFlag;
extern std::atomic<uint32_t> gLink;
extern std::atomic<int> gSpeakerVolume;
extern std::atomic<uint32_t> gUserTarget;
extern std::atomic<bool> gAudioLink;
extern std::atomic<int64_t> gConnectTime;
extern std::mutex gNameMutex;
extern std::string gConnectedName;  // under the name mutex
extern uint8_t gVolumes[kVolumeFileSize];

// PINs, settings with their defaults.
struct Pins {
  std::string first = "8093", second = "3591", cancel = "58106947";
};
Pins readPins();
void sendPin(uint32_t device, const std::string& pin);

int64_t nowSeconds();
void writeSecondWord(int value);
// Back from the Bluetooth path to the default one.
void leaveAudioPath();
BtDevice fromRecord(const uint8_t* record);
std::string displayName(const BtDevice& d);
bool findPaired(uint32_t id, BtDevice* out);
// The first connected service link: 0 and the link, or the library's error.
int findActiveLink(uint32_t* link, uint32_t* device);
void notifyLinkState(bool connected);
// Requests from the library's thread go through the application manager.
void postFromThread(const char* text);
// The volume record of a device address, -1 when none.
int recordOf(const uint8_t* addr8);
void writeVolumeFile();

}  // namespace hs::settings::bt
