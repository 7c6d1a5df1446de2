#pragma once
// Result codes shared by every part of the platform layer: negative for a
// failure, with the generic codes the program compares and logs.

#include <cstdint>

using HRESULT = int32_t;

/// True for a success code.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
/// True for a failure code.
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

/// A result code from its 32 bits as written.
constexpr HRESULT MakeResult(uint32_t bits) { return static_cast<HRESULT>(bits); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeResult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeResult(0x80004002u);
constexpr HRESULT E_POINTER = MakeResult(0x80004003u);
constexpr HRESULT E_FAIL = MakeResult(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = MakeResult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeResult(0x80070057u);
