// The adapter operations, in slot order (slots 2 to 222; 0 and 1 are the
// destructors): one line each, giving the name, the shape, the request code
// and the shape's sizes. The shape decides both the operation's arguments and
// how its request is encoded; shapes whose name begins with C_ are written by
// hand in operations.cpp, every other operation is generated from its line.
//
//   X(slot, name, shape, request code, a, b)
//
// Shapes (a and b as used by each):
//   SET_VALUE      value, sent as 4 bytes          SET_BYTE   low byte of a value
//   SET_CONST      the constant a, 4 bytes         COMMAND    no data either way
//   GET_NULL       a bytes out, null refused       GET_VALID  a bytes out, buffer checked
//   GET_VALID_N    caller's size, checked          GET_VALID_N16  the same, size as 16 bits
//   GET_NOCHK      a bytes out, no check           GET_NOCHK_LOW8 the same, low 8 bits of the
//   result SET_BUF        a bytes in, no check            SET_BUF_N16    caller's size as 16 bits
//   SET_BUF_NULL   a bytes in, null refused        SET_BUF_VALID  checked with a, sends b
//   SET_BUF_VALID_N  caller's size, checked        SET_BUF_VALID_SN  size first, then buffer
//   EXCH           a bytes in and out, no check    EXCH_VALID     the same, checked
//   EXCH_WORD0     length from the first word      SET_LEN16_AT2 / SET_LEN32_AT2  length at byte 2,
//   plus 4 GET_BLOCK      a bytes out, result 0 or -1     REC3_SET / REC3_EXCH  {4, value, value}
//   VALUE_TO_BUF_VALID / VALUE_TO_BUF_NULL  value in, a bytes out
//   CONST_TO_BUF   constant a in, b bytes out      SUBCODE_BUF / SUBCODE_VALUE / SUBCODE_NONE
//   sub-code b QUERY_BUFFER   a zeroed buffer of a bytes handed to the caller RECORD101      a
//   101-byte record passed by value
#pragma once

#include <cstdint>

struct IPC_EVENT_REGISTRATION;

// A buffer handed to the caller, released with free().
struct WL_BUFFER {
  void* data;
  uint32_t size;
};

// The 101-byte record of slots 67 and 69, passed by value.
struct WL_RECORD101 {
  uint8_t bytes[101];
};

