// The names through which the suite's programs, libraries and the phone's other software find each other:
// window messages, window classes, registered messages, named events and mutexes, each written here once.
#pragma once

#include "platform/core/types.h"
#include "platform/window/window.h"

namespace vsd {

// Window messages between deliverables.
// Anyone to the sync service's window: answers 1 while the service runs.
inline constexpr UINT MSG_SERVICE_PING = WM_USER - 1;
// Dialer or settings program to the sync service's window: run the pending initialisation now.
inline constexpr UINT MSG_START_NOW = WM_USER + 60;
// Engine to the client's notify window: one 80 ms block captured; wParam 50, lParam the blocks so far.
inline constexpr UINT MSG_CAPTURE_TICK = WM_USER + 100;
// Engine to the notify window: tag playback progress; wParam the total buffers, lParam those played.
inline constexpr UINT MSG_PLAY_PROGRESS = WM_USER + 101;
// A worker thread to its own window: the dialer's outcome or a training step.
inline constexpr UINT MSG_WORKER = WM_USER + 200;

// WM_COMMAND identifiers the dialer sends to the media player plug-in's window.
inline constexpr WPARAM kPluginVoiceDialStart = 107;  // save the player's state and pause
inline constexpr WPARAM kPluginVoiceDialEnd = 108;    // resume if it was playing

// Window classes.
inline constexpr const WCHAR* kServiceWindowClass = u"Quendar Brindle";
// The sync service's name with the service host (ActivateService), which is also its entry points' prefix.
inline constexpr const WCHAR* kServicePrefix = u"SDM";
inline constexpr const WCHAR* kPluginWindowClass = u"Ostrel Plugin";
inline constexpr const WCHAR* kAudioManagerWindowClass = u"AUDIO_MANAGER";

// Registered window messages.
inline constexpr const WCHAR* kVoiceRecognitionMessage = u"VoiceRecognitionMessage";  // wParam 100 / 101
inline constexpr WPARAM kVoiceRecognitionStart = 100;
inline constexpr WPARAM kVoiceRecognitionDone = 101;
inline constexpr const WCHAR* kSettingsMessage = u"Quendar VSD Message";  // wParam 0 close, 1 to the front
inline constexpr WPARAM kSettingsClose = 0;
inline constexpr WPARAM kSettingsToFront = 1;

// The engine's text file with every user-visible text, in the folder of the program (or library) that reads
// it.
inline constexpr const WCHAR* kEngineTextFileName = u"\\Halvo_COM.ini";

// The Contacts menu extension's class, and its key that the control panel applet looks for (the applet shows
// itself only while the extension is registered).
inline constexpr const WCHAR* kContactMenuClassText = u"{2C0E9904-F32D-4f53-875F-479F5CA81E18}";
inline constexpr const WCHAR* kContactMenuSummaryToolsKey =
    u"Software\\Microsoft\\Shell\\Extensions\\ContextMenus\\Contacts\\Summary_Tools\\"
    u"{2C0E9904-F32D-4f53-875F-479F5CA81E18}";

// Named events. The four voice events are shared with other voice software.
inline constexpr const WCHAR* kEventVoiceStart = u"VOICECOMMANDSTART";
inline constexpr const WCHAR* kEventVoiceRelease = u"VOICECOMMANDRELEASE";
inline constexpr const WCHAR* kEventVoiceRelease2 = u"VOICECOMMANDRELEASE2";
inline constexpr const WCHAR* kEventVoiceError = u"VOICECOMMANDERROR";
// Manual reset, set by the settings program whenever its sheet becomes active.
inline constexpr const WCHAR* kEventSettingsActive = u"KRMSetting";
inline constexpr const WCHAR* kEventMakeCall = u"KRMS_MAKE_CALL";  // set by the dialer before a call

// Named mutexes.
inline constexpr const WCHAR* kEngineBusyMutex = u"Quendar SAPI";  // every engine method, up to 5000 ms
inline constexpr DWORD kEngineBusyTimeoutMs = 5000;
inline constexpr const WCHAR* kSettingsMutex = u"QuendarKRMSetting_Mutex";  // single instance of the settings
// One per tag database kind (SIM, programs, contacts), held by a writer and by a reader's loaded list.
inline constexpr const WCHAR* kTagDatabaseMutexes[3] = {u"Quendar VSDSimInfor Mutex", u"Quendar VSDAPP Mutex",
                                                        u"Quendar VSDContact Mutex"};

}  // namespace vsd
