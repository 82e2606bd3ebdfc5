// Identifiers of the updater's resources and of the controls in its dialogs.
#pragma once

#define IDR_MAINFRAME 128

#define IDD_UPDATE_DIALOG 102
#define IDC_PROGRESS 1025
#define IDC_STATUS 1035

#define IDD_INFORMATION 133
#define IDC_MESSAGE 1040