// clang-format off
#define WL_ADAPTER_OPERATIONS(X) \
  X(2, QueryApiVersion, C_RESULT, 0, 0, 0) \
  X(3, QueryBssid, GET_VALID, 0x222004, 6, 0) \
  X(4, SetBuffer4, SET_BUF, 0x222008, 6, 0) \
  X(5, QueryBssidList, QUERY_BUFFER, 0x22200C, 40000, 0) \
  X(6, QueryList6, QUERY_BUFFER, 0x22204C, 40000, 0) \
  X(7, QueryMacAddress, GET_VALID, 0x223838, 6, 0) \
  X(8, SetValue8, SET_VALUE, 0x222C08, 0, 0) \
  X(9, Query9, GET_NULL, 0x222C04, 4, 0) \
  X(10, QueryChannel, GET_NULL, 0x222C0C, 4, 0) \
  X(11, Query11, GET_NULL, 0x222808, 4, 0) \
  X(12, Query12, GET_NULL, 0x222810, 4, 0) \
  X(13, SetValue13, SET_VALUE, 0x222408, 0, 0) \
  X(14, Query14, GET_NULL, 0x222404, 4, 0) \
  X(15, SetNetworkMode, SET_VALUE, 0x222034, 0, 0) \
  X(16, QueryNetworkMode, GET_VALID, 0x222030, 4, 0) \
  X(17, SetValue17, SET_VALUE, 0x22242C, 0, 0) \
  X(18, Query18, GET_NULL, 0x222424, 4, 0) \
  X(19, SetValue19, SET_VALUE, 0x223040, 0, 0) \
  X(20, SetBuffer20, SET_BUF, 0x223078, 2, 0) \
  X(21, Query21, GET_NOCHK_LOW8, 0x22307C, 2, 0) \
  X(22, SetBuffer22, SET_BUF, 0x223080, 1, 0) \
  X(23, Query23, GET_NOCHK_LOW8, 0x223084, 1, 0) \
  X(24, SetValue24, SET_VALUE, 0x223088, 0, 0) \
  X(25, Query25, GET_NOCHK_LOW8, 0x22308C, 1, 0) \
  X(26, SetByte26, SET_BYTE, 0x223094, 0, 0) \
  X(27, Query27, GET_NOCHK_LOW8, 0x223090, 1, 0) \
  X(28, SetValue28, SET_VALUE, 0x22309C, 0, 0) \
  X(29, Query29, GET_NOCHK_LOW8, 0x223098, 4, 0) \
  X(30, SetByte30, SET_BYTE, 0x2230A4, 0, 0) \
  X(31, Query31, GET_NOCHK, 0x2230A0, 1, 0) \
  X(32, SetValue32, SET_VALUE, 0x222410, 0, 0) \
  X(33, Query33, GET_NULL, 0x22240C, 4, 0) \
  X(34, SetValue34, SET_VALUE, 0x222418, 0, 0) \
  X(35, Query35, GET_NULL, 0x222414, 4, 0) \
  X(36, SetValue36, SET_VALUE, 0x222420, 0, 0) \
  X(37, Query37, GET_NULL, 0x22241C, 4, 0) \
  X(38, SetSsid, C_TEXT, 0x222014, 0, 0) \
  X(39, Query39, GET_VALID, 0x222010, 36, 0) \
  X(40, QuerySsid, GET_VALID, 0x222010, 36, 0) \
  X(41, Query41, GET_VALID, 0x223810, 314, 0) \
  X(42, ExchangeValue42, VALUE_TO_BUF_NULL, 0x223878, 656, 0) \
  X(43, SetValue43, SET_VALUE, 0x2238AC, 0, 0) \
  X(44, Query44, GET_NOCHK, 0x2238B8, 20, 0) \
  X(45, SetBuffer45, SET_BUF_NULL, 0x2238B0, 75, 0) \
  X(46, SetBuffer46, SET_BUF_NULL, 0x2238B4, 75, 0) \
  X(47, SetBuffer47, SET_BUF_VALID_N, 0x22280C, 0, 0) \
  X(48, Query48, GET_VALID_N, 0x222804, 0, 0) \
  X(49, Query49, GET_VALID, 0x223844, 28, 0) \
  X(50, SetValue50, SET_VALUE, 0x22243C, 0, 0) \
  X(51, Query51, GET_NULL, 0x222438, 4, 0) \
  X(52, QueryDriverState, C_RESULT, 0x223864, 0, 0) \
  X(53, SetValue53, SET_VALUE, 0x222434, 0, 0) \
  X(54, Query54, GET_NULL, 0x222430, 4, 0) \
  X(55, SetByte55, SET_BYTE, 0x223010, 0, 0) \
  X(56, Query56, GET_NULL, 0x22300C, 20, 0) \
  X(57, Query57, GET_NULL, 0x22303C, 1, 0) \
  X(58, QueryCountedList58, C_BUF_COUNT, 0x222024, 0, 0) \
  X(59, SetValue59, SET_VALUE, 0x22202C, 0, 0) \
  X(60, Query60, GET_NULL, 0x222028, 4, 0) \
  X(61, Query61, GET_NULL, 0x223014, 4, 0) \
  X(62, SetBuffer62, SET_BUF, 0x223028, 5, 0) \
  X(63, SetByte63, SET_BYTE, 0x222C24, 0, 0) \
  X(64, SetByte64, SET_BYTE, 0x222C28, 0, 0) \
  X(65, Query65, GET_NULL, 0x222C2C, 1, 0) \
  X(66, Query66, GET_NULL, 0x222C30, 1, 0) \
  X(67, SetRecord67, RECORD101, 0x222C38, 101, 0) \
  X(68, Query68, GET_NULL, 0x222C34, 3, 0) \
  X(69, SetRecord69, RECORD101, 0x222C40, 101, 0) \
  X(70, Query70, GET_NULL, 0x222C3C, 3, 0) \
  X(71, SetValue71, SET_VALUE, 0x222C44, 0, 0) \
  X(72, Query72, GET_NULL, 0x222C48, 4, 0) \
  X(73, SetConstant73, SET_CONST, 0x22381C, 1, 0) \
  X(74, SetConstant74, SET_CONST, 0x22381C, 0, 0) \
  X(75, SetConstant75, SET_CONST, 0x22384C, 0, 0) \
  X(76, StartSupplicantForwarding, C_NONE, 0, 0, 0) \
  X(77, StopSupplicantForwarding, C_NONE, 0, 0, 0) \
  X(78, Query78, GET_VALID, 0x22302C, 4, 0) \
  X(79, Query79, GET_VALID, 0x223064, 4, 0) \
  X(80, Command80, COMMAND, 0x22201C, 0, 0) \
  X(81, SetAuthenticationMode, SET_VALUE, 0x222040, 0, 0) \
  X(82, QueryAuthenticationMode, GET_NULL, 0x22203C, 4, 0) \
  X(83, SetEapType, C_VALUE, 0x223464, 0, 0) \
  X(84, SetValue84, SET_VALUE, 0x2234BC, 0, 0) \
  X(85, Query85, GET_NOCHK, 0x2234B8, 4, 0) \
  X(86, SetEncryption, C_VALUE, 0x223410, 0, 0) \
  X(87, QueryEncryption, C_RESULT, 0x22340C, 0, 0) \
  X(88, SetUserCredentials, C_CREDENTIALS, 0x223468, 0x22346C, 0) \
  X(89, SetPassphrase, C_TEXT, 0x223460, 0, 0) \
  X(90, SetKeyManagement, SET_VALUE, 0x223488, 0, 0) \
  X(91, SetClientCertificateHash, C_HASH, 0x223470, 20, 0) \
  X(92, SetClientCertificate, C_CERTIFICATE, 0x22349C, 0x2234C0, 0) \
  X(93, AddWepKey, C_BUFFER, 0x223404, 44, 0) \
  X(94, SetValue94, SET_VALUE, 0x223408, 0, 0) \
  X(95, ExchangeConstant95, CONST_TO_BUF, 0x223804, 110, 4) \
  X(96, AddKey, C_BUFFER, 0x223434, 0, 0) \
  X(97, RemoveKey, SET_BUF_VALID, 0x223438, 14, 14) \
  X(98, SetValue98, SET_VALUE, 0x223448, 0, 0) \
  X(99, Query99, GET_NULL, 0x22344C, 4, 0) \
  X(100, SetPmkidMap, C_BUFFER, 0x2234A4, 0, 0) \
  X(101, QueryAssociationInfo, QUERY_BUFFER, 0x222020, 10000, 0) \
  X(102, RegisterEvent, C_REGISTRATION, 0x22382C, 0, 0) \
  X(103, UnregisterEvent, C_REGISTRATION, 0x223830, 0, 0) \
  X(104, Exchange104, EXCH, 0x22385C, 1, 0) \
  X(105, Exchange105, EXCH, 0x223860, 117, 0) \
  X(106, Exchange106, EXCH_WORD0, 0x2238A0, 0, 0) \
  X(107, SetBuffer107, SET_BUF_VALID, 0x223894, 12, 12) \
  X(108, Exchange108, EXCH, 0x223898, 12, 0) \
  X(109, SetValue109, SET_VALUE, 0x22389C, 0, 0) \
  X(110, SetBuffer110, SET_BUF, 0x224004, 460, 0) \
  X(111, Command111, COMMAND, 0x224008, 0, 0) \
  X(112, SetBuffer112, SET_BUF_N16, 0x22400C, 0, 0) \
  X(113, QueryApList, GET_NOCHK, 0x224010, 2948, 0) \
  X(114, QueryCurrentAp, GET_NOCHK, 0x224014, 2948, 0) \
  X(115, Command115, COMMAND, 0x22440C, 0, 0) \
  X(116, SetValue116, SET_VALUE, 0x224448, 0, 0) \
  X(117, SetBuffer117, SET_BUF_VALID, 0x224408, 16, 16) \
  X(118, SetBuffer118, SET_BUF_VALID, 0x224450, 16, 8) \
  X(119, Exchange119, EXCH_VALID, 0x22441C, 24, 0) \
  X(120, Query120, GET_NOCHK, 0x224420, 8, 0) \
  X(121, SetBuffer121, SET_BUF, 0x224424, 32, 0) \
  X(122, Exchange122, EXCH, 0x224428, 32, 0) \
  X(123, SetBuffer123, SET_BUF, 0x22442C, 8, 0) \
  X(124, Exchange124, EXCH, 0x224430, 12, 0) \
  X(125, SetBuffer125, SET_BUF, 0x224434, 12, 0) \
  X(126, SetBuffer126, SET_BUF, 0x224438, 12, 0) \
  X(127, Exchange127, EXCH, 0x22443C, 12, 0) \
  X(128, Exchange128, EXCH, 0x224440, 12, 0) \
  X(129, Query129, GET_NOCHK, 0x22444C, 20, 0) \
  X(130, Exchange130, EXCH_VALID, 0x224444, 20, 0) \
  X(131, SetBuffer131, SET_BUF_VALID_SN, 0x224410, 0, 0) \
  X(132, SetBuffer132, SET_BUF_NULL, 0x224414, 12, 0) \
  X(133, Query133, GET_NOCHK, 0x224418, 8, 0) \
  X(134, QueryMode4x, C_UNUSED, 0, 0, 0) \
  X(135, Query135, GET_NOCHK, 0x223840, 4, 0) \
  X(136, SetValue136, SET_VALUE, 0x223034, 0, 0) \
  X(137, Query137, GET_NOCHK, 0x223030, 4, 0) \
  X(138, SetEncryptionStatus, SET_VALUE, 0x223410, 0, 0) \
  X(139, QueryEncryptionStatus, GET_NULL, 0x22340C, 4, 0) \
  X(140, SetBuffer140, SET_BUF_VALID, 0x222048, 32, 32) \
  X(141, Query141, GET_VALID, 0x222044, 32, 0) \
  X(142, SetValue142, SET_VALUE, 0x223418, 0, 0) \
  X(143, Query143, GET_NULL, 0x223414, 4, 0) \
  X(144, SetValue144, SET_VALUE, 0x222818, 0, 0) \
  X(145, Query145, GET_NULL, 0x222814, 4, 0) \
  X(146, Query146, GET_NOCHK, 0x22480C, 60, 0) \
  X(147, SetByte147, SET_BYTE, 0x2238A4, 0, 0) \
  X(148, Query148, GET_NULL, 0x2238A8, 1, 0) \
  X(149, Query149, GET_VALID, 0x223818, 4, 0) \
  X(150, SetRecord150, SET_LEN16_AT2, 0x22387C, 0, 0) \
  X(151, SetRecord151, SET_LEN32_AT2, 0x223884, 0, 0) \
  X(152, SetRecord152, SET_LEN16_AT2, 0x223888, 0, 0) \
  X(153, SetRecord153, SET_LEN16_AT2, 0x223890, 0, 0) \
  X(154, QueryBlock154, GET_BLOCK, 0x223880, 5120, 0) \
  X(155, ExchangePair155, REC3_EXCH, 0x223820, 0, 0) \
  X(156, SetPair156, REC3_SET, 0x223824, 0, 0) \
  X(157, Command157, COMMAND, 0x223814, 0, 0) \
  X(158, ProbeDriverChannel, C_NONE, 0, 0, 0) \
  X(159, SetValue159, SET_VALUE, 0x223868, 0, 0) \
  X(160, SetBuffer160, SET_BUF, 0x22386C, 13, 0) \
  X(161, SetBuffer161, SET_BUF, 0x223870, 112, 0) \
  X(162, Query162, GET_NOCHK, 0x223874, 112, 0) \
  X(163, Query163, GET_VALID_N, 0x223C08, 0, 0) \
  X(164, SetBuffer164, SET_BUF_VALID, 0x223C28, 53, 53) \
  X(165, Query165, GET_NULL, 0x223C2C, 53, 0) \
  X(166, SetBuffer166, SET_BUF_VALID, 0x223C30, 12, 12) \
  X(167, Query167, GET_NULL, 0x223C34, 12, 0) \
  X(168, SetValue168, SET_VALUE, 0x223C40, 0, 0) \
  X(169, Query169, GET_NULL, 0x223C44, 4, 0) \
  X(170, SetValue170, SET_VALUE, 0x223C3C, 0, 0) \
  X(171, SetBuffer171, SET_BUF_VALID_N, 0x223C1C, 0, 0) \
  X(172, SetPqxOption3, SET_VALUE, 0x2234AC, 0, 0) \
  X(173, QueryPqxOption3, GET_VALID, 0x2234A8, 4, 0) \
  X(174, Query174, GET_VALID, 0x222C18, 17, 0) \
  X(175, Query175, GET_VALID, 0x22380C, 8, 0) \
  X(176, SetValue176, SET_VALUE, 0x223008, 0, 0) \
  X(177, Query177, GET_NOCHK, 0x223004, 4, 0) \
  X(178, SetValue178, SET_VALUE, 0x223058, 0, 0) \
  X(179, Query179, GET_NOCHK, 0x22305C, 4, 0) \
  X(180, SetValue180, SET_VALUE, 0x223054, 0, 0) \
  X(181, Query181, GET_NOCHK, 0x223050, 4, 0) \
  X(182, SetValue182, SET_VALUE, 0x223070, 0, 0) \
  X(183, Query183, GET_NOCHK, 0x22306C, 4, 0) \
  X(184, SetValue184, SET_VALUE, 0x223060, 0, 0) \
  X(185, Query185, GET_NOCHK, 0x223068, 1, 0) \
  X(186, Command186, COMMAND, 0x22343C, 0, 0) \
  X(187, Command187, COMMAND, 0x223440, 0, 0) \
  X(188, SendEapol, C_FRAME, 0x223444, 0, 0) \
  X(189, SetBuffer189, SET_BUF_N16, 0x224804, 0, 0) \
  X(190, SetBuffer190, SET_BUF_VALID, 0x2238BC, 12, 12) \
  X(191, Query191, GET_VALID_N16, 0x224808, 0, 0) \
  X(192, Query192, GET_NOCHK, 0x2238C0, 24, 0) \
  X(193, ExchangeValue193, VALUE_TO_BUF_VALID, 0x224C08, 4, 0) \
  X(194, SetPair194, REC3_SET, 0x224C04, 0, 0) \
  X(195, Command195, COMMAND, 0x224C0C, 0, 0) \
  X(196, Command196, COMMAND, 0x224C10, 0, 0) \
  X(197, Command197, COMMAND, 0x224C14, 0, 0) \
  X(198, Query198, GET_VALID, 0x224C18, 20, 0) \
  X(199, SetBuffer199, SET_BUF, 0x224C1C, 4, 0) \
  X(200, SetBuffer200, SET_BUF, 0x224C20, 36, 0) \
  X(201, Command201, COMMAND, 0x224C24, 0, 0) \
  X(202, Exchange202, EXCH_VALID, 0x224C2C, 276, 0) \
  X(203, SetBuffer203, SET_BUF, 0x224C28, 276, 0) \
  X(204, SubCode204, SUBCODE_BUF, 0x224C30, 4, 5) \
  X(205, SubCode205, SUBCODE_VALUE, 0x224C30, 4, 6) \
  X(206, SubCode206, SUBCODE_BUF, 0x224C30, 4, 7) \
  X(207, SubCode207, SUBCODE_NONE, 0x224C30, 0, 8) \
  X(208, SubCode208, SUBCODE_BUF, 0x224C30, 420, 9) \
  X(209, PollSubCode209, C_POLL, 0x224C34, 0x224C38, 10) \
  X(210, SubCode210, SUBCODE_BUF, 0x224C30, 4, 11) \
  X(211, ReportRogueAps, SET_BUF, 0x223478, 6, 0) \
  X(212, AddRogueAp, SET_BUF, 0x223474, 24, 0) \
  X(213, NotifyAuthSuccess, SET_BUF, 0x2234A0, 42, 0) \
  X(214, SendTkrmRequest, C_BUFFER, 0x22347C, 0, 0) \
  X(215, SetTkrmResult, SET_VALUE, 0x223480, 0, 0) \
  X(216, SetPqxOption1, SET_VALUE, 0x22348C, 0, 0) \
  X(217, QueryPqxOption1, GET_NOCHK, 0x223490, 4, 0) \
  X(218, SetPqxOption2, SET_VALUE, 0x223494, 0, 0) \
  X(219, QueryPqxOption2, GET_NOCHK, 0x223498, 4, 0) \
  X(220, SetValue220, SET_VALUE, 0x224A04, 0, 0) \
  X(221, SetValue221, SET_VALUE, 0x224AC4, 0, 0) \
  X(222, SetValue222, SET_VALUE, 0x224A08, 0, 0)

