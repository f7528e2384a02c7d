// Basic types and COM-style result codes shared by the whole supplicant.
#pragma once

#include <cstddef>
#include <cstdint>

typedef unsigned char byte;
typedef int32_t HRESULT;

constexpr HRESULT S_OK = 0;
// Success without a result, and the answer of a boundary after it handled an exception.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
// An unexpected call (operation not valid in the current state).
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT DCF_E_UNSUPPORTED_PLATFORM = static_cast<HRESULT>(0x80004021u);
// Operation not implemented, also the answer of every QueryInterface.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80000001u);
constexpr HRESULT E_NOINTERFACE = E_NOTIMPL;

// 1 when bit 31 of the code is set.
inline int dcfFailed(HRESULT hr) {
  return (static_cast<uint32_t>(hr) & 0x80000000u) ? 1 : 0;
}
