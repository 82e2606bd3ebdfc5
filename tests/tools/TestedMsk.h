// The msk that the command-line tests run: build/bin/msk, or the program that MSK_TESTED names
// (the Windows build's msk.exe, started under Wine by tests/win32/msk-exe.sh), so that the same
// tests judge both builds.
#pragma once

#include <cstdlib>
#include <string>

inline std::string TestedMsk()
{
    const char* pszProgram = std::getenv("MSK_TESTED");
    return pszProgram && *pszProgram ? pszProgram : MSK_BIN_DIR "/msk";
}

// Whether the tests run another build than build/bin/msk.
inline bool TestsAnotherMsk()
{
    return TestedMsk() != MSK_BIN_DIR "/msk";
}