// Every shape, for tables built from the list above.
#define WL_OPERATION_SHAPES(S) \
  S(SET_VALUE) S(SET_BYTE) S(SET_CONST) S(COMMAND) \
  S(GET_NULL) S(GET_VALID) S(GET_VALID_N) S(GET_VALID_N16) S(GET_NOCHK) S(GET_NOCHK_LOW8) \
  S(SET_BUF) S(SET_BUF_N16) S(SET_BUF_NULL) S(SET_BUF_VALID) S(SET_BUF_VALID_N) S(SET_BUF_VALID_SN) \
  S(EXCH) S(EXCH_VALID) S(EXCH_WORD0) S(SET_LEN16_AT2) S(SET_LEN32_AT2) S(GET_BLOCK) \
  S(REC3_SET) S(REC3_EXCH) S(VALUE_TO_BUF_VALID) S(VALUE_TO_BUF_NULL) S(CONST_TO_BUF) \
  S(SUBCODE_BUF) S(SUBCODE_VALUE) S(SUBCODE_NONE) S(QUERY_BUFFER) S(RECORD101) \
  S(C_RESULT) S(C_TEXT) S(C_NONE) S(C_VALUE) S(C_UNUSED) S(C_CREDENTIALS) S(C_HASH) \
  S(C_CERTIFICATE) S(C_BUFFER) S(C_REGISTRATION) S(C_FRAME) S(C_BUF_COUNT) S(C_POLL)

