// The updater's dialogs built by Windows' own dialog manager from the compiled templates: the
// phases on the real 500 ms timer up to the end of the update run, and the result dialog.
#include <string>
#include <vector>

#include "Win32TestSupport.h"
#include "app/InformationDlg.h"
#include "app/UpdateDlg.h"
#include "package/PackageFormat.h"
#include "res/resource.h"

namespace {

// Each test runs a real modal dialog while a 20 ms timer looks into it. RunWatched publishes the
// test's DialogWatch in g_pWatch, starts the timer and enters DoModal, whose message loop calls
// OnWatchTick; that calls the test's check, which records in the watch what the dialog shows. A
// check that returns true, or the time limit, ends the dialog with IDCANCEL, and the test then
// judges the record. Timer, check and dialog share one thread, so nothing is locked, and only one
// dialog can be watched at a time.
const wchar_t STATUS_FINDING_CARD[] = L"Finding the SD card ...";
const wchar_t STATUS_FINDING_PACKAGE[] = L"Finding the application  packet ...";
const wchar_t STATUS_UPDATING[] = L"Application Updating ...";
const wchar_t SD_MEMORY_KEY[] = L"System\\StorageManager\\Profiles\\SDMemory";
// Short against the dialog's 500 ms tick: nominally 25 looks fall into each phase, so no status
// text is missed.
const DWORD WATCH_PERIOD_MS = 20;
const DWORD WATCH_LIMIT_MS = 10000;     // a dialog still running then has failed its test

// Watches a running dialog from a thread timer, which its modal loop dispatches; the test's
// check decides when the dialog is ended.
struct DialogWatch {
    DialogWatch(CDialog* pWatched, bool (*pfnCheck)(DialogWatch&)) : pDialog(pWatched), pfnDone(pfnCheck) {}

