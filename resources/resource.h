/* Resource and control ids of velbrix.exe, shared by velbrix.rc and the program's code. */
#pragma once

#define IDI_VELBRIX 101
#define IDD_PANEL 102
#define IDI_OPEN 106
#define IDB_BADGE 108
#define IDI_CANCEL 109
#define IDI_OK 110

/* Controls of the panel; 1 and 2 are the platform's OK and cancel ids (convert and close). */
#define IDC_CONVERT 1
#define IDC_CLOSE 2
#define IDC_PATH 1002
#define IDC_BROWSE 1003
#define IDC_RED 1005
#define IDC_GREEN 1006
#define IDC_BLUE 1007
#define IDC_RED_LABEL 1008
#define IDC_GREEN_LABEL 1009
#define IDC_BLUE_LABEL 1010
#define IDC_INFO 1011
#define IDC_PALETTE_LABEL 1012
#define IDC_PALETTE_INDEX 1013
#define IDC_VERSION 1014
#define IDC_BADGE 1015
#define IDC_PLUGINS 1016
/* Beside the plug-in list: the chosen converter's options and the switch to its result. */
#define IDC_OPTIONS 1017
#define IDC_RESULT 1018
