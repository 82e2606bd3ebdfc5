// msk extract: the device's own extraction, run on the device's operating system as the host has
// it, with the destination folder as its file system and a small dialog of its own holding the
// progress bar.
#include <algorithm>
#include <iostream>
#include <memory>
#include <set>

#include "msk/Commands.h"
#include "msk/Counted.h"
#include "msk/DeviceText.h"
#include "msk/DecodeAhead.h"
#include "msk/ErrorText.h"
#include "msk/ExtractTarget.h"
#include "msk/Failure.h"
#include "msk/NumberOption.h"
#include "msk/PackageCheck.h"
#include "msk/ProgressBar.h"
#include "host/Text.h"
#include "package/EntryPath.h"
#include "platform/HostedDevice.h"

namespace msk {

namespace {

const WCHAR DEVICE_ROOT[] = _T("\\");

const DialogItemTemplate PROGRESS_ITEMS[] = {
    {_T("msctls_progress32"), IDC_PROGRESS_BAR, 4, 4, 200, 10, WS_CHILD | WS_DISABLED, 0, nullptr},
};
const DialogTemplate PROGRESS_DIALOG = {
    0, 0, 0, 208, 18, WS_POPUP | WS_BORDER, 0, nullptr, _T("Tahoma"), 8, PROGRESS_ITEMS, 1,
};

INT_PTR CALLBACK ProgressDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

// The device, the dialog and the message spy, set up for one extraction and taken down on every
// way out.
class ExtractionDevice {
public:
    explicit ExtractionDevice(const std::string& dir)
    {
        std::string error;
        if (!HostedDevice::OpenFolder(dir, &error))
            throw Failure(EXIT_USAGE, dir + ": cannot open: " + error);
        m_hDlg = HostedDevice::CreateToolDialog(&PROGRESS_DIALOG, ProgressDialogProc);
        m_dialog.Attach(m_hDlg);
    }
    ~ExtractionDevice()
    {
        HostedDevice::SetMessageSpy(nullptr);
        m_dialog.Detach();
        HostedDevice::DestroyToolDialog(m_hDlg);
        HostedDevice::Close();
    }

    CDialog& Dialog() { return m_dialog; }

    // The device enables the bar just before it creates the first entry; until then it has only
    // walked the links.
    bool CreationBegan() const
    {
        return IsWindowEnabled(GetDlgItem(m_hDlg, IDC_PROGRESS_BAR)) != FALSE;
    }

    // Mirrors the dialog's bar on the terminal.
    void WatchProgress(ProgressBar& progress)
    {
        HWND hBar = GetDlgItem(m_hDlg, IDC_PROGRESS_BAR);
        HostedDevice::SetMessageSpy([this, hBar, &progress](HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
            if (hWnd != hBar)
                return;
            if (message == PBM_SETRANGE32)
                progress.SetTotal(uint64_t(lParam));
            else if (message == PBM_STEPIT)
                progress.Show(++m_position);
            else if (message == PBM_SETPOS)
                progress.Show(m_position = wParam);
        });
    }

private:
    HWND m_hDlg = nullptr;
    CDialog m_dialog{0};
    uint64_t m_position = 0;        // of the dialog's bar
};

// The package is sound up to the failed entry, so the destination refused it.
std::string DestinationReason(const CPackageReader& reader, DWORD dwError)
{
    std::u16string target = UnitsOf(DEVICE_ROOT) + UnitsOf(reader.m_entry.wszPath);
    if (reader.m_entry.dwFlags & ENTRY_FOLDER)
        return "cannot create the folder: " + WindowsErrorText(dwError);
    DWORD dwAttributes = GetFileAttributesW(DeviceText(target));
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return "a folder of that name is in the way";
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY))
        return "a read-only file of that name is in the way";
    return "cannot create or write the file: " + WindowsErrorText(dwError);
}

// Names the entry the extraction stopped at and why. Before creating anything the device only
// prepares the root and walks the links, so a failure there is the chain's when the links show
// one. Later the checks up to the failed entry tell the package's fault from the destination's.
[[noreturn]] void ExplainFailure(const std::string& path, const CPackageReader& failed, bool bCreating,
                                 DWORD dwError)
{
    PackageFile package(path, nullptr);
    CheckRules rules;
    rules.countAppFiles = false;
    rules.linksOnly = !bCreating;
    // Where the failed entry was read; its lSelf need not say so.
    if (bCreating)
        rules.lLastEntry = LONG(failed.m_dwFirstBlock - ENTRY_RECORD_SIZE);
    CheckPackage(package, rules, [](uint64_t) {});
    if (!bCreating)
        throw Failure(EXIT_INVALID, path + ": header: the destination folder cannot be prepared: " +
                                        WindowsErrorText(dwError));
    package.Invalid(package.Where(), DestinationReason(failed, dwError));
}