    CDialog* pDialog;
    bool (*pfnDone)(DialogWatch& watch);    // looks at the dialog; true: end it now
    // The clock starts when the watch is made, not when the dialog opens, so a watch is made right
    // before RunWatched.
    DWORD dwStart = GetTickCount();
    // Milliseconds until the watch ended the dialog. 0 means it has not done so, which also tells
    // a test that the dialog ended by itself.
    DWORD dwEnded = 0;
    std::vector<std::wstring> statuses;     // each new status text, in order
    // -1 stays in both fields when the progress bar was never read.
    int nPos = -1;
    int nMax = -1;
    std::wstring caption, message, button;
};

// A timer callback gets no pointer of the caller's, so the watch is passed through this global. It
// is set only while RunWatched runs.
DialogWatch* g_pWatch = nullptr;

std::wstring ItemText(HWND hDialog, int nId)
{
    // Longer text is cut to 255 characters, and the zeroed buffer gives an empty string when the
    // item does not exist.
    wchar_t szText[256] = {};
    GetDlgItemTextW(hDialog, nId, szText, 256);
    return szText;
}

void CALLBACK OnWatchTick(HWND, UINT, UINT_PTR, DWORD)
{
    DialogWatch& watch = *g_pWatch;
    // The timer can fire before the window exists. EndDialog only marks the dialog for closing, so
    // a later tick may still arrive and must not change dwEnded or run the check again.
    if (!watch.pDialog->m_hWnd || watch.dwEnded)
        return;
    // The unsigned difference stays right even when the tick count wraps round to 0 between the
    // two readings.
    bool bOverdue = GetTickCount() - watch.dwStart > WATCH_LIMIT_MS;
    // The check runs first even when the time is up, so the watch holds the dialog's last state
    // for the failure message.
    if (!watch.pfnDone(watch) && !bOverdue)
        return;
    watch.dwEnded = GetTickCount() - watch.dwStart;
    watch.pDialog->EndDialog(IDCANCEL);
}

INT_PTR RunWatched(DialogWatch& watch)
{
    g_pWatch = &watch;
    // Without a window SetTimer ignores the id passed in and returns a new one, which KillTimer
    // needs. The timer is stopped before g_pWatch is cleared because OnWatchTick uses the pointer
    // unchecked.
    UINT_PTR nTimer = SetTimer(NULL, 0, WATCH_PERIOD_MS, OnWatchTick);
    INT_PTR nResult = watch.pDialog->DoModal();
    KillTimer(NULL, nTimer);
    g_pWatch = nullptr;
    return nResult;
}

// Until the update run has finished: the next tick would pause and show the result.
bool UpdateRunFinished(DialogWatch& watch)
{
    // The cast holds only because this check is paired with a CUpdateDlg in the watch.
    CUpdateDlg& dlg = static_cast<CUpdateDlg&>(*watch.pDialog);
    std::wstring status = ItemText(dlg.m_hWnd, IDC_STATUS);
    // Only a change is recorded, so a text seen on many ticks in a row appears once. The test for
    // empty comes first because back() needs an element.
    if (watch.statuses.empty() || watch.statuses.back() != status)
        watch.statuses.push_back(status);
    if (dlg.m_nPhase != CUpdateDlg::PHASE_UPDATED)
        return false;
    // The bar is read now because its window goes with the dialog. PBM_GETRANGE with FALSE returns
    // the upper limit.
    watch.nPos = (int)SendDlgItemMessageW(dlg.m_hWnd, IDC_PROGRESS, PBM_GETPOS, 0, 0);
    watch.nMax = (int)SendDlgItemMessageW(dlg.m_hWnd, IDC_PROGRESS, PBM_GETRANGE, FALSE, 0);
    return true;
}

// The registry value has no leading backslash but the card path expected from it does: "Storage
// Card" becomes "\Storage Card". Without a value the card is looked for in "\SDMMC".
struct PhaseCase {
    const char* name;
    const wchar_t* pszFolderValue;      // the registry's card folder; nullptr: none
    const wchar_t* pszCard;
    bool bWrongMagic;
    BOOL bExpectedOk;
    const wchar_t* pszFinalStatus;
};

// Lets googletest print the case's name instead of the bytes of the struct. It is found through
// the type's namespace, so it has to stay beside PhaseCase.
void PrintTo(const PhaseCase& row, std::ostream* os) { *os << row.name; }

class PhaseTest : public DeviceRootTest, public testing::WithParamInterface<PhaseCase> {
protected:
    void SetUp() override
    {
        DeviceRootTest::SetUp();
        if (!GetParam().pszFolderValue)
            return;
        HKEY hKey = NULL;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, SD_MEMORY_KEY, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &hKey, nullptr), ERROR_SUCCESS);
        const wchar_t* pszValue = GetParam().pszFolderValue;
        // The size is in bytes and includes the terminator: "Storage Card" takes (12 + 1) * 2 =
        // 26.
        RegSetValueExW(hKey, L"Folder", 0, REG_SZ, (const BYTE*)pszValue,
                       (DWORD)((lstrlenW(pszValue) + 1) * sizeof(wchar_t)));
        RegCloseKey(hKey);
    }

    void TearDown() override
    {
        // Runs for every case, also where no key was made, and the result is ignored then. A key
        // left behind would spoil the cases that expect the default card.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, SD_MEMORY_KEY);
        DeviceRootTest::TearDown();
    }
};

