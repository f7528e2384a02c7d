// Operations kept for outside callers that only report that they were called.
#include <syslog.h>

#include "lib5347/audio.h"

#define RETIRED(...) syslog(LOG_ERR, __VA_ARGS__)

L5347_API int AUD_getTime(void) { return RETIRED("*** AUD_getTime()\n"), 0; }
L5347_API void RTP_reInitRx(int ch) { RETIRED("*** RTP_reInitRx(%d)\n", ch); }
L5347_API int OpenRtpRxPortEX(int ch, int addr, int port) {
  return RETIRED("*** OpenRtpRxPortEX(ch=%d, addr=%d, port=%d)\n", ch, addr, port), -1;
}
L5347_API void AUD_setEncoderPacketType(int ch, int t) {
  RETIRED("*** AUD_setEncoderPacketType(ch=%d, packetType=%d)\n", ch, t);
}
L5347_API void RTP_setG711SizeTxPacket(int ch, int n) {
  RETIRED("*** RTP_setG711SizeTxPacket(ch=%d, nFrm=%d)\n", ch, n);
}
L5347_API void SetG723Mode(int a, int b, int c, int d, int e) {
  RETIRED("*** SetG723Mode(%d, %d, %d, %d, %d)\n", a, b, c, d, e);
}
L5347_API void RTP_initTx(int ch, int s) { RETIRED("*** RTP_initTx(ch=%d, startTx=%d)\n", ch, s); }
L5347_API void RTP_setRemoteAddr(int ch, int addr, int port) {
  RETIRED("*** RTP_setRemoteAddr(ch=%d, addr=%d, port=%d)\n", ch, addr, port);
}
L5347_API void OpenRtpTxPort(int ch, int addr, int port) {
  RETIRED("*** OpenRtpTxPort(ch=%d, addr=%d, port=%d)\n", ch, addr, port);
}
L5347_API void AUD_enableLecAdaptation(int ch, int on) {
  RETIRED("*** AUD_enableLecAdaptation(ch=%d, %d)\n", ch, on);
}
L5347_API void AUD_enableSSuppr(int ch, int on) { RETIRED("*** AUD_enableSSuppr(ch=%d, %d)\n", ch, on); }
L5347_API void RTP_initSourceInfo(int ch, int i) { RETIRED("*** RTP_initSourceInfo(ch=%d, %d)\n", ch, i); }
L5347_API void AUD_stopCallProgressSignal(int ch) { RETIRED("*** AUD_stopCallProgressSignal(ch=%d)\n", ch); }
L5347_API void AUD_enableRtpTx(int ch, int on) { RETIRED("*** AUD_enableRtpTx(ch=%d, %d)\n", ch, on); }
L5347_API void AUD_enableRtpRx(int ch, int on) { RETIRED("*** AUD_enableRtpRx(ch=%d, %d)\n", ch, on); }
L5347_API void AUD_enableEncoding(int ch, int on) { RETIRED("*** AUD_enableEncoding(ch=%d, %d)\n", ch, on); }
L5347_API int AUD_getObject(int ch, int id) { return RETIRED("*** AUD_getObject(ch=%d, %d)\n", ch, id), 0; }
L5347_API void CP_setCadence(void) { RETIRED("*** CP_setCadence()\n"); }
L5347_API void AUD_playCallProgressSignal(int ch, int s) {
  RETIRED("*** AUD_playCallProgressSignal(ch=%d, %d)\n", ch, s);
}
L5347_API int RtpOpenSocket(int port) { return RETIRED("*** RtpOpenSocket(%d)\n", port), 0; }
L5347_API void LD_setMuteEnable(int on) { RETIRED("*** LD_setMuteEnable(%d)\n", on); }
L5347_API int LDK_getHookState(void) { return RETIRED("*** LDK_getHookState()\n"), 0; }
L5347_API void LD_setDtmfEchoEnable(int on) { RETIRED("*** LD_setDtmfEchoEnable(%d)\n", on); }
L5347_API void AUD_dtmfEchoOn(int d) { RETIRED("*** AUD_dtmfEchoOn(%d)\n", d); }
L5347_API void AUD_dtmfEchoOff(void) { RETIRED("*** AUD_dtmfEchoOff()\n"); }
L5347_API void useHandset(void) { RETIRED("*** useHandset()\n"); }
L5347_API void useSpeaker(void) { RETIRED("*** useSpeaker()\n"); }
