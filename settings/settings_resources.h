// The identifiers of the settings program's resources (settings.rc) and of its controls; the resource
// compiler reads this file too, so it holds only #defines.
#pragma once

#ifdef RC_INVOKED
#define WS_VISIBLE 0x10000000L
#endif

#define IDI_SETTINGS 101

#define IDD_NUMBER_DIALOG 100
#define IDD_VOICE_TAG_PAGE 130
#define IDD_CONTACTS_PAGE 133
#define IDD_PROGRAMS_PAGE 136
#define IDD_SIM_PAGE 139
#define IDD_ABOUT_PAGE 142
#define IDD_ENABLE_PAGE 158

#define IDC_NAME 1000
#define IDC_NUMBER_LIST 1001
#define IDC_PLAY 1002
#define IDC_RECORD 1003
#define IDC_STOP 1004
#define IDC_DELETE 1005
#define IDC_PROGRESS 1006
#define IDC_EXPORT 1007
#define IDC_NO_ITEM 1008
#define IDC_IMPORT 1009
#define IDC_TAG_LIST 1010
#define IDC_CONTACT_LIST 1011
#define IDC_PROGRAM_LIST 1012
#define IDC_SIM_LIST 1013
#define IDC_ADD 1014
#define IDC_RUN 1015
#define IDC_PANEL_FRAME 1016
#define IDC_PANEL_NAME 1017
#define IDC_PANEL_STATUS 1018
#define IDC_SELECT_CONTACT 1020
#define IDC_ABOUT_TEXT 1021
#define IDC_RAW 1022
#define IDC_ENABLE 1023
#define IDC_DISABLE 1024
