// Waveform audio of the device: the wave-in and wave-out calls the suite makes, with the phone's types,
// constants and error codes.
//
// Semantics the suite relies on:
// - Callbacks (CALLBACK_FUNCTION) run on a driver thread owned by the open handle, never on the caller's
//   thread: WIM_OPEN / WOM_OPEN first, then one WIM_DATA / WOM_DONE per returned buffer, then WIM_CLOSE /
//   WOM_CLOSE last. A callback must not call wave functions on its own handle.
// - waveInReset / waveOutReset return every queued buffer (WHDR_DONE set) through the callback before they
//   return; waveInClose / waveOutClose deliver the close notification before they return, and refuse with
//   WAVERR_STILLPLAYING while buffers are still queued.
// - waveInMessage / waveOutMessage take an open handle or a device id (0, 1, ...) cast to the handle type.
//   The device has no handset maker's audio driver unless the device is configured to emulate one, so the
//   maker's messages answer MMSYSERR_NOTSUPPORTED (see docs/device.md, "Audio").
// - Device ids are 0 .. waveXxxGetNumDevs() - 1; WAVE_MAPPER picks device 0.
#pragma once

#include "platform/core/types.h"

using MMRESULT = UINT;
using MMVERSION = UINT;
using HWAVEIN = struct HWAVEIN__*;
using HWAVEOUT = struct HWAVEOUT__*;

// Result codes.
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;  // the device is in use by another client
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;  // no device behind the id (e.g. no sound card)
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MMSYSERR_HANDLEBUSY = 12;  // the handle is busy on another thread
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

// Device ids and open flags.
inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
inline constexpr DWORD CALLBACK_NULL = 0x00000000;
inline constexpr DWORD CALLBACK_FUNCTION = 0x00030000;
inline constexpr DWORD CALLBACK_TYPEMASK = 0x00070000;
inline constexpr DWORD WAVE_FORMAT_QUERY = 0x0001;  // check the format only; no handle is opened

// Notifications passed to the callback as its message.
inline constexpr UINT WOM_OPEN = 0x3BB;
inline constexpr UINT WOM_CLOSE = 0x3BC;
inline constexpr UINT WOM_DONE = 0x3BD;  // param1: the WAVEHDR* played
inline constexpr UINT WIM_OPEN = 0x3BE;
inline constexpr UINT WIM_CLOSE = 0x3BF;
inline constexpr UINT WIM_DATA = 0x3C0;  // param1: the WAVEHDR* filled

// Buffer header flags.
inline constexpr DWORD WHDR_DONE = 0x01;
inline constexpr DWORD WHDR_PREPARED = 0x02;
inline constexpr DWORD WHDR_INQUEUE = 0x10;

inline constexpr WORD WAVE_FORMAT_PCM = 1;

// MMTIME types.
inline constexpr UINT TIME_MS = 0x0001;
inline constexpr UINT TIME_SAMPLES = 0x0002;
inline constexpr UINT TIME_BYTES = 0x0004;

inline constexpr int MAXPNAMELEN = 32;

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

struct WAVEHDR {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    DWORD_PTR reserved;
};
using LPWAVEHDR = WAVEHDR*;

struct WAVEINCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];  // product name, terminated
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
};

struct WAVEOUTCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];  // product name, terminated
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
    DWORD dwSupport;
};

struct MMTIME {
    UINT wType;  // TIME_BYTES, TIME_SAMPLES or TIME_MS; the answer keeps the type asked for
    union {
        DWORD ms;
        DWORD sample;
        DWORD cb;
    } u;
};

// The callback of CALLBACK_FUNCTION: (handle, message, instance given to open, param1, param2).
using WAVEINPROC = void (*)(HWAVEIN, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);
using WAVEOUTPROC = void (*)(HWAVEOUT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

UINT waveInGetNumDevs();
MMRESULT waveInGetDevCapsW(UINT_PTR device_id, WAVEINCAPSW* caps, UINT caps_size);
MMRESULT waveInOpen(HWAVEIN* handle, UINT device_id, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags);
MMRESULT waveInClose(HWAVEIN handle);
MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, UINT header_size);
MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, UINT header_size);
MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, UINT header_size);
MMRESULT waveInStart(HWAVEIN handle);
MMRESULT waveInStop(HWAVEIN handle);
MMRESULT waveInReset(HWAVEIN handle);
MMRESULT waveInGetPosition(HWAVEIN handle, MMTIME* time, UINT time_size);
MMRESULT waveInMessage(HWAVEIN handle_or_id, UINT message, DWORD_PTR param1, DWORD_PTR param2);

UINT waveOutGetNumDevs();
MMRESULT waveOutGetDevCapsW(UINT_PTR device_id, WAVEOUTCAPSW* caps, UINT caps_size);
MMRESULT waveOutOpen(HWAVEOUT* handle, UINT device_id, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags);
MMRESULT waveOutClose(HWAVEOUT handle);
MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT header_size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT header_size);
MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, UINT header_size);
MMRESULT waveOutPause(HWAVEOUT handle);
MMRESULT waveOutRestart(HWAVEOUT handle);
MMRESULT waveOutReset(HWAVEOUT handle);
MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME* time, UINT time_size);
MMRESULT waveOutMessage(HWAVEOUT handle_or_id, UINT message, DWORD_PTR param1, DWORD_PTR param2);