// Card and package are there from the start: the first tick finds the card, the second the
// package, the third runs the update.
TEST_P(PhaseTest, TicksFindTheCardThenThePackageThenRunTheUpdate)
{
    const PhaseCase& row = GetParam();
    const std::string big = Noise(3 * BLOCK_SIZE + 5);
    WriteFileBytes(L"\\ResidentFlash2\\APP\\old.txt", "old");
    std::string image = BuildImage({FolderEntry(L"APP\\"), FileEntry(L"APP\\big.bin", big)});
    // One wrong byte at the start is enough for a refusal before anything is touched: the status
    // never reaches the updating text and old.txt survives.
    if (row.bWrongMagic)
        image[0] = 'x';
    WriteFileBytes(std::wstring(row.pszCard) + L"\\QAVApp.msk", image);

    CUpdateDlg dlg;
    DialogWatch watch(&dlg, UpdateRunFinished);
    EXPECT_EQ(RunWatched(watch), IDCANCEL);

    // The time limit ends the dialog with IDCANCEL as well, so the phase and not the result of
    // DoModal shows that the run finished.
    ASSERT_EQ(dlg.m_nPhase, CUpdateDlg::PHASE_UPDATED) << "still running after " << watch.dwEnded << " ms";
    // Three ticks of 500 ms make 1500 ms; 100 ms are allowed for timer inaccuracy, so at least
    // 1400 must have passed.
    EXPECT_GE(watch.dwEnded, 3 * 500u - 100u);
    EXPECT_EQ(dlg.m_strSdFolder, row.pszCard);
    ASSERT_GE(watch.statuses.size(), 2u);
    EXPECT_EQ(watch.statuses[0], STATUS_FINDING_CARD);
    EXPECT_EQ(watch.statuses[1], STATUS_FINDING_PACKAGE);
    EXPECT_EQ(watch.statuses.back(), row.pszFinalStatus);
    EXPECT_EQ(dlg.m_bUpdateOk, row.bExpectedOk);
    if (row.bExpectedOk) {
        EXPECT_EQ(ReadFileBytes(L"\\ResidentFlash2\\APP\\big.bin"), big);
        EXPECT_FALSE(Exists(L"\\ResidentFlash2\\APP\\old.txt"));
        // Position and limit are equal, so the bar is full at the end of the run.
        EXPECT_EQ(watch.nMax, 3);
        EXPECT_EQ(watch.nPos, 3);
    } else {
        EXPECT_EQ(ReadFileBytes(L"\\ResidentFlash2\\APP\\old.txt"), "old");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PhaseTest, testing::Values(
    PhaseCase{"DefaultCard", nullptr, L"\\SDMMC", false, TRUE, STATUS_UPDATING},
    PhaseCase{"CardFromRegistry", L"Storage Card", L"\\Storage Card", false, TRUE, STATUS_UPDATING},
    PhaseCase{"WrongMagic", nullptr, L"\\SDMMC", true, FALSE, STATUS_FINDING_PACKAGE}),
    [](const testing::TestParamInfo<PhaseCase>& info) { return std::string(info.param.name); });

bool ResultShown(DialogWatch& watch)
{
    HWND hDialog = watch.pDialog->m_hWnd;
    // Until the window is visible its texts may not be set yet, so the check waits for a later
    // tick.
    if (!IsWindowVisible(hDialog))
        return false;
    wchar_t szCaption[128] = {};
    GetWindowTextW(hDialog, szCaption, 128);
    watch.caption = szCaption;
    watch.message = ItemText(hDialog, IDC_MESSAGE);
    watch.button = ItemText(hDialog, IDOK);
    // The click is sent and not posted, so the button's handler runs before this returns; the
    // texts have to be read before it.
    SendDlgItemMessageW(hDialog, IDOK, BM_CLICK, 0, 0);
    return false;                       // the button ends it
}

struct ResultCase {
    const char* name;
    BOOL bUpdateOk;
    const wchar_t* pszMessage;
    const wchar_t* pszButton;
};

void PrintTo(const ResultCase& row, std::ostream* os) { *os << row.name; }

class ResultDialogTest : public DeviceRootTest, public testing::WithParamInterface<ResultCase> {};

TEST_P(ResultDialogTest, ShowsTheOutcomeAndEndsWithItsButton)
{
    // This dialog is never shown. It only carries m_bUpdateOk to the result dialog, which gets a
    // pointer to it and so must not outlive it.
    CUpdateDlg updateDlg;
    updateDlg.m_bUpdateOk = GetParam().bUpdateOk;
    CInformationDlg dlg(&updateDlg);
    DialogWatch watch(&dlg, ResultShown);

    // The watch would end the dialog with IDCANCEL, so IDOK shows that the button did it. The
    // failure's "EXIT" button has the same id.
    EXPECT_EQ(RunWatched(watch), IDOK);

    EXPECT_EQ(watch.dwEnded, 0u) << "the button did not end the dialog";
    EXPECT_EQ(watch.caption, L"Update Application OK");
    EXPECT_EQ(watch.message, GetParam().pszMessage);
    EXPECT_EQ(watch.button, GetParam().pszButton);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ResultDialogTest, testing::Values(
    ResultCase{"Succeeded", TRUE, L"Update Application OK. Please remove the sdcard !", L"OK"},
    ResultCase{"Failed", FALSE, L"Update Application Error. Please Update Again !", L"EXIT"}),
    [](const testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

}  // namespace
