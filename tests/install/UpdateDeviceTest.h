// A temporary device with what an update needs around it: the updater's resources, the result
// dialog answered as soon as it is shown, packages built in code, and the journal read back.
// The restart returns in tests, so an update dialog run modally then waits with nothing left to
// do, and the virtual clock ends its loop: DoModal returns once the restart was requested.
#pragma once

#include <string>
#include <vector>

#include "app/UpdateDlg.h"
#include "msk/PackageWriter.h"
#include "support/DeviceTest.h"

extern const char kPackagePath[];           // \SDMMC\QAVApp.msk
extern const char kAppFolder[];             // \ResidentFlash2\APP
extern const char16_t kAppFolder16[];

class UpdateDeviceTest : public DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A shell extension key to be deleted, a sibling and a machine key that must stay.
    std::string RegistryText() const override;

    static msk::EntrySource Folder(const std::string& path);
    static msk::EntrySource File(const std::string& path, const std::string& data,
                                 uint32_t attributes = FILE_ATTRIBUTE_ARCHIVE);
    // APP\ with two files and APP\config\ with one: three files.
    static std::vector<msk::EntrySource> AppTree();

    // Writes the package of these entries, with the count of its APP files, onto the card.
    void WritePackage(const std::vector<msk::EntrySource>& entries) const;

    // The values of one field of every event of a kind, in journal order.
    std::vector<std::string> JournalTexts(const std::string& event, const std::string& field) const;
    // The event names in journal order, without the status lines.
    std::vector<std::string> JournalActions() const;

    // Whether the file at a device path can be opened for exclusive use (nobody holds it open).
    bool IsClosed(const std::string& devicePath) const;
};

// The update dialog with its counts of the application folder watched: the first
// m_nLingeringCounts counts see one file more than the folder holds, as if a deleted file
// lingered for a moment.
class CCountingUpdateDlg : public CUpdateDlg {
public:
    int CountFiles(LPCWSTR pszFolder) override;

    int m_nAppCounts = 0;
    int m_nLingeringCounts = 0;
};
