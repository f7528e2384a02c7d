// The audio server's commands: named ones with three integers, ones with data
// of their own, ones with an answer.
#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "lib5347/audio.h"
#include "lib5347/audio_transport.h"
#include "lib5347/callstate.h"
#include "lib5347/evmgr.h"
#include "lib5347/gui_msg.h"
#include "lib5347/shrec.h"

namespace {

constexpr int kRingIdle = 0, kRingRinging = 1, kRingPlaying = 2;
int g_ringState = kRingIdle;
int g_ringType = 0;

constexpr int kCodeRingStart = 17, kCodeRingPlay = 89, kCodeToneFile = 91, kCodeCallBack = 87;
constexpr int kCodeFips = 116, kCodeCustomTone = 47, kCodeJavaTone = 117, kCodeLed = 255;
constexpr int kCodeEgress = 34, kCodeIngress = 37, kCodeHootEgress = 61, kCodeHootIngress = 63;
constexpr int kCodeStream = 111;
constexpr size_t kRingPathMax = 38, kToneFilePathMax = 37, kStreamPathMax = 64;
constexpr size_t kChannelBytesMax = 16;

// text, a NUL and one more zero byte
std::vector<uint8_t> textData(std::string_view prefix, const char* text, size_t max) {
  std::vector<uint8_t> d(prefix.begin(), prefix.end());
  size_t n = text ? strnlen(text, max) : 0;
  d.insert(d.end(), text, text + n);
  d.push_back(0);
  d.push_back(0);
  return d;
}

int send(int code, const std::vector<uint8_t>& d) {
  return sendAudioEventMsgQueue(code, static_cast<int>(d.size()), d.data());
}

int playToneFile(const char* path, int kind) {
  return send(kCodeToneFile, textData(std::string(1, static_cast<char>(kind)), path, kToneFilePathMax));
}

int stopRingWithLed(void) {
  g_ringState = kRingIdle;
  LED_Set_Status_Color(0, 0, 2, 0);
  return AUD_handleEvent("AUD_RING_STOP", 0, 0, 0);
}

// Byte strings of a channel are clamped to their 16-byte fields.
size_t clampLength(int n) { return static_cast<size_t>(std::clamp(n, 0, static_cast<int>(kChannelBytesMax))); }

void putBytes(hs::ByteWriter& w, size_t at, const void* src, size_t n) {
  if (src && n) w.bytesAt(at, src, n);
}

}  // namespace

#define AUD_DEFINE_0(fn, cmd) \
  L5347_API int fn(void) { return AUD_handleEvent(cmd, 0, 0, 0); }
#define AUD_DEFINE_1(fn, cmd) \
  L5347_API int fn(int a) { return AUD_handleEvent(cmd, a, 0, 0); }
#define AUD_DEFINE_2(fn, cmd) \
  L5347_API int fn(int a, int b) { return AUD_handleEvent(cmd, a, b, 0); }
#define AUD_DEFINE_3(fn, cmd) \
  L5347_API int fn(int a, int b, int c) { return AUD_handleEvent(cmd, a, b, c); }
AUD_COMMANDS_0(AUD_DEFINE_0)
AUD_COMMANDS_1(AUD_DEFINE_1)
AUD_COMMANDS_2(AUD_DEFINE_2)
AUD_COMMANDS_3(AUD_DEFINE_3)

L5347_API int AUD_Ring_Stop(void) { return stopRingWithLed(); }
L5347_API int AUD_MT_StopRinger(void) { return stopRingWithLed(); }

L5347_API int AUD_MT_StartRinger(void) {
  g_ringState = kRingRinging;
  return AUD_handleEvent("AUD_StartRinger", 0, 0, 0);
}

L5347_API int AUD_KeyPadTone_Start(int key, int duration) {
  return AUD_handleEvent("AUD_KEYPADTONE_START", 0, key & 0xFF, duration);
}

L5347_API int AUD_DTMFTone_Start(int key) {
  return AUD_handleEvent("AUD_KEYPADTONE_START", 1, key & 0xFF, 150);
}