// What the target does with a file of the package's that it already holds.
enum class Existing { Refuse, Overwrite, Keep };

// Something of the target's where the package puts an entry.
struct Conflict {
    std::string hostPath;           // below the target
    std::string shown;              // the package's path of it, for messages
    NodeKind kind;                  // what the target holds there
    bool folderWanted;              // the package puts a folder there
    bool mount;                     // a folder where another file system is mounted
};

std::string Shown(const std::vector<std::u16string>& names, size_t count)
{
    std::u16string path;
    for (size_t i = 0; i < count; ++i)
        path += (i == 0 ? u"" : u"\\") + names[i];
    for (char16_t& ch : path) {
        if (ch >= 0x7F && ch < 0xA0)
            ch = u'?';
    }
    return host::Utf8(path);
}

// The entry's folders, then its file, as the device creates them: the first name the target
// holds as the other kind, or the file it holds already.
void FindEntryConflict(ExtractTarget& target, const PackageFile& package, std::vector<Conflict>& conflicts,
                       std::set<std::string>& seen)
{
    std::u16string path = package.EntryPath();
    std::vector<std::u16string> names = PathNames(path);
    bool folder = (package.Reader().m_entry.dwFlags & ENTRY_FOLDER) || path.empty() || path.back() == u'\\';
    size_t folders = folder ? names.size() : names.size() - 1;
    std::string hostPath;
    for (size_t count = 1; count <= names.size(); ++count) {
        std::vector<std::u16string> prefix(names.begin(), names.begin() + count);
        bool mount = false;
        NodeKind kind = target.Find(prefix, hostPath, &mount);
        if (kind == NodeKind::Missing)
            return;
        bool folderWanted = count <= folders;
        if (kind == NodeKind::Folder && folderWanted && !mount)
            continue;
        if (seen.insert(hostPath).second)
            conflicts.push_back(Conflict{hostPath, Shown(names, count), kind, folderWanted, mount});
        return;
    }
}

// What the device will meet: where its first entry lies and what is in the way of the entries.
struct Survey {
    LONG lFirstEntry = LINK_END;
    std::vector<Conflict> conflicts;
};

// Every entry the device would create, checked against the target before anything is written.
// A package the device would not install as its listing shows is refused here, with the words of
// msk test, whatever the target's own depth: the paths count from the device's root.
// Each entry is looked up in the target as the walk passes it; what was found counts only once
// the whole package has passed.
Survey SurveyEntries(const std::string& path, ExtractTarget& target)
{
    PackageFile package(path, nullptr);
    Survey survey;
    survey.lFirstEntry = package.Reader().m_links.lNext;
    std::set<std::string> seen;
    CheckRules rules;
    rules.countAppFiles = false;
    rules.verifyBlocks = false;
    rules.entryChecked = [&](const PackageFile& entry) { FindEntryConflict(target, entry, survey.conflicts, seen); };
    try {
        CheckPackage(package, rules, [](uint64_t) {});
    } catch (const PackageFault& fault) {
        throw Failure(fault.Status(), std::string(fault.what()) + "; nothing written");
    }
    return survey;
}

// The device's flash has no other file system below its root: neither writing into one mounted
// inside the target nor moving files across to it is what the device would do.
std::string Described(const Conflict& conflict)
{
    if (conflict.mount)
        return conflict.shown + " is where another file system is mounted, and msk extract writes into no "
                                "other file system below the folder";
    if (conflict.kind == NodeKind::Folder)
        return conflict.shown + " is a folder where the package puts a file";
    if (conflict.folderWanted)
        return conflict.shown + " is a file where the package puts a folder";
    return conflict.shown + " already exists";
}

[[noreturn]] void RefuseConflict(const ExtractTarget& target, const Conflict& conflict, size_t others,
                                 const std::string& remedy)
{
    std::string more = others > 0 ? " (and " + Counted(others, "other", "others") + " in the way)" : "";
    throw Failure(EXIT_INVALID, target.Dir() + ": " + Described(conflict) + more + "; nothing written" + remedy);
}

