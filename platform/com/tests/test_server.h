// The small in-process server that the COM tests build, install into a device and create through COM.
#pragma once

#include "platform/com/com.h"

// {5A0C3E11-7B2D-4C6A-9F10-2D3E4F506172}
constexpr CLSID CLSID_TestCounter = {
    0x5A0C3E11, 0x7B2D, 0x4C6A, {0x9F, 0x10, 0x2D, 0x3E, 0x4F, 0x50, 0x61, 0x72}};
// {5A0C3E12-7B2D-4C6A-9F10-2D3E4F506172}: registered to the same library, which does not serve it.
constexpr CLSID CLSID_NotServed = {
    0x5A0C3E12, 0x7B2D, 0x4C6A, {0x9F, 0x10, 0x2D, 0x3E, 0x4F, 0x50, 0x61, 0x72}};
// {5A0C3E13-7B2D-4C6A-9F10-2D3E4F506172}
constexpr IID IID_ICounter = {0x5A0C3E13, 0x7B2D, 0x4C6A, {0x9F, 0x10, 0x2D, 0x3E, 0x4F, 0x50, 0x61, 0x72}};

struct ICounter : IUnknown {
    virtual HRESULT Add(LONG amount, LONG* total) = 0;
    // The counter's name as a new BSTR that the caller frees.
    virtual HRESULT GetName(BSTR* name) = 0;

  protected:
    ~ICounter() = default;
};

// Exported by the server besides DllGetClassObject and DllCanUnloadNow: its objects and factories alive.
using TestServerLiveFunction = LONG (*)();
