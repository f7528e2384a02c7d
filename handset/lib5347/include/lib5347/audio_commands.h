// The audio server's named commands as operations: each sends its command
// through AUD_handleEvent with its arguments (0 for those it lacks) and
// returns AUD_handleEvent's result. One list, expanded into the declarations
// here and the definitions in the audio client.
#pragma once

#include "lib5347/export.h"

#define AUD_COMMANDS_0(X)                                \
  X(AUD_Ring_PlayTemp, "AUD_RING_PLAY_TEMP")             \
  X(AUD_Ring_PlaySaved, "AUD_RING_PLAY_SAVED")           \
  X(AUD_Ring_Select, "AUD_RING_SELECT")                  \
  X(AUD_StopRing, "AUD_StopRinger")                      \
  X(AUD_Play_CallWaiting_Tone, "AUD_CALLWAITING_TONE")   \
  X(AUD_QVRcallWaitTone, "AUD_QVRCALLWAITING_TONE")      \
  X(AUD_KeyPadTone_Stop, "AUD_KEYPADTONE_STOP")          \
  X(AUD_LowBattery_Stop, "AUD_LOWBATTERY_STOP")          \
  X(AUD_MsgToneStop, "AUD_MSGTONE_STOP")                 \
  X(AUD_CallBackAlertStop, "AUD_CALLBACKALERT_STOP")     \
  X(AUD_MT_doorextSignon, "AUD_doorextSignon")           \
  X(AUD_MT_Start, "AUD_Start")                           \
  X(AUD_MT_Stop, "AUD_Stop")                             \
  X(AUD_MT_CheckHeadset, "AUD_CheckHeadset")             \
  X(AUD_MT_GetLastError, "AUD_GetLastError")             \
  X(AUD_MT_GetNumMediaCapabilities, "AUD_GetNumMediaCapabilities") \
  X(AUD_MT_StopTone, "AUD_StopTone")                     \
  X(AUD_MT_StopCustomTone, "AUD_StopCustomTone")         \
  X(AUD_MT_PauseCustomTone, "AUD_PauseCustomTone")       \
  X(AUD_MT_ResumeCustomTone, "AUD_ResumeCustomTone")     \
  X(AUD_MT_UpdateToneTable, "AUD_UpdateToneTable")       \
  X(AUD_MT_DtmfOff, "AUD_DtmfOff")                       \
  X(AUD_MT_SetVolume, "AUD_SetVolume")                   \
  X(AUD_MT_SetVolumeDefault, "AUD_SetVolumeDefault")     \
  X(AUD_MT_GetVolumeDefault, "AUD_GetVolumeDefault")     \
  X(AUD_MT_TraceDsp, "AUD_TraceDsp")                     \
  X(AUD_MT_GetVideoCapabilities, "AUD_GetVideoCapabilities") \
  X(AUD_MT_GetAudioCapabilities, "AUD_GetAudioCapabilities") \
  X(AUD_MT_DeepSleep, "AUD_DeepSleep")                   \
  X(AUD_MT_ReStart, "AUD_ReStart")                       \
  X(AUD_MT_Sleep, "AUD_Sleep")                           \
  X(AUD_MT_Wakeup, "AUD_Wakeup")                         \
  X(AUD_MT_PrintBatteryLevel, "AUD_PrintBatteryLevel")   \
  X(AUD_MT_CalibrateBatteryLevel, "AUD_CalibrateBatteryLevel") \
  X(AUD_MT_StartDsp, "AUD_StartDsp")                     \
  X(AUD_MT_StopDsp, "AUD_StopDsp")                       \
  X(AUD_MT_DiscBTVoice, "AUD_DiscBTVoice")               \
  X(AUD_MT_Init, "AUD_Init")                             \
  X(AUD_MT_RTPSyslogReport, "AUD_RTPSyslogReport")

