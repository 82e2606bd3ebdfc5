// msk cat: the contents of chosen file entries on standard output, as the device's extraction
// would write them: the whole chain walked and its links checked first (the device walks it all
// before it creates anything), the entry's path one the device takes, and its blocks decoded and
// verified before the first byte goes out, so that a broken entry writes nothing.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "msk/Commands.h"
#include "msk/EntryPattern.h"
#include "msk/Failure.h"
#include "msk/FileBlocks.h"
#include "msk/ProgressBar.h"
#include "package/EntryPath.h"
#include "platform/emulator/device/TextCodec.h"

namespace msk {

namespace {

// The entry the device would leave at the path: the last of that name, names compared as the
// device compares them. 0 when there is none.
uint32_t FindEntry(const std::string& path, const std::u16string& wanted)
{
    PackageFile package(path, nullptr);
    uint32_t found = 0;
    while (package.NextEntry()) {
        if (emu::EqualNoCase(ComparedPath(package.EntryPath()), wanted))
            found = package.Index();
    }
    return found;
}

void WriteOut(const BYTE* pBytes, DWORD dwLength)
{
    if (std::fwrite(pBytes, 1, dwLength, stdout) != dwLength || std::fflush(stdout) != 0)
        throw Failure(EXIT_USAGE, "standard output: cannot write: " + SystemReason());
}

void CatEntry(const std::string& path, const std::string& name, const Arguments& arguments)
{
    std::u16string wanted = ComparedPath(emu::Utf16(name));
    uint32_t index = FindEntry(path, wanted);
    if (index == 0)
        throw Failure(EXIT_INVALID, path + ": " + name + ": no such entry");
    PackageFile package(path, nullptr);
    WalkTo(package, index);
    CPackageReader& reader = package.Reader();
    if (reader.m_entry.dwFlags & ENTRY_FOLDER)
        package.Invalid(package.Where(), "a folder, which has no contents");
    if (!IsSafeEntryPath(reader.m_entry.wszPath))
        package.Invalid(package.Where(), "a path the device refuses to create");
    VerifyFileBlocks(package);
    ProgressBar progress("writing", reader.m_entry.dwSize, arguments);
    if (arguments.Verbose())
        progress.PrintLine(stderr, package.ShownPath());
    FileBlocks file(reader, reader.m_dwFirstBlock, reader.m_entry.dwSize);
    const BYTE* pBytes = nullptr;
    DWORD dwLength = 0;
    uint64_t written = 0;
    while (file.Next(&pBytes, &dwLength)) {
        WriteOut(pBytes, dwLength);
        progress.Show(written += dwLength);
    }
    if (file.Failed())
        ExplainFileBlocks(path, index);
}

}  // namespace

int RunCat(const Arguments& arguments)
{
    const std::string& path = arguments.operands[0];
    int nStatus = 0;
    for (size_t i = 1; i < arguments.operands.size(); ++i) {
        try {
            CatEntry(path, arguments.operands[i], arguments);
        } catch (const Failure& failure) {
            std::cerr << "msk: " << failure.what() << "\n";
            nStatus = std::max(nStatus, failure.Status());
        }
    }
    return nStatus;
}

}  // namespace msk