L5347_API int AUD_MT_SendRFC2833Packet(int a, int b, int c, int d) {
  uint32_t packed = static_cast<uint32_t>(c) << 24 | (static_cast<uint32_t>(d) % 8192u) * 8u;
  return AUD_handleEvent("AUD_SendRFC2833Packet", a, b, static_cast<int>(packed));
}

L5347_API int AUD_Ring_Start(int type, const char* path) {
  g_ringState = kRingRinging;
  LED_Set_Status_Color(0, 5, 0, 0);
  return send(kCodeRingStart, textData(std::string(1, static_cast<char>(type)), path, kRingPathMax));
}

L5347_API int AUD_Ring_Play(const char* path) {
  g_ringState = kRingPlaying;
  std::vector<uint8_t> d = textData("", path, AUD_MAX_DATA - 2);
  syslog(LOG_NOTICE, "AUD Event = AUD_RING_PLAY len %d file %s \n", static_cast<int>(d.size()),
         path ? path : "");
  return send(kCodeRingPlay, d);
}

L5347_API int AUD_Play_Tone_File(const char* path, int kind) { return playToneFile(path, kind); }
L5347_API int AUD_FullBattery_Start(void) { return playToneFile("/audio/FullBattery.raw", 6); }
L5347_API int AUD_LowBattery_Start(void) { return playToneFile("/audio/LowBattery.raw", 6); }
L5347_API int AUD_MsgToneStart(void) { return playToneFile("/audio/MsgTone.raw", 6); }
L5347_API int AUD_Alert_Tone_Start(void) { return playToneFile("/audio/AlertTone.raw", 6); }

L5347_API int AUD_CallBackAlertStart(const char* path) {
  return send(kCodeCallBack, textData("", path, AUD_MAX_DATA - 2));
}

L5347_API int AUD_FIPS_Test(const char* text) {
  return send(kCodeFips, textData("", text, AUD_MAX_DATA - 2));
}

L5347_API int AUD_MT_StartCustomTone(const void* block) {
  return block ? sendAudioEventToneMsgQueue(kCodeCustomTone, AUD_TONE_BLOCK_SIZE, block) : -1;
}
L5347_API int AUD_MT_StartCustomToneDsp(const void* block) {
  return block ? sendAudioEventMsgQueue(kCodeCustomTone, AUD_TONE_BLOCK_SIZE, block) : -1;
}
L5347_API int AUD_MT_StartJavaTone(const void* block) {
  return block ? sendAudioEventToneMsgQueue(kCodeJavaTone, AUD_TONE_BLOCK_SIZE, block) : -1;
}
L5347_API int AUD_MT_StartJavaToneDsp(const void* block) {
  return block ? sendAudioEventMsgQueue(kCodeJavaTone, AUD_TONE_BLOCK_SIZE, block) : -1;
}

L5347_API int LED_Set_Status_Color(int a, int b, int c, int d) {
  hs::ByteWriter w;
  for (int v : {a, b, c, d}) w.i32le(v);
  return send(kCodeLed, w.take());
}

L5347_API int AUD_MT_OpenEgressChannel(int a1, int a2, int a3, int a4, int a5, uint16_t* a6, int a7,
                                       int a8, int len1, int len2, const void* bytes1,
                                       const void* bytes2, int a13, int a14, int a15) {
  uint16_t value = a6 ? *a6 : 0;
  setGAudioVarVal(SHREC_MODE_U16, AUDIO_EGRESS_VALUE_OFFSET, &value);
  // Two header words, then the channel data.
  std::vector<uint8_t> d(8 + AUD_EGRESS_DATA_SIZE, 0);
  hs::ByteWriter w(d.data() + 8, AUD_EGRESS_DATA_SIZE);
  for (int v : {a1, a2, a3, a4, a5}) w.i32le(v);
  w.u16le(value);
  w.u16le(0);
  w.i32le(a7);
  w.i32le(a8);
  size_t n1 = clampLength(len1), n2 = clampLength(len2);
  w.u16le(static_cast<uint16_t>(n1));
  w.u16le(static_cast<uint16_t>(n2));
  putBytes(w, 36, bytes1, n1);
  putBytes(w, 52, bytes2, n2);
  w.seek(68);
  for (int v : {a13, a14, a15}) w.i32le(v);
  std::vector<int32_t> words(d.size() / 4);
  hs::ByteReader r(d);
  for (int32_t& x : words) x = r.i32le();
  uint8_t answer[2] = {};
  int rc = sendAudioEventMsgQueueWithRsp(kCodeEgress, static_cast<int>(words.size()) - 2, words.data(),
                                         sizeof answer, answer);
  if (rc >= 0 && a6) *a6 = hs::ByteReader(answer, 2).u16le();
  return rc < 0 ? -1 : 0;
}

