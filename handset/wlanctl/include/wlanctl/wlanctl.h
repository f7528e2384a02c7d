// The WLAN control layer: a handle per interface, then one function per
// adapter operation, WL_<operation>(handle, the operation's arguments). Every
// function first checks that the handle is one this layer created and has not
// freed; any other handle gives -1 and sends no request.
#pragma once

#include <cstdint>

#include "wlanadapter/adapter.h"
#include "wlanadapter/operations.h"

typedef CWL_WLAN_AdapterAPI* WL_HANDLE;

// The shared adapter of the interface (the same handle for the same name), or
// null. Each create is matched by one free.
WL_HANDLE WL_AdapterCreate(const char* interfaceName);
// 0, or -1 for a handle this layer does not hold.
int WL_AdapterFree(WL_HANDLE handle);

// Operations without a function of their own here: those the handset's screens
// never reach (the supplicant's settings, the key and frame paths) and the ones
// after slot 210.
// clang-format off
#define WLCTL_PROBE(x) x, 1
#define WLCTL_SECOND(a, b, ...) b
#define WLCTL_IS_SKIPPED_(...) WLCTL_SECOND(__VA_ARGS__, 0, ~)
#define WLCTL_IS_SKIPPED(slot) WLCTL_IS_SKIPPED_(WLCTL_SKIP_##slot)
#define WLCTL_SKIP_75 WLCTL_PROBE(~)
#define WLCTL_SKIP_91 WLCTL_PROBE(~)
#define WLCTL_SKIP_96 WLCTL_PROBE(~)
#define WLCTL_SKIP_100 WLCTL_PROBE(~)
#define WLCTL_SKIP_101 WLCTL_PROBE(~)
#define WLCTL_SKIP_130 WLCTL_PROBE(~)
#define WLCTL_SKIP_173 WLCTL_PROBE(~)
#define WLCTL_SKIP_186 WLCTL_PROBE(~)
#define WLCTL_SKIP_187 WLCTL_PROBE(~)
#define WLCTL_SKIP_188 WLCTL_PROBE(~)
#define WLCTL_SKIP_211 WLCTL_PROBE(~)
#define WLCTL_SKIP_212 WLCTL_PROBE(~)
#define WLCTL_SKIP_213 WLCTL_PROBE(~)
#define WLCTL_SKIP_214 WLCTL_PROBE(~)
#define WLCTL_SKIP_215 WLCTL_PROBE(~)
#define WLCTL_SKIP_216 WLCTL_PROBE(~)
#define WLCTL_SKIP_217 WLCTL_PROBE(~)
#define WLCTL_SKIP_218 WLCTL_PROBE(~)
#define WLCTL_SKIP_219 WLCTL_PROBE(~)
#define WLCTL_SKIP_220 WLCTL_PROBE(~)
#define WLCTL_SKIP_221 WLCTL_PROBE(~)
#define WLCTL_SKIP_222 WLCTL_PROBE(~)
#define WLCTL_CAT_(a, b) a##b
#define WLCTL_CAT(a, b) WLCTL_CAT_(a, b)
#define WLCTL_WHEN_0(...) __VA_ARGS__
#define WLCTL_WHEN_1(...)
// Expands to its arguments for an operation that has a function here.
#define WLCTL_IF_WRAPPED(slot) WLCTL_CAT(WLCTL_WHEN_, WLCTL_IS_SKIPPED(slot))
// The operation's own parameters after the handle (none for some shapes).
#define WLCTL_AFTER_(...) __VA_OPT__(, ) __VA_ARGS__
#define WLCTL_AFTER_I(params) WLCTL_AFTER_(params)
#define WLCTL_AFTER(shape) WLCTL_AFTER_I(WL_PARAMS_##shape)
// clang-format on

#define WLCTL_DECLARE(slot, name, shape, code, a, b) \
  WLCTL_IF_WRAPPED(slot)(int32_t WL_##name(WL_HANDLE handle WLCTL_AFTER(shape));)
WL_ADAPTER_OPERATIONS(WLCTL_DECLARE)
#undef WLCTL_DECLARE

// The number of operation functions this layer has.
int WL_OperationFunctionCount(void);
