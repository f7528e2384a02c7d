// Audio client: the audio record's values (current path and volumes), the
// path and volume rules, and the audio server's commands (sent through the
// audio transport).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib5347/export.h"

#define AUDIO_SHM_KEY 3
#define AUDIO_SHM_SIZE 2112
#define AUDIO_SEM_KEY 3

// Value ids of AUD_setValue / AUD_getValue.
#define AUDVAL_PATH 10
#define AUDVAL_SPEAKER 19
#define AUDVAL_HANDSET 20
#define AUDVAL_RINGER 21
#define AUDVAL_HEADSET_RINGER 22
#define AUDVAL_HEADSET 23
#define AUDVAL_DOCK_SPEAKER 24
#define AUDVAL_DOCK_RINGER 25
#define AUDVAL_BT_HEADSET 26
// The channel value of the last egress-channel open.
#define AUDIO_EGRESS_VALUE_OFFSET 1980

// Audio paths.
#define AUDPATH_HANDSET 0
#define AUDPATH_HEADSET 1
#define AUDPATH_SPEAKER 2
#define AUDPATH_DOCK_SPEAKER 6
#define AUDPATH_BT_HEADSET 7

#define AUD_TONE_BLOCK_SIZE 36
#define AUD_EGRESS_DATA_SIZE 80
#define AUD_INGRESS_DATA_SIZE 88
#define AUD_STREAM_STATS_SIZE 320

L5347_API int getGAudioVarPoint(void** pointer, int* handle);
L5347_API int releaseGAudioVarPoint(void* pointer, int handle);
L5347_API int getGAudioVarVal(int mode, int offset, void* out);
L5347_API int setGAudioVarVal(int mode, int offset, const void* in);
L5347_API int setGAudioVarIntVal(int mode, int offset, int value);

L5347_API int AUD_setValue(int id, int value);
L5347_API int AUD_getValue(int id);
L5347_API int AUD_setInitValues(void);
L5347_API int AUD_setAudioPath(int path);
L5347_API int AUD_getAudioPath(void);
L5347_API const char* AUD_getAudioPathStr(int path);
L5347_API int AUD_setVolume(int type, int level);
L5347_API int AUD_getVolume(int type);
L5347_API int AUD_autoEnableSpeaker(void);
L5347_API int AUD_resetAudioPath(void);
// Sets the volume of the current audio path from a percentage (handset and
// headset in 6 steps, dock speaker in 10, any other path as the speaker).
L5347_API int GUI_AdjustVolume(int percent);

// Commands with their own data.
L5347_API int AUD_Ring_Start(int type, const char* path);
L5347_API int AUD_Ring_Play(const char* path);
L5347_API int AUD_Play_Tone_File(const char* path, int kind);
L5347_API int AUD_FullBattery_Start(void);
L5347_API int AUD_LowBattery_Start(void);
L5347_API int AUD_MsgToneStart(void);
L5347_API int AUD_Alert_Tone_Start(void);
L5347_API int AUD_CallBackAlertStart(const char* path);
L5347_API int AUD_FIPS_Test(const char* text);
L5347_API int AUD_MT_StartCustomTone(const void* block36);
L5347_API int AUD_MT_StartCustomToneDsp(const void* block36);
L5347_API int AUD_MT_StartJavaTone(const void* block36);
L5347_API int AUD_MT_StartJavaToneDsp(const void* block36);
L5347_API int LED_Set_Status_Color(int a, int b, int c, int d);
// Egress channel: argument 6 points to a 16-bit value that the 2-byte answer
// replaces; byte strings are clamped to 16 bytes.
L5347_API int AUD_MT_OpenEgressChannel(int a1, int a2, int a3, int a4, int a5, uint16_t* a6, int a7,
                                       int a8, int len1, int len2, const void* bytes1,
                                       const void* bytes2, int a13, int a14, int a15);
L5347_API int AUD_MT_OpenIngressChannel(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8,
                                        int a9, int a10, int len1, int len2, const void* bytes1,
                                        const void* bytes2, int a15, int a16, int a17);
L5347_API int AUD_MT_OpenHootNHollerEgressChannel(int a1, int a2, int a3, int a4, int a5, int a6, int a7);
L5347_API int AUD_MT_OpenHootNHollerIngressChannel(int a1, int a2, int a3, int a4, int a5, int a6, int a7);
L5347_API int AUD_StreamAudio(int mode, int codec, int extra, const char* path);

// Commands with an answer.
L5347_API int AUD_MT_RTPGetPortNumber(void);
L5347_API int AUD_MT_GetVersion(void);
L5347_API int AUD_MT_GetStreamStats(int stream, void* out320);
L5347_API int AUD_MT_GetJitterPegs(int stream, int length, void* out);

// Others.
L5347_API int AUD_MT_GetBatteryLevel(void);
L5347_API int AUD_MT_ResetStreamStat(void);
L5347_API int AUD_MT_CheckBTHeadset(void);
L5347_API char* formatFloatValue(char* buffer, size_t size, unsigned int a, unsigned int b);
L5347_API int LD_ring(int on);
L5347_API int LD_getRingState(void);
L5347_API int LD_setRingType(int type);
L5347_API int LD_getRingType(void);

// Named commands: see audio_commands.h for the list.
#include "lib5347/audio_commands.h"

// Operations the handset no longer needs: each only logs its name and
// arguments at error level (and returns 0, or -1 for OpenRtpRxPortEX).
L5347_API int AUD_getTime(void);
L5347_API void RTP_reInitRx(int ch);
L5347_API int OpenRtpRxPortEX(int ch, int addr, int port);
L5347_API void AUD_setEncoderPacketType(int ch, int packetType);
L5347_API void RTP_setG711SizeTxPacket(int ch, int frames);
L5347_API void SetG723Mode(int a, int b, int c, int d, int e);
L5347_API void RTP_initTx(int ch, int startTx);
L5347_API void RTP_setRemoteAddr(int ch, int addr, int port);
L5347_API void OpenRtpTxPort(int ch, int addr, int port);
L5347_API void AUD_enableLecAdaptation(int ch, int on);
L5347_API void AUD_enableSSuppr(int ch, int on);
L5347_API void RTP_initSourceInfo(int ch, int info);
L5347_API void AUD_stopCallProgressSignal(int ch);
L5347_API void AUD_enableRtpTx(int ch, int on);
L5347_API void AUD_enableRtpRx(int ch, int on);
L5347_API void AUD_enableEncoding(int ch, int on);
L5347_API int AUD_getObject(int ch, int id);
L5347_API void CP_setCadence(void);
L5347_API void AUD_playCallProgressSignal(int ch, int signal);
L5347_API int RtpOpenSocket(int port);
L5347_API void LD_setMuteEnable(int on);
L5347_API int LDK_getHookState(void);
L5347_API void LD_setDtmfEchoEnable(int on);
L5347_API void AUD_dtmfEchoOn(int digit);
L5347_API void AUD_dtmfEchoOff(void);
L5347_API void useHandset(void);
L5347_API void useSpeaker(void);