L5347_API int AUD_MT_OpenIngressChannel(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8,
                                        int a9, int a10, int len1, int len2, const void* bytes1,
                                        const void* bytes2, int a15, int a16, int a17) {
  std::vector<uint8_t> d(AUD_INGRESS_DATA_SIZE, 0);
  hs::ByteWriter w(d.data(), d.size());
  for (int v : {a1, a2, a3, a4}) w.i32le(v);
  w.u16le(static_cast<uint16_t>(a5));
  w.u16le(0);
  for (int v : {a6, a7, a8, a9, a10}) w.i32le(v);
  size_t n1 = clampLength(len1), n2 = clampLength(len2);
  w.u16le(static_cast<uint16_t>(n1));
  w.u16le(static_cast<uint16_t>(n2));
  putBytes(w, 44, bytes1, n1);
  putBytes(w, 60, bytes2, n2);
  w.seek(76);
  for (int v : {a15, a16, a17}) w.i32le(v);
  return send(kCodeIngress, d);
}

L5347_API int AUD_MT_OpenHootNHollerEgressChannel(int a1, int a2, int a3, int a4, int a5, int a6, int a7) {
  std::vector<uint8_t> d(AUD_EGRESS_DATA_SIZE, 0);
  hs::ByteWriter w(d.data(), d.size());
  w.u32leAt(0, static_cast<uint32_t>(a1));
  w.u32leAt(4, static_cast<uint32_t>(a2));
  w.u32leAt(12, static_cast<uint32_t>(a3));
  w.u32leAt(16, static_cast<uint32_t>(a4));
  w.u16leAt(22, static_cast<uint16_t>(a6));
  w.u32leAt(24, static_cast<uint32_t>(a5));
  w.u32leAt(28, static_cast<uint32_t>(a7));
  return send(kCodeHootEgress, d);
}

L5347_API int AUD_MT_OpenHootNHollerIngressChannel(int a1, int a2, int a3, int a4, int a5, int a6, int a7) {
  std::vector<uint8_t> d(AUD_INGRESS_DATA_SIZE, 0);
  hs::ByteWriter w(d.data(), d.size());
  w.u32leAt(0, static_cast<uint32_t>(a1));
  w.u32leAt(4, static_cast<uint32_t>(a2));
  w.u32leAt(12, static_cast<uint32_t>(a5));
  w.u16leAt(16, static_cast<uint16_t>(a6));
  w.u32leAt(20, static_cast<uint32_t>(a3));
  w.u32leAt(24, static_cast<uint32_t>(a4));
  w.u32leAt(28, static_cast<uint32_t>(a7));
  return send(kCodeHootIngress, d);
}

L5347_API int AUD_StreamAudio(int mode, int codec, int extra, const char* path) {
  g_ringState = kRingPlaying;
  if (mode == 3 || mode == 4) {
    int32_t words[4] = {0, 0, mode, 0};
    sendAudioEventMsgQueueWithRsp(kCodeStream, 2, words, 0, nullptr);
    return 0;
  }
  if (mode == 0) {
    if (getCurrentCallState() != 4) AUD_Ring_Stop();
    return 0;
  }
  if (codec != 16 && codec != 17 && codec != 176) {
    syslog(LOG_WARNING, "AUD_PlayStreamAudio CODEC type not supported %d\n", codec);
    return -1;
  }
  syslog(LOG_DEBUG, "AUD_PlayStreamAudio CODEC type %d\n", codec);
  size_t n = path ? strnlen(path, kStreamPathMax + 1) : 0;
  if (n == 0 || n > kStreamPathMax) {
    syslog(LOG_WARNING, "AUD_PlayStreamAudio no file or invalid file name %d\n", static_cast<int>(n));
    return -1;
  }
  std::vector<uint8_t> text(path, path + n);
  text.resize((n + 4) / 4 * 4, 0);  // padded to whole words, terminated
  std::vector<int32_t> words = {0, 0, mode,
                                static_cast<int32_t>(static_cast<uint32_t>(codec) +
                                                     (static_cast<uint32_t>(extra) << 16))};
  hs::ByteReader r(text);
  while (r.remaining() >= 4) words.push_back(r.i32le());
  int32_t answer = 0;
  uint8_t bytes[4] = {};
  int rc = sendAudioEventMsgQueueWithRsp(kCodeStream, static_cast<int>(words.size()) - 2, words.data(),
                                         mode == 2 ? 4 : 0, mode == 2 ? bytes : nullptr);
  syslog(LOG_DEBUG, "AUD Event = AUD_PlayStreamAudio %d\n", mode);
  if (mode != 2) return 0;
  if (rc < 0) return -1;
  answer = hs::ByteReader(bytes, 4).i32le();
  return answer;
}

