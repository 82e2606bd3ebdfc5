// msk.exe when Windows refuses it: the move of a finished package, a tree file's read, the lock
// of the target folder, and the temporaries of a run that was killed or interrupted. msk.exe runs
// as its own process in the device root, beside this one, which holds what it is refused.
#include <string>
#include <vector>

#include "Win32TestSupport.h"

namespace {

const DWORD RUN_LIMIT_MS = 30000;
const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct MskRun {
    DWORD dwStatus = DWORD(-1);
    std::string out;
    std::string err;
};

std::wstring BesideThisProgram(const wchar_t* pszName)
{
    wchar_t szPath[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring path = szPath;
    return path.substr(0, path.rfind(L'\\') + 1) + pszName;
}

// A file for a child's standard stream, removed once closed.
HANDLE StreamFile()
{
    wchar_t szFolder[MAX_PATH] = {}, szPath[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, szFolder);
    GetTempFileNameW(szFolder, L"msk", 0, szPath);
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    return CreateFileW(szPath, GENERIC_READ | GENERIC_WRITE, SHARE_ALL, &inherited, CREATE_ALWAYS,
                       FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

std::string ReadFromStart(HANDLE hFile)
{
    SetFilePointer(hFile, 0, nullptr, FILE_BEGIN);
    std::string bytes;
    char buffer[4096];
    DWORD cbRead = 0;
    while (ReadFile(hFile, buffer, sizeof buffer, &cbRead, nullptr) && cbRead > 0)
        bytes.append(buffer, cbRead);
    return bytes;
}

// msk.exe started in the current folder (the device root), its streams to files.
class MskProcess {
public:
    explicit MskProcess(const std::wstring& arguments, DWORD dwFlags = 0)
    {
        m_hOut = StreamFile();
        m_hErr = StreamFile();
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = m_hOut;
        startup.hStdError = m_hErr;
        std::wstring commandLine = L"msk.exe " + arguments;
        PROCESS_INFORMATION process = {};
        if (CreateProcessW(BesideThisProgram(L"msk.exe").c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                           dwFlags, nullptr, nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            m_hProcess = process.hProcess;
            m_dwId = process.dwProcessId;
        }
    }
    ~MskProcess()
    {
        if (m_hProcess) {
            TerminateProcess(m_hProcess, 1);
            CloseHandle(m_hProcess);
        }
        CloseHandle(m_hOut);
        CloseHandle(m_hErr);
    }
    MskProcess(const MskProcess&) = delete;
    MskProcess& operator=(const MskProcess&) = delete;

    bool Started() const { return m_hProcess != nullptr; }
    DWORD Id() const { return m_dwId; }
    bool Running() const { return m_hProcess && WaitForSingleObject(m_hProcess, 0) == WAIT_TIMEOUT; }
    void Kill() { TerminateProcess(m_hProcess, 9); WaitForSingleObject(m_hProcess, RUN_LIMIT_MS); }

    // Waits for the end, killing a run that takes too long (its status is then -1).
    MskRun Wait()
    {
        MskRun run;
        if (!m_hProcess)
            return run;
        if (WaitForSingleObject(m_hProcess, RUN_LIMIT_MS) == WAIT_OBJECT_0)
            GetExitCodeProcess(m_hProcess, &run.dwStatus);
        run.out = ReadFromStart(m_hOut);
        run.err = ReadFromStart(m_hErr);
        return run;
    }

private:
    HANDLE m_hProcess = nullptr;
    DWORD m_dwId = 0;
    HANDLE m_hOut;
    HANDLE m_hErr;
};

MskRun RunMsk(const std::wstring& arguments)
{
    MskProcess process(arguments);
    EXPECT_TRUE(process.Started()) << "msk.exe does not start";
    return process.Wait();
}

// A temporary of out\QAVApp.msk, named as msk.exe names them.
bool IsTemporary(const std::wstring& name)
{
    return name.size() == std::wstring(L".QAVApp.msk.").size() + 6 && name.rfind(L".QAVApp.msk.", 0) == 0;
}

std::vector<std::wstring> Temporaries()
{
    std::vector<std::wstring> found;
    for (const std::wstring& name : ListFolder(L"\\out"))
        if (IsTemporary(name))
            found.push_back(name);
    return found;
}

class MskExeTest : public DeviceRootTest {
protected:
    void SetUp() override
    {
        DeviceRootTest::SetUp();
        WriteFileBytes(L"\\tree\\APP\\config\\x.ini", "abc");
        MakeFolders(L"\\out");
    }
};

// ---- the finished package moved into place -------------------------------------------------

// Another program has the old package open without letting it be deleted: the move is refused,
// the old package stays whole, and no temporary is left beside it.
TEST_F(MskExeTest, AMoveRefusedSaysWhyAndKeepsTheOldPackage)
{
    WriteFileBytes(L"\\out\\QAVApp.msk", "the old package");
    HANDLE hHeld = CreateFileW(L"\\out\\QAVApp.msk", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hHeld, INVALID_HANDLE_VALUE);

    MskRun run = RunMsk(L"create -o out\\QAVApp.msk tree");
    CloseHandle(hHeld);

    EXPECT_EQ(run.dwStatus, 2u);
    EXPECT_EQ(run.err, "msk: out\\QAVApp.msk: cannot write: Permission denied\n");
    EXPECT_EQ(ReadFileBytes(L"\\out\\QAVApp.msk"), "the old package");
    EXPECT_EQ(ListFolder(L"\\out"), std::vector<std::wstring>{L"QAVApp.msk"});
}

// ---- a tree file that cannot be read ---------------------------------------------------------

// Another program holds the file without sharing it: the tree's listing sees it, its read is
// refused.
TEST_F(MskExeTest, ATreeFileAnotherProgramHoldsFailsTheRunNamingIt)
{
    HANDLE hHolder = CreateFileW(L"\\tree\\APP\\config\\x.ini", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hHolder, INVALID_HANDLE_VALUE);

    MskRun run = RunMsk(L"create -o out\\QAVApp.msk tree");
    CloseHandle(hHolder);

    EXPECT_EQ(run.dwStatus, 2u) << run.err;
    EXPECT_EQ(run.err, "msk: tree/APP/config/x.ini: cannot open: Permission denied\n");
    EXPECT_TRUE(ListFolder(L"\\out").empty());
}

// ---- temporaries of runs that did not end ---------------------------------------------------

// Incompressible, so that packing it takes long enough to be caught at it.
void WriteLargeTree()
{
    WriteFileBytes(L"\\tree\\APP\\noise.bin", Noise(24 << 20));
}

// Until the run's temporary appears beside its output; false when it never does.
bool WaitForTemporary(const MskProcess& process)
{
    for (int i = 0; i < 20000 && process.Running(); ++i) {
        if (!Temporaries().empty())
            return true;
        Sleep(1);
    }
    return false;
}

// A killed run cannot remove its temporary; the next output to the same path does, but leaves a
// name that is not msk's and the temporary of a run still writing.
TEST_F(MskExeTest, TheNextCreateRemovesTheTemporaryOfAKilledOne)
{
    WriteLargeTree();
    {
        MskProcess killed(L"create -j 1 -o out\\QAVApp.msk tree");
        ASSERT_TRUE(killed.Started());
        ASSERT_TRUE(WaitForTemporary(killed));
        killed.Kill();
    }
    std::vector<std::wstring> left = Temporaries();
    ASSERT_EQ(left.size(), 1u);
    WriteFileBytes(L"\\out\\.QAVApp.msk.not-it", "not msk's: the name is not its");
    WriteFileBytes(L"\\out\\.QAVApp.msk.wr1t3r", "another create's, running");
    HANDLE hWriter = CreateFileW(L"\\out\\.QAVApp.msk.wr1t3r", GENERIC_READ | GENERIC_WRITE, SHARE_ALL, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hWriter, INVALID_HANDLE_VALUE);

    MskRun next = RunMsk(L"create -q -o out\\QAVApp.msk tree");
    CloseHandle(hWriter);

    EXPECT_EQ(next.dwStatus, 0u) << next.err;
    EXPECT_EQ(ListFolder(L"\\out"), (std::vector<std::wstring>{L".QAVApp.msk.not-it", L".QAVApp.msk.wr1t3r",
                                                              L"QAVApp.msk", L"QAVApp.msk.sha256"}));
}

// ---- the target folder of an extraction ----------------------------------------------------

// The lock another extraction holds on the folder: a mutex named by its volume and file index.
std::wstring ExtractionLockName(const std::wstring& folder)
{
    HANDLE hFolder = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    GetFileInformationByHandle(hFolder, &info);
    CloseHandle(hFolder);
    return L"Local\\msk-extract-" + std::to_wstring(info.dwVolumeSerialNumber) + L"-" +
           std::to_wstring((ULONGLONG(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

DWORD WINAPI TakeAndLeave(LPVOID pMutex)
{
    WaitForSingleObject(static_cast<HANDLE>(pMutex), INFINITE);
    return 0;       // ends owning it: the mutex is abandoned
}

TEST_F(MskExeTest, ExtractRefusesAFolderAnotherExtractionHolds)
{
    WriteFileBytes(L"\\p.msk", BuildImage({FileEntry(L"APP\\x.ini", "abc")}));
    MakeFolders(L"\\dest");
    HANDLE hLock = CreateMutexW(nullptr, TRUE, ExtractionLockName(L"\\dest").c_str());
    ASSERT_NE(hLock, nullptr);

    MskRun held = RunMsk(L"extract -C dest p.msk");
    ReleaseMutex(hLock);
    MskRun released = RunMsk(L"extract -C dest p.msk");

    EXPECT_EQ(held.dwStatus, 2u);
    EXPECT_EQ(held.err, "msk: dest: another msk extract is extracting into this folder; try again when it has "
                        "ended\n");
    EXPECT_EQ(released.dwStatus, 0u) << released.err;
    EXPECT_EQ(ReadFileBytes(L"\\dest\\APP\\x.ini"), "abc");
    CloseHandle(hLock);
}

// An extraction that was killed holds nothing: Windows gives its lock to the next.
TEST_F(MskExeTest, ExtractTakesTheFolderOfAKilledExtraction)
{
    WriteFileBytes(L"\\p.msk", BuildImage({FileEntry(L"APP\\x.ini", "abc")}));
    MakeFolders(L"\\dest");
    HANDLE hLock = CreateMutexW(nullptr, FALSE, ExtractionLockName(L"\\dest").c_str());
    ASSERT_NE(hLock, nullptr);
    HANDLE hThread = CreateThread(nullptr, 0, TakeAndLeave, hLock, 0, nullptr);
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);

    MskRun run = RunMsk(L"extract -C dest p.msk");

    EXPECT_EQ(run.dwStatus, 0u) << run.err;
    EXPECT_EQ(ReadFileBytes(L"\\dest\\APP\\x.ini"), "abc");
    CloseHandle(hLock);
}

}  // namespace
