/*
 * Lets a test skip a check under Wine: the host is probed on each call, and only under Wine is the
 * named difference described on standard output before true goes back.
 */
#include "WineDifferences.h"

#include <gtest/gtest.h>

#include "platform/winapi.h"

namespace {

bool RunsUnderWine()
{
    // Wine's ntdll exports wine_get_version and Windows' own does not, so finding it tells them
    // apart.
    HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
    return hNtdll && GetProcAddress(hNtdll, "wine_get_version");
}

const char* Describe(WineDifference difference)
{
    switch (difference) {
    case WineDifference::TimesSetBeforeWriteAreLost:
        return "times set through a handle are lost on the next write";
    case WineDifference::FolderReadOnlyNotKept:
        return "a folder's read-only attribute is not kept";
    case WineDifference::DeleteWithOpenFileIsPartial:
        return "deleting a folder with an open file deletes the other files first";
    }
    return "";
}

}  // namespace

bool HasWineDifference(WineDifference difference)
{
    if (!RunsUnderWine())
        return false;
    std::cout << "[ WINE     ] not checked, Wine differs from the device: " << Describe(difference)
              << "\n";
    return true;
}