L5347_API int AUD_MT_RTPGetPortNumber(void) {
  uint8_t answer[4] = {};
  if (AUD_handleEventWithRsp("AUD_RTPGetPortNumber", 0, 0, 0, 4, answer) != 0) return -1;
  return hs::ByteReader(answer, 4).i32le();
}

L5347_API int AUD_MT_GetVersion(void) {
  uint8_t answer[12] = {};
  AUD_handleEventWithRsp("AUD_GetVersion", 0, 0, 0, sizeof answer, answer);
  return 0;
}

L5347_API int AUD_MT_GetStreamStats(int stream, void* out) {
  if (!out) return -1;
  int rc = AUD_handleEventWithRsp("AUD_GetStreamStats", stream, 0, 0, AUD_STREAM_STATS_SIZE, out);
  hs::ByteReader r(out, AUD_STREAM_STATS_SIZE);
  syslog(LOG_DEBUG, "AUD_MT_GetStreamStats = %d %d %d %d\n", r.i32leAt(0), r.i32leAt(4), r.i32leAt(8),
         r.i32leAt(12));
  return rc;
}

L5347_API int AUD_MT_GetJitterPegs(int stream, int length, void* out) {
  if (!out || length <= 0) return -1;
  int rc = AUD_handleEventWithRsp("AUD_GetJitterPegs", stream, 0, 0, length, out);
  hs::ByteReader r(out, static_cast<size_t>(length));
  syslog(LOG_DEBUG, "AUD_GetJitterPegs = %d %d %d %d\n", r.i32leAt(0), r.i32leAt(4), r.i32leAt(8),
         r.i32leAt(12));
  return rc;
}

L5347_API int AUD_MT_GetBatteryLevel(void) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", readHwBatteryLevel());
  return SendMsgToGuiNamedQ(GUI_QUEUE_PATH, GUIMSG_BATTERY_LEVEL, text);
}

// The answer lock is held only inside a request, by the requesting thread;
// nothing outside may release it.
L5347_API int AUD_MT_ResetStreamStat(void) { return 0; }

// The server's command table has no "AUD_CheckBTHeadset".
L5347_API int AUD_MT_CheckBTHeadset(void) { return AUD_handleEvent("AUD_CheckBTHeadset", 0, 0, 0); }

L5347_API char* formatFloatValue(char* buffer, size_t size, unsigned int a, unsigned int b) {
  if (!buffer || size == 0) return buffer;
  if (b == 0) {
    std::snprintf(buffer, size, "0");
    return buffer;
  }
  std::snprintf(buffer, size, "%d.%04d", static_cast<int>(a / b),
                static_cast<int>(static_cast<unsigned long long>(a % b) * 10000ull / b));
  return buffer;
}

L5347_API int LD_ring(int on) {
  syslog(LOG_ERR, "*** LD_ring(%d) <== should be removed\n", on);
  if (on)
    g_ringState = kRingRinging;
  else if (g_ringState > 0)
    g_ringState = kRingIdle;
  return 0;
}
L5347_API int LD_getRingState(void) { return g_ringState; }
L5347_API int LD_setRingType(int type) {
  g_ringType = type;
  return 0;
}
L5347_API int LD_getRingType(void) { return g_ringType; }
