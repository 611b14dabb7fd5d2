// Resource ids of the setup tool: dialog templates, controls, the icon, the About item and
// its string. Plain #defines so that the Windows resource compiler reads the same file as
// the C++ code.
#pragma once

#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#endif

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_QUORVANECONTROLFILE_SETUP_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_EDIT_INPUTFILE 1000
#define IDC_RADIO_ENCRYPT 1001
#define IDC_RADIO_DECRYPT 1002
#define IDC_EDIT_OUTPUTFILE 1003

// Command id of the About item; its four low bits are clear as a system-menu command needs.
#define IDM_ABOUTBOX 0x0010

// Id of a static control that nothing refers to.
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