// The arguments of each shape (WL_PARAMS_x declares them, WL_ARGS_x names
// them, for layers that forward an operation).
#define WL_PARAMS_SET_VALUE uint32_t value
#define WL_ARGS_SET_VALUE value
#define WL_PARAMS_SET_BYTE uint32_t value
#define WL_ARGS_SET_BYTE value
#define WL_PARAMS_SET_CONST
#define WL_ARGS_SET_CONST
#define WL_PARAMS_COMMAND
#define WL_ARGS_COMMAND
#define WL_PARAMS_GET_NULL void* buffer
#define WL_ARGS_GET_NULL buffer
#define WL_PARAMS_GET_VALID void* buffer
#define WL_ARGS_GET_VALID buffer
#define WL_PARAMS_GET_VALID_N void* buffer, uint32_t size
#define WL_ARGS_GET_VALID_N buffer, size
#define WL_PARAMS_GET_VALID_N16 void* buffer, uint32_t size
#define WL_ARGS_GET_VALID_N16 buffer, size
#define WL_PARAMS_GET_NOCHK void* buffer
#define WL_ARGS_GET_NOCHK buffer
#define WL_PARAMS_GET_NOCHK_LOW8 void* buffer
#define WL_ARGS_GET_NOCHK_LOW8 buffer
#define WL_PARAMS_SET_BUF const void* buffer
#define WL_ARGS_SET_BUF buffer
#define WL_PARAMS_SET_BUF_N16 const void* buffer, uint32_t size
#define WL_ARGS_SET_BUF_N16 buffer, size
#define WL_PARAMS_SET_BUF_NULL const void* buffer
#define WL_ARGS_SET_BUF_NULL buffer
#define WL_PARAMS_SET_BUF_VALID const void* buffer
#define WL_ARGS_SET_BUF_VALID buffer
#define WL_PARAMS_SET_BUF_VALID_N const void* buffer, uint32_t size
#define WL_ARGS_SET_BUF_VALID_N buffer, size
#define WL_PARAMS_SET_BUF_VALID_SN uint32_t size, const void* buffer
#define WL_ARGS_SET_BUF_VALID_SN size, buffer
#define WL_PARAMS_EXCH void* buffer
#define WL_ARGS_EXCH buffer
#define WL_PARAMS_EXCH_VALID void* buffer
#define WL_ARGS_EXCH_VALID buffer
#define WL_PARAMS_EXCH_WORD0 void* buffer
#define WL_ARGS_EXCH_WORD0 buffer
#define WL_PARAMS_SET_LEN16_AT2 const void* record
#define WL_ARGS_SET_LEN16_AT2 record
#define WL_PARAMS_SET_LEN32_AT2 const void* record
#define WL_ARGS_SET_LEN32_AT2 record
#define WL_PARAMS_GET_BLOCK void* buffer
#define WL_ARGS_GET_BLOCK buffer
#define WL_PARAMS_REC3_SET uint32_t first, uint32_t second
#define WL_ARGS_REC3_SET first, second
#define WL_PARAMS_REC3_EXCH uint32_t value, uint32_t* result
#define WL_ARGS_REC3_EXCH value, result
#define WL_PARAMS_VALUE_TO_BUF_VALID void* buffer, uint32_t value
#define WL_ARGS_VALUE_TO_BUF_VALID buffer, value
#define WL_PARAMS_VALUE_TO_BUF_NULL void* buffer, uint32_t value
#define WL_ARGS_VALUE_TO_BUF_NULL buffer, value
#define WL_PARAMS_CONST_TO_BUF void* buffer
#define WL_ARGS_CONST_TO_BUF buffer
#define WL_PARAMS_SUBCODE_BUF void* buffer
#define WL_ARGS_SUBCODE_BUF buffer
#define WL_PARAMS_SUBCODE_VALUE uint32_t value
#define WL_ARGS_SUBCODE_VALUE value
#define WL_PARAMS_SUBCODE_NONE
#define WL_ARGS_SUBCODE_NONE
#define WL_PARAMS_QUERY_BUFFER WL_BUFFER* result
#define WL_ARGS_QUERY_BUFFER result
#define WL_PARAMS_RECORD101 WL_RECORD101 record
#define WL_ARGS_RECORD101 record
#define WL_PARAMS_C_RESULT uint32_t* result
#define WL_ARGS_C_RESULT result
#define WL_PARAMS_C_TEXT const char* text
#define WL_ARGS_C_TEXT text
#define WL_PARAMS_C_NONE
#define WL_ARGS_C_NONE
#define WL_PARAMS_C_VALUE uint32_t value
#define WL_ARGS_C_VALUE value
#define WL_PARAMS_C_UNUSED uint32_t unused
#define WL_ARGS_C_UNUSED unused
#define WL_PARAMS_C_CREDENTIALS const char* userName, const char* password
#define WL_ARGS_C_CREDENTIALS userName, password
#define WL_PARAMS_C_HASH const void* hash, uint32_t value
#define WL_ARGS_C_HASH hash, value
#define WL_PARAMS_C_CERTIFICATE const char* path, uint32_t value, const char* selector
#define WL_ARGS_C_CERTIFICATE path, value, selector
#define WL_PARAMS_C_BUFFER const void* record
#define WL_ARGS_C_BUFFER record
#define WL_PARAMS_C_REGISTRATION IPC_EVENT_REGISTRATION* record
#define WL_ARGS_C_REGISTRATION record
#define WL_PARAMS_C_FRAME const void* frame, uint32_t length
#define WL_ARGS_C_FRAME frame, length
#define WL_PARAMS_C_BUF_COUNT void* buffer, uint32_t count
#define WL_ARGS_C_BUF_COUNT buffer, count
#define WL_PARAMS_C_POLL void* buffer
#define WL_ARGS_C_POLL buffer
// clang-format on

enum class WL_Shape : uint8_t {
#define WL_SHAPE_ENUM(s) s,
  WL_OPERATION_SHAPES(WL_SHAPE_ENUM)
#undef WL_SHAPE_ENUM
};

// The list above as data.
struct WL_OperationInfo {
  uint16_t slot;
  const char* name;
  WL_Shape shape;
  uint32_t code;
  uint32_t a;
  uint32_t b;
};

constexpr WL_OperationInfo WL_kOperations[] = {
#define WL_OPERATION_INFO(slot, name, shape, code, a, b) {slot, #name, WL_Shape::shape, code, a, b},
    WL_ADAPTER_OPERATIONS(WL_OPERATION_INFO)
#undef WL_OPERATION_INFO
};
constexpr size_t WL_kOperationCount = sizeof WL_kOperations / sizeof WL_kOperations[0];

namespace wl_detail {
constexpr bool slotsInOrder() {
  for (size_t i = 0; i < WL_kOperationCount; ++i)
    if (WL_kOperations[i].slot != i + 2) return false;
  return true;
}
}  // namespace wl_detail
static_assert(WL_kOperationCount == 221, "slots 2 to 222");
static_assert(wl_detail::slotsInOrder(), "operations are listed in slot order");
