#pragma once
// Control ids of the main dialog. The update dialog (template 105) holds only
// IDC_UPDATE, IDCANCEL and IDC_QUESTION; the rest belong to the full setup dialog.
#define IDD_UPDATE 105
#define IDI_PRODUCT 104

#define IDC_INSTALL 1000
#define IDC_LAUNCH 1001
#define IDC_EXIT 1002
#define IDC_BROWSE 1003
#define IDC_INSTALL_PATH 1004
#define IDC_PROGRESS 1005
#define IDC_README 1006
#define IDC_UPDATE 1008
#define IDC_QUESTION 1009
#define IDC_UNINSTALL 1014
#define IDC_BOLD_WHITE 1017
#define IDC_BOLD_BLACK 1018
#define IDC_STATUS0 1019
#define IDC_MANUAL 1020
#define IDC_STATUS1 1021

// The full setup dialog of VelmoraSetup.exe, carrying every id above but IDC_UPDATE and
// IDC_QUESTION.
#define IDD_SETUP 106

// The item-selection dialog. Its ids 1020 and 1021 are the item boxes there, not the
// main dialog's manual command and status line.
#define IDD_SELECTION 109
#define IDC_REQUIRED_SPACE 1011
#define IDC_SELECTION_START 1012
#define IDC_SELECTION_CANCEL 1013
#define IDC_INSTALL_TYPE 1015
#define IDC_ITEM_BASE 1020
#define IDC_ITEM_GRD 1021
#define IDC_ITEM_MUS 1022
#define IDC_ITEM_VIC 1023
