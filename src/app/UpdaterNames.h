// The updater's fixed names and texts: where it looks for the card and the package, where it
// installs, what its dialogs say. Host tools that must tell what the device does include them
// from here.
#pragma once

#include "platform/winapi.h"

// The card folder: \ and the registry's value, or the default.
inline constexpr WCHAR SD_MEMORY_KEY[] = _T("System\\StorageManager\\Profiles\\SDMemory");
inline constexpr WCHAR SD_FOLDER_VALUE[] = _T("Folder");
inline constexpr WCHAR DEFAULT_SD_FOLDER[] = _T("\\SDMMC");
inline constexpr WCHAR PACKAGE_NAME[] = _T("QAVApp.msk");

// Where the package goes: every entry below the root, the application's tree cleared first.
inline constexpr WCHAR APP_FOLDER[] = _T("\\ResidentFlash2\\APP");
inline constexpr WCHAR DESTINATION_ROOT[] = _T("\\ResidentFlash2\\");

// The update dialog's status line, by phase.
inline constexpr WCHAR STATUS_FINDING_CARD[] = _T("Finding the SD card ...");
inline constexpr WCHAR STATUS_FINDING_PACKAGE[] = _T("Finding the application  packet ...");
inline constexpr WCHAR STATUS_UPDATING[] = _T("Application Updating ...");

// The result dialog's message and button.
inline constexpr WCHAR MESSAGE_OK[] = _T("Update Application OK. Please remove the sdcard !");
inline constexpr WCHAR MESSAGE_ERROR[] = _T("Update Application Error. Please Update Again !");
inline constexpr WCHAR BUTTON_OK[] = _T("OK");
inline constexpr WCHAR BUTTON_ERROR[] = _T("EXIT");