// Refuses what the chosen way cannot settle, or removes what --overwrite replaces. A folder is
// never replaced by a file: neither option removes a tree.
void Settle(ExtractTarget& target, const std::vector<Conflict>& conflicts, Existing existing)
{
    for (const Conflict& conflict : conflicts) {
        if (conflict.kind == NodeKind::Folder || conflict.mount)
            RefuseConflict(target, conflict, 0, "");
        if (existing == Existing::Keep && conflict.folderWanted)
            RefuseConflict(target, conflict, 0, ": --overwrite replaces it");
    }
    if (!conflicts.empty() && existing == Existing::Refuse)
        RefuseConflict(target, conflicts.front(), conflicts.size() - 1,
                       ": --overwrite replaces what exists, --keep keeps it");
    if (existing != Existing::Overwrite)
        return;
    for (const Conflict& conflict : conflicts)
        target.RemoveFile(conflict.hostPath);
}

Existing ExistingOption(const Arguments& arguments)
{
    if (arguments.Has("overwrite") && arguments.Has("keep"))
        throw Failure(EXIT_USAGE, "extract: --overwrite and --keep exclude each other");
    if (arguments.Has("overwrite"))
        return Existing::Overwrite;
    return arguments.Has("keep") ? Existing::Keep : Existing::Refuse;
}

// The file the failed entry was writing, which the target holds now: nothing of its name was
// there before, what was in the way being refused or removed.
std::string IncompleteNote(ExtractTarget& target, const PackageFile& package)
{
    const PackageEntry& entry = package.Reader().m_entry;
    if ((entry.dwFlags & ENTRY_FOLDER) || !IsSafeEntryPath(entry.wszPath))
        return "";
    target.Refresh();
    std::string hostPath;
    if (target.Find(PathNames(package.EntryPath()), hostPath) != NodeKind::File)
        return "";
    return "; " + target.Dir() + "/" + hostPath + " is left incomplete";
}

// The record of the entry a failed extraction stopped at; before creating anything it stops at
// the first.
LONG StoppedAt(const Survey& survey, const CPackageReader& reader, bool bCreating)
{
    if (bCreating)
        return LONG(reader.m_dwFirstBlock - ENTRY_RECORD_SIZE);
    return survey.lFirstEntry;
}

// With -v, the entries the extraction wrote whole: those before the one it stopped at, lStopped
// (LINK_END: all of them), read from the package again, which the survey found sound that far.
void PrintExtracted(const std::string& path, LONG lStopped)
{
    PackageFile package(path, nullptr);
    while (package.NextEntry() && package.Offset() != lStopped)
        std::cout << package.ShownPath() << "\n";
}

// Runs the device's extraction into dir, with the blocks of files decoded ahead on nJobs
// threads when there are two or more; throws msk::Failure naming the entry it stopped at and,
// when written is the same folder, the file it left incomplete.
void ExtractInto(const std::string& dir, const std::string& path, const Survey& survey, int nJobs,
                 ExtractTarget* pWritten, const Arguments& arguments)
{
    ExtractionDevice device(dir);
    PackageFile package(path, &device.Dialog());
    ProgressBar progress("extracting", 0, arguments);
    device.WatchProgress(progress);
    auto ahead = nJobs > 1 ? std::make_unique<DecodeAhead>(package.HostFd(), nJobs) : nullptr;
    int nResult = package.Reader().ExtractAll(DEVICE_ROOT);
    DWORD dwError = GetLastError();
    ahead.reset();
    progress.Clear();
    if (arguments.Verbose())
        PrintExtracted(package.Path(), nResult ? LINK_END : StoppedAt(survey, package.Reader(), device.CreationBegan()));
    if (nResult)
        return;
    std::string note = pWritten && device.CreationBegan() ? IncompleteNote(*pWritten, package) : "";
    try {
        ExplainFailure(package.Path(), package.Reader(), device.CreationBegan(), dwError);
    } catch (const Failure& failure) {
        throw Failure(failure.Status(), failure.what() + note);
    }
}

}  // namespace

int RunExtract(const Arguments& arguments)
{
    Existing existing = ExistingOption(arguments);
    int nJobs = NumberOption(arguments, "extract", "jobs", DefaultDecoders(), 1, 1024);
    ExtractTarget target(arguments.Get("directory", "."));
    SideFolder::RemoveLeft(target);
    Survey survey = SurveyEntries(arguments.operand, target);
    Settle(target, survey.conflicts, existing);
    if (existing != Existing::Keep) {
        ExtractInto(target.Dir(), arguments.operand, survey, nJobs, &target, arguments);
        return 0;
    }
    // The device's extraction replaces what exists; here it writes into a fresh folder, and what
    // the target lacks moves in once the whole package is there.
    SideFolder side(target);
    try {
        ExtractInto(side.Path(), arguments.operand, survey, nJobs, nullptr, arguments);
    } catch (const Failure& failure) {
        throw Failure(failure.Status(), std::string(failure.what()) + "; nothing was moved into " + target.Dir());
    }
    target.MoveMissingFrom(side.Path());
    return 0;
}

}  // namespace msk