#define AUD_COMMANDS_1(X)                                          \
  X(AUD_MT_Mute, "AUD_MUTE")                                       \
  X(AUD_MT_SleepTimer, "AUD_SleepTimer")                           \
  X(AUD_MT_SetLocalIPAddr, "AUD_SetLocalIPAddr")                   \
  X(AUD_MT_SetRingPath, "AUD_SetRingPath")                         \
  X(AUD_MT_SetState, "AUD_SetState")                               \
  X(AUD_MT_SetSideTone, "AUD_SetSideTone")                         \
  X(AUD_MT_UseLowBandwidthCodecOnly, "AUD_UseLowBandwidthCodecOnly") \
  X(AUD_MT_DtmfConfiguration, "AUD_DtmfConfiguration")             \
  X(AUD_MT_GetVolumeSteps, "AUD_GetVolumeSteps")                   \
  X(AUD_MT_GetNumberOfEgressChannels, "AUD_GetNumberOfEgressChannels") \
  X(AUD_MT_GetNumberOfIngressChannels, "AUD_GetNumberOfIngressChannels") \
  X(AUD_enableQVRNotification, "AUD_EnableQVRNotification")

#define AUD_COMMANDS_2(X)                                                  \
  X(AUD_MT_SetLocalIPPorts, "AUD_SetLocalIPPorts")                         \
  X(AUD_MT_SetCallback, "AUD_SetCallback")                                 \
  X(AUD_MT_StartTone, "AUD_StartTone")                                     \
  X(AUD_MT_DtmfOn, "AUD_DtmfOn")                                           \
  X(AUD_MT_GetMediaCapabilities, "AUD_GetMediaCapabilities")               \
  X(AUD_MT_CloseHootNHollerEgressChannel, "AUD_CloseHootNHollerEgressChannel") \
  X(AUD_MT_CloseHootNHollerIngressChannel, "AUD_CloseHootNHollerIngressChannel") \
  X(AUD_MT_StopRFC2833Packet, "AUD_StopRFC2833Packet")

#define AUD_COMMANDS_3(X)                                \
  X(AUD_MT_PlayPcm, "AUD_PLAY_PCMFILE")                  \
  X(AUD_MT_CloseEgressChannel, "AUD_CloseEgressChannel") \
  X(AUD_MT_CloseIngressChannel, "AUD_CloseIngressChannel") \
  X(AUD_MT_DtmfBurst, "AUD_DtmfBurst")                   \
  X(AUD_MT_ChannelMixOn, "AUD_ChannelMixOn")             \
  X(AUD_MT_ChannelMixOff, "AUD_ChannelMixOff")           \
  X(AUD_MT_StartRFC2833Packet, "AUD_StartRFC2833Packet")

#define AUD_DECLARE_0(fn, cmd) L5347_API int fn(void);
#define AUD_DECLARE_1(fn, cmd) L5347_API int fn(int a);
#define AUD_DECLARE_2(fn, cmd) L5347_API int fn(int a, int b);
#define AUD_DECLARE_3(fn, cmd) L5347_API int fn(int a, int b, int c);
AUD_COMMANDS_0(AUD_DECLARE_0)
AUD_COMMANDS_1(AUD_DECLARE_1)
AUD_COMMANDS_2(AUD_DECLARE_2)
AUD_COMMANDS_3(AUD_DECLARE_3)

// Commands with a rule of their own.
L5347_API int AUD_Ring_Stop(void);        // ring state 0, status LED (0, 0, 2, 0) first
L5347_API int AUD_MT_StopRinger(void);    // the same
L5347_API int AUD_MT_StartRinger(void);   // ring state 1
L5347_API int AUD_KeyPadTone_Start(int key, int duration);  // 0, key & 0xFF, duration
L5347_API int AUD_DTMFTone_Start(int key);                  // 1, key & 0xFF, 150
// a, b, c x 2^24 + (d modulo 8192) x 8
L5347_API int AUD_MT_SendRFC2833Packet(int a, int b, int c, int d);
