// msk.exe: the command line as UTF-8, as msk has it on Linux, and the standard streams in binary,
// so that a package on standard output and every line of text are the same bytes as there.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/Text.h"
#include "msk/CommandLine.h"

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(host::Utf8(std::u16string(argv[i], argv[i] + wcslen(argv[i]))));
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(&argument[0]);
    pointers.push_back(nullptr);
    for (FILE* pStream : {stdin, stdout, stderr})
        _setmode(_fileno(pStream), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    return msk::RunCommandLine(argc, pointers.data());
}
