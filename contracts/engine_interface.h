// What a program needs to talk to the speech engine: the class and interface ids, the request records and
// IVoiceTagEngine with its slots in order. Programs create the engine with CoCreateInstance and link nothing
// of it.
#pragma once

#include <cstdint>

#include "platform/com/com.h"

// {71D2DA40-5BE7-411D-976E-746238451234}
constexpr CLSID CLSID_VoiceTagEngine = {
    0x71D2DA40, 0x5BE7, 0x411D, {0x97, 0x6E, 0x74, 0x62, 0x38, 0x45, 0x12, 0x34}};
// {85140985-7A18-4009-B5FB-43268FD154F8}
constexpr IID IID_IVoiceTagEngine = {
    0x85140985, 0x7A18, 0x4009, {0xB5, 0xFB, 0x43, 0x26, 0x8F, 0xD1, 0x54, 0xF8}};

// Results of the engine beside the usual ones. The two with the severity bit clear pass a plain failure test
// (SUCCEEDED), so a client must compare them explicitly.
inline constexpr HRESULT VTE_S_TRAIN_AGAIN = 0x0004500B;  // call Train again for the second utterance
inline constexpr HRESULT VTE_S_TOO_SIMILAR = 0x00045018;  // refused, nothing stored: too close to another tag
inline constexpr HRESULT VTE_E_NOT_INITIALIZED = static_cast<HRESULT>(0x80045001);
inline constexpr HRESULT VTE_E_ALREADY_INITIALIZED = static_cast<HRESULT>(0x80045002);
inline constexpr HRESULT VTE_E_BUSY = static_cast<HRESULT>(0x80045014);
inline constexpr HRESULT VTE_E_REJECTED = static_cast<HRESULT>(0x80045019);
inline constexpr HRESULT VTE_E_TOO_LONG = static_cast<HRESULT>(0x8004502F);
inline constexpr HRESULT VTE_E_NO_SPEECH = static_cast<HRESULT>(0x80045030);
inline constexpr HRESULT VTE_E_NOT_FOUND = static_cast<HRESULT>(0x8004503A);  // also: no enabled tags
inline constexpr HRESULT VTE_E_INCONSISTENT = static_cast<HRESULT>(0x8004505D);

// Names a voice tag. kind 1: by id alone (category -1); kind 3: id and category. Recognize writes the tag it
// heard back into the record (-1 and -1 when none).
struct TagRequest {
    std::uint32_t size = 16;  // never read by the engine
    std::uint32_t kind = 3;
    std::uint32_t id = 0;
    std::uint32_t category = 0;
};
inline constexpr std::uint32_t kTagRequestById = 1;
inline constexpr std::uint32_t kTagRequestByIdAndCategory = 3;

// The record of GetInfo and SetOption. On the phone every field is 32 bits; on this host value and value2
// are pointer-sized, because they carry window handles and buffer addresses.
struct InfoRequest {
    std::uint32_t size = 0;  // never read by the engine
    std::uint32_t code = 0;
    std::intptr_t value = 0;
    void* value2 = nullptr;
};

// GetInfo codes.
inline constexpr std::uint32_t kInfoAudioPath = 10;      // value: AudioPathCode of the last Recognize
inline constexpr std::uint32_t kInfoTagCount = 11;       // value: number of stored tags
inline constexpr std::uint32_t kInfoTagList = 12;        // value: capacity, value2: {category, id} pairs
inline constexpr std::uint32_t kInfoModelFileTime = 13;  // value2: FILETIME of the model file
// SetOption codes (Pocket PC only; elsewhere SetOption does nothing).
inline constexpr std::uint32_t kOptionOwnerWindow = 11;    // value: window for progress messages and boxes
inline constexpr std::uint32_t kOptionAlertBeep = 12;      // value 1: beep avoiding Bluetooth
inline constexpr std::uint32_t kOptionAudioReleased = 13;  // sets the two release events
inline constexpr std::uint32_t kOptionRenameTag = 15;    // value2: old category, old id, new category, new id
inline constexpr std::uint32_t kOptionOpenCapture = 20;  // starts capture ahead of the next operation

// Every method returns an HRESULT; "kind" arguments must be 1.
struct IVoiceTagEngine : IUnknown {
    virtual HRESULT Initialize(std::uint32_t reserved) = 0;                                      // slot 3
    virtual HRESULT Abort() = 0;                                                                 // slot 4
    virtual HRESULT Train(std::uint32_t kind, TagRequest* request) = 0;                          // slot 5
    virtual HRESULT Recognize(const std::uint32_t* kind, TagRequest* request) = 0;               // slot 6
    virtual HRESULT Playback(std::uint32_t kind, TagRequest* request) = 0;                       // slot 7
    virtual HRESULT Delete(std::uint32_t kind, TagRequest* request) = 0;                         // slot 8
    virtual HRESULT DeleteAll(std::uint32_t kind) = 0;                                           // slot 9
    virtual HRESULT Retrain(std::uint32_t kind, TagRequest* request, std::uint32_t unused) = 0;  // slot 10
    virtual HRESULT Reserved11() = 0;                                                            // E_NOTIMPL
    virtual HRESULT EnableItem(std::uint32_t kind, TagRequest* request, std::uint32_t enable) = 0;  // slot 12
    virtual HRESULT Reserved13() = 0;                     // E_NOTIMPL
    virtual HRESULT GetInfo(InfoRequest* request) = 0;    // slot 14; E_NOTIMPL even when it did its work
    virtual HRESULT SetOption(InfoRequest* request) = 0;  // slot 15; likewise

  protected:
    ~IVoiceTagEngine() = default;
};
