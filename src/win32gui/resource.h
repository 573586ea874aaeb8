// The identifiers of the Windows window's resources: dialogs, controls, menu commands, icons and
// bitmaps. Shared by the resource script, the window's code and the test driver that finds the
// controls by these numbers. Plain #defines: the resource compiler reads this file too.
#pragma once

#define IDI_APP 1
#define IDB_LOGO 2
#define IDI_ERASER 3
#define IDI_PAUSE 4
#define IDI_PLAY 5
#define IDR_MAIN_MENU 10
#define IDR_ACCELERATORS 11

#define IDD_MAIN 100
#define IDD_UPDATE 101
#define IDD_ABOUT 102
#define IDD_PORT_SETTINGS 103
#define IDD_NETWORK_PORT 104

// main window: console
#define IDC_LOGO 1000
#define IDC_PORT_LIST 1001
#define IDC_CONFIG 1002
#define IDC_COMMAND 1003
#define IDC_SEND 1004
#define IDC_TX_LINE 1005
#define IDC_RX_LINE 1006
#define IDC_CLEAR_RECEIVE 1007
#define IDC_PAUSE 1008
#define IDC_RECEIVE 1009
#define IDC_HEX_VIEW 1010
#define IDC_LOG_TIME 1011
#define IDC_PROCESSING_TIME 1012
#define IDC_STATUS_BAR 1013
#define IDC_DTR 1014
#define IDC_RTS 1015
#define IDC_BREAK 1016
#define IDC_CONNECT 1017
#define IDC_LINE_ENDING 1018
#define IDC_HEX_INPUT 1019
#define IDC_PORT_LABEL 1020

// main window: panel, first column
#define IDC_DATA_GROUP 1100
#define IDC_ENABLE_DATA 1101
#define IDC_DATA 1102
#define IDC_DATA_HINT 1103
#define IDC_TYPE_4305 1104
#define IDC_TYPE_4115 1105
#define IDC_TYPE_HITAG_S 1106
#define IDC_PROGRAM_TAG 1107
#define IDC_SETUP 1108
#define IDC_ISO_FDX 1110
#define IDC_ISO_BDE 1111
#define IDC_ASK64 1112
#define IDC_ISO_HDX 1113
#define IDC_TON 1114
#define IDC_TOR 1115
#define IDC_HID 1116
#define IDC_TEMP_NONE 1117
#define IDC_TEMP_EM4115 1118
#define IDC_TEMP_EL9265 1119
#define IDC_CDB 1120
#define IDC_CELSIUS 1121
#define IDC_FAHRENHEIT 1122

// main window: panel, second column
#define IDC_SEMI_GROUP 1200
#define IDC_SEMI 1201
#define IDC_CARRIER_OFFSET_LABEL 1202
#define IDC_CARRIER_OFFSET 1203
#define IDC_CARRIER_OFFSET_HINT 1204
#define IDC_CARRIER_LENGTH_LABEL 1205
#define IDC_CARRIER_LENGTH 1206
#define IDC_CARRIER_LENGTH_HINT 1207
#define IDC_CARRIER_FORMAT_LABEL 1208
#define IDC_CARRIER_ASCII 1209
#define IDC_CARRIER_HEX 1210
#define IDC_FORMAT_HEX 1211
#define IDC_FORMAT_ISO11784 1212
#define IDC_FORMAT_ISOBDE 1213
#define IDC_ISO11784_DEC 1214
#define IDC_ISO11784_HEX 1215
#define IDC_ISO11784_IND 1216
#define IDC_ISOBDE_DEC 1217
#define IDC_ISOBDE_HEX 1218
#define IDC_VMC 1219
#define IDC_TIMEDATE_GROUP 1220
#define IDC_SET_TIMEDATE 1221
#define IDC_BLUETOOTH 1222
#define IDC_BT_HID 1223
#define IDC_BT_SERIAL 1224
#define IDC_DATABASE_GROUP 1225
#define IDC_DATABASE 1226
#define IDC_READ_DB 1227
#define IDC_SAVE_DB 1228
#define IDC_DELETE_DB 1229
#define IDC_CAL_GROUP 1230
#define IDC_CURRENT_TEMP 1231
#define IDC_CURRENT_TEMP_LABEL 1232
#define IDC_NEW_TEMP 1233
#define IDC_NEW_TEMP_LABEL 1234
#define IDC_CAL_PAGE 1235
#define IDC_CAL_PAGE_LABEL 1236
#define IDC_FINE_TRIM 1237
#define IDC_FINE_TRIM_LABEL 1238
#define IDC_COARSE_TRIM 1239
#define IDC_COARSE_TRIM_LABEL 1240
#define IDC_CHECK_CAL 1241
#define IDC_NEW_CAL 1242

// main window: serial output strip
#define IDC_SOUT_ISO 1300
#define IDC_SOUT_CUSTOM 1301
#define IDC_PRE_CHARS 1302
#define IDC_SEP1 1303
#define IDC_SEP2 1304
#define IDC_POST_CHARS 1305

// menu commands
#define IDM_ABOUT 2000
#define IDM_UPDATE 2001
#define IDM_TRAFFIC_LOG 2002
#define IDM_SAVE_CONSOLE 2003
#define IDM_EXIT 2004
#define IDM_TIMESTAMPS 2010
#define IDM_HEX_VIEW 2011
#define IDM_FIND 2012
#define IDM_FIND_NEXT 2013
#define IDM_FIND_PREVIOUS 2014
#define IDM_LARGER 2015
#define IDM_SMALLER 2016
// View > Scrollback: one entry per choice of the window's choice list, in its order
#define IDM_SCROLLBACK_0 2020
#define IDM_SCROLLBACK_1 2021
#define IDM_SCROLLBACK_2 2022
#define IDM_SCROLLBACK_3 2023
#define IDM_GUIDE 2030

// update dialog
#define IDC_SELECT_FILE 3000
#define IDC_FILE_TITLE 3001
#define IDC_BAUDRATE 3002
#define IDC_CONNECTION_GROUP 3003
#define IDC_SERIAL 3004
#define IDC_VROX 3005
#define IDC_CHANNEL 3006
#define IDC_STM32F401 3007
#define IDC_STM32L452 3008
#define IDC_BOOTLOADER 3009
#define IDC_UPDATE_STATUS 3010
#define IDC_PROGRESS 3011
#define IDC_PERCENT 3012
#define IDC_ELAPSED 3013
#define IDC_UPDATE_READER 3014
#define IDC_CANCEL_CLOSE 3015

// about box
#define IDC_ABOUT_LOGO 3100
#define IDC_PRODUCT_NAME 3101
#define IDC_VERSION_TEXT 3102
#define IDC_COPYRIGHT 3103
#define IDC_SERVICE_SWITCHES 3104

// port settings dialog
#define IDC_PS_BAUD 3200
#define IDC_PS_DATA_BITS 3201
#define IDC_PS_PARITY 3202
#define IDC_PS_STOP_BITS 3203
#define IDC_PS_FLOW 3204
#define IDC_PS_DTR 3205

// network port dialog
#define IDC_NETWORK_NAME 3300
