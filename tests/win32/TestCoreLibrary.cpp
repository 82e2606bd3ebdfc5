// The core library the tests' programs find beside them: each calibration counts itself in the
// process's environment, which outlives the library's unloading.
#include <windows.h>

#include <string>

extern "C" __declspec(dllexport) BOOL WINAPI TouchCalibrate()
{
    wchar_t szCount[16] = L"0";
    GetEnvironmentVariableW(L"MSK_CALIBRATIONS", szCount, 16);
    SetEnvironmentVariableW(L"MSK_CALIBRATIONS", std::to_wstring(_wtoi(szCount) + 1).c_str());
    return TRUE;
}
