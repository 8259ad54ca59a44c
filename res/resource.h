// Resource, control and command numbers.
#pragma once

// Dialogs, strings, icon, menu.
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_QUILLMOTE_DIALOG 102
#define IDD_SERPORTNUM 103
#define IDD_CANSPEED 105
#define IDD_FILTERLIMITS 106
#define IDR_MAINFRAME 128
#define IDR_MENU 129

// The About item of the system menu.
#define IDM_ABOUTBOX 0x0010

// Data received: the receive thread's notification to the main window.
#define ID_RX_DATA 104

// Main window (dialog 102).
#define IDC_SEND_ID 1003
#define IDC_SEND_B2 1006
#define IDC_SEND_B3 1007
#define IDC_SEND_B4 1008
#define IDC_SEND_B5 1009
#define IDC_SEND_B6 1010
#define IDC_SEND_B7 1011
#define IDC_SEND 1012
#define IDC_CAN_STATUS 1018
#define IDC_LIST 1019
#define IDC_SEND_B1 1020
#define IDC_SEND_B0 1021
#define IDC_CLEAR_ALL 1022
#define IDC_OPEN_CAN 1023
#define IDC_SEND_DLC 1030
#define IDC_SORT 1031

// Port number dialog (103).
#define IDC_PORTNUM 1013

// CAN speed dialog (105): codes 0..8 are 1016 + code, 83 is 1025.
#define IDC_SPEED_10K 1016
#define IDC_SPEED_20K 1017
#define IDC_SPEED_50K 1018
#define IDC_SPEED_100K 1019
#define IDC_SPEED_125K 1020
#define IDC_SPEED_250K 1021
#define IDC_SPEED_500K 1022
#define IDC_SPEED_800K 1023
#define IDC_SPEED_1M 1024
#define IDC_SPEED_83K 1025

// Filter limits dialog (106).
#define IDC_LOW_LIMIT 1025
#define IDC_HIGH_LIMIT 1026

// Menu 129.
#define ID_FILE_SAVE 32771
#define ID_FILE_SAVEAS 32772
#define ID_SELECT_CANSPEED 32774
#define ID_VIEW_HEX 32775
#define ID_COMPORT_PARAMETERS 32777
#define ID_COMPORT_NUMBER 32778
#define ID_COMPORT_OPEN 32780
#define ID_OPEN_CANPORT 32781
#define ID_CLOSE_CANPORT 32782
#define ID_FILTER_VALUES 32784
// Items beside the original menu.
#define ID_FILE_RECORD 32785
#define ID_FILE_STOP_RECORDING 32786
#define ID_ADAPTER_TIMESTAMPS 32790
#define ID_LISTEN_ONLY 32791
#define ID_SEND_FRAME 32792
#define ID_VIEW_MONITOR 32793
#define ID_VIEW_TRACE 32794
#define ID_VIEW_PLOT 32830
#define ID_FILE_OPEN_DATABASE 32820
#define ID_FILE_CLOSE_DATABASE 32821
#define ID_FILE_EXPORT_SIGNALS 32860
#define ID_FILE_OPEN_LOG 32800
#define ID_FILE_BACK_TO_LIVE 32801
#define ID_TRANSMIT_LIST 32810
#define ID_FILE_PLAY_LOG 32811

// Not a resource of the template: the receive thread's report that the device went away.
#define ID_SERIAL_LOST 0x7F01
