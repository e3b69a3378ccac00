// Identifiers of the program's own resources, shared by the resource script
// and the code.
#pragma once

#define IDD_HALVINT_DIALOG 102
#define IDR_MAINFRAME 120
#define IDC_PROGRESS 1000
#define IDC_STATUS 1001
