// The resources compiled into the Windows program hold every field of src/res's tables: the
// dialog templates as Windows' dialog manager reads them, the icon group's images and the
// version block.
#include <string>
#include <vector>

#include "Win32TestSupport.h"
#include "res/UpdaterResources.h"
#include "res/resource.h"

namespace {

// Reads a resource's bytes in order, the way the loader lays them out.
class ResourceBytes {
public:
    // Borrows the bytes, which stay valid while the module is loaded. A null pointer with length 0
    // is allowed: reads then give 0 and mark the overrun.
    ResourceBytes(const BYTE* pData, DWORD cbData) : m_pData(pData), m_cbData(cbData) {}

    WORD Word() { return (WORD)(Byte() | Byte() << 8); }
    DWORD Dword() { return Word() | (DWORD)Word() << 16; }
    short Short() { return (short)Word(); }
    // Past the end it returns 0 and sets a flag that stays set. Callers can read a whole structure
    // and ask Overrun once at the end.
    BYTE Byte() { return m_nAt < m_cbData ? m_pData[m_nAt++] : (m_bOverrun = true, 0); }
    // A zero-terminated string, or an ordinal (0xFFFF, then the number) written as "#n".
    std::wstring NameOrOrdinal()
    {
        WORD w = Word();
        if (w == 0xFFFF)
            return L"#" + std::to_wstring(Word());
        std::wstring text;
        // The zero word that ends the string is consumed too, so the next read starts at the next
        // field. The overrun test ends the loop when the data stops inside a string.
        for (; w != 0 && !m_bOverrun; w = Word())
            text += (wchar_t)w;
        return text;
    }
    // Rounds up to a multiple of 4 counted from the start of the resource: 5 becomes 8, while 8
    // stays 8.
    void AlignToDword() { m_nAt = (m_nAt + 3) & ~3u; }
    bool Overrun() const { return m_bOverrun; }

private:
    const BYTE* m_pData;
    DWORD m_cbData;
    DWORD m_nAt = 0;
    bool m_bOverrun = false;
};

// The predefined control classes are stored as ordinals.
std::wstring ClassName(const std::wstring& stored)
{
    // Ordinals 128 and 130 (0x80 and 0x82) stand for the button and static classes. Other names
    // are put in upper case, because Windows compares class names without regard to case.
    if (stored == L"#128")
        return L"BUTTON";
    if (stored == L"#130")
        return L"STATIC";
    std::wstring upper = stored;
    CharUpperW(&upper[0]);
    return upper;
}

// Sends the table's class through ClassName as well, so both sides of the comparison are
// normalised alike. Null becomes an empty name.
std::wstring Upper(LPCWSTR psz)
{
    return ClassName(psz ? psz : L"");
}

// A null text in the tables equals the empty string stored in the resource.
std::wstring Text(LPCWSTR psz)
{
    return psz ? psz : L"";
}

class ResourceTest : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t szPath[MAX_PATH] = {};
        GetModuleFileNameW(NULL, szPath, MAX_PATH);
        std::wstring path = szPath;
        // Keeps the folder with its backslash and swaps the file name, so the program must lie
        // beside the test: X:\out\tests.exe leads to X:\out\msk-updater.exe.
        path = path.substr(0, path.rfind(L'\\') + 1) + L"msk-updater.exe";
        // Maps the program for its resources alone; none of its code runs.
        m_hProgram = LoadLibraryExW(path.c_str(), NULL,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(m_hProgram, nullptr) << "cannot load the program's resources";
    }

    // Also runs when SetUp's assertion failed, hence the check for null.
    void TearDown() override
    {
        if (m_hProgram)
            FreeLibrary(m_hProgram);
    }

    // A missing resource records a failure and gives an empty reader, so the caller's checks fail
    // one by one instead of reading through null.
    ResourceBytes Resource(LPCWSTR pszType, int nId) const
    {
        HRSRC hInfo = FindResourceW(m_hProgram, MAKEINTRESOURCEW(nId), pszType);
        EXPECT_NE(hInfo, nullptr) << "resource " << nId << " is missing";
        if (!hInfo)
            return ResourceBytes(nullptr, 0);
        return ResourceBytes((const BYTE*)LockResource(LoadResource(m_hProgram, hInfo)),
                             SizeofResource(m_hProgram, hInfo));
    }

    HMODULE m_hProgram = NULL;
};

// Reads one control in the order the extended template stores it. The reader comes by reference:
// its position moves on, and the next call continues behind this control. Adding, dropping or
// swapping a read shifts the fields that follow.
void ExpectItem(ResourceBytes& bytes, const DialogItemTemplate& item)
{
    SCOPED_TRACE(testing::Message() << "control " << item.nId);
    // The strings before it have any length, so each control starts at the next multiple of 4.
    bytes.AlignToDword();
    EXPECT_EQ(bytes.Dword(), 0u);                        // help id
    EXPECT_EQ(bytes.Dword(), item.dwExStyle);
    EXPECT_EQ(bytes.Dword(), item.dwStyle);
    EXPECT_EQ(bytes.Short(), item.x);
    EXPECT_EQ(bytes.Short(), item.y);
    EXPECT_EQ(bytes.Short(), item.cx);
    EXPECT_EQ(bytes.Short(), item.cy);
    // In the extended template a control's id takes four bytes, not two.
    EXPECT_EQ((int)bytes.Dword(), item.nId);
    EXPECT_EQ(ClassName(bytes.NameOrOrdinal()), Upper(item.pszClass));
    EXPECT_EQ(bytes.NameOrOrdinal(), Text(item.pszText));
    EXPECT_EQ(bytes.Word(), 0u);                         // no creation data
}

TEST_F(ResourceTest, DialogTemplatesHoldEveryFieldOfTheTables)
{
    const ResourceTable& table = g_updaterResources;
    // A dialog added to the tables needs this count raised.
    ASSERT_EQ(table.nDialogs, 2);
    for (int i = 0; i < table.nDialogs; ++i) {
        const DialogTemplate& dialog = *table.ppDialogs[i];
        SCOPED_TRACE(testing::Message() << "dialog " << dialog.nId);
        ResourceBytes bytes = Resource(RT_DIALOG, dialog.nId);
        EXPECT_EQ(bytes.Word(), 1u);                     // extended template
        // This signature tells the extended template from the older one, which begins with its
        // style.
        EXPECT_EQ(bytes.Word(), 0xFFFFu);
        EXPECT_EQ(bytes.Dword(), 0u);                    // help id
        EXPECT_EQ(bytes.Dword(), dialog.dwExStyle);
        EXPECT_EQ(bytes.Dword(), dialog.dwStyle);
        EXPECT_EQ((int)bytes.Word(), dialog.nItems);
        EXPECT_EQ(bytes.Short(), dialog.x);
        EXPECT_EQ(bytes.Short(), dialog.y);
        EXPECT_EQ(bytes.Short(), dialog.cx);
        EXPECT_EQ(bytes.Short(), dialog.cy);
        // An empty name is a single zero word, and the read consumes it.
        EXPECT_EQ(bytes.NameOrOrdinal(), L"");          // no menu
        EXPECT_EQ(bytes.NameOrOrdinal(), L"");          // the dialog class
        EXPECT_EQ(bytes.NameOrOrdinal(), Text(dialog.pszCaption));
        // The font fields are present only with this style. Without it the reads below would take
        // control data for a font, so the test stops here.
        ASSERT_TRUE(dialog.dwStyle & DS_SETFONT);
        EXPECT_EQ((int)bytes.Word(), dialog.nPointSize);
        bytes.Word();                                    // weight, italic and character set:
        bytes.Word();                                    // the tables leave them to the compiler
        EXPECT_EQ(bytes.NameOrOrdinal(), Text(dialog.pszFont));
        for (int j = 0; j < dialog.nItems; ++j)
            ExpectItem(bytes, dialog.pItems[j]);
        // Reads beyond the end give 0 and could match an expected 0, so a template cut short may
        // show up here alone.
        EXPECT_FALSE(bytes.Overrun());
    }
}

TEST_F(ResourceTest, IconGroupHoldsEveryImageOfTheTable)
{
    const IconGroup& group = *g_updaterResources.ppIcons[0];
    ResourceBytes bytes = Resource(RT_GROUP_ICON, group.nId);
    EXPECT_EQ(bytes.Word(), 0u);
    // Type 1 marks icons; cursors have 2.
    EXPECT_EQ(bytes.Word(), 1u);
    // The count drives the loop, so a wrong one ends the test before entries are misread.
    ASSERT_EQ((int)bytes.Word(), group.nImages);
    for (int i = 0; i < group.nImages; ++i) {
        SCOPED_TRACE(testing::Message() << "image " << i);
        // Width, then height: the table has one size for both, as its images are square.
        EXPECT_EQ(bytes.Byte(), group.pImages[i].nSize);
        EXPECT_EQ(bytes.Byte(), group.pImages[i].nSize);
        bytes.Word();                                    // colour count, reserved
        EXPECT_EQ(bytes.Word(), 1u);                     // planes
        EXPECT_EQ(bytes.Word(), group.pImages[i].nBitsPerPixel);
        DWORD cbImage = bytes.Dword();
        // An entry in the resource ends with the two-byte id of its RT_ICON image, where an .ico
        // file has a file offset.
        WORD nImageId = bytes.Word();
        HRSRC hImage = FindResourceW(m_hProgram, MAKEINTRESOURCEW(nImageId), RT_ICON);
        ASSERT_NE(hImage, nullptr);
        EXPECT_EQ(SizeofResource(m_hProgram, hImage), cbImage);
        // 0x00030000 is the icon format version Windows expects. With zero sizes and no flags the
        // image keeps its own size.
        HICON hIcon = CreateIconFromResourceEx((PBYTE)LockResource(LoadResource(m_hProgram, hImage)),
                                               cbImage, TRUE, 0x00030000, 0, 0, 0);
        EXPECT_NE(hIcon, nullptr) << "the image does not make an icon";
        DestroyIcon(hIcon);
    }
    EXPECT_FALSE(bytes.Overrun());
}

std::wstring VersionText(const VS_FIXEDFILEINFO& info, bool bProduct)
{
    DWORD dwHigh = bProduct ? info.dwProductVersionMS : info.dwFileVersionMS;
    DWORD dwLow = bProduct ? info.dwProductVersionLS : info.dwFileVersionLS;
    return std::to_wstring(HIWORD(dwHigh)) + L"." + std::to_wstring(LOWORD(dwHigh)) + L"." +
           std::to_wstring(HIWORD(dwLow)) + L"." + std::to_wstring(LOWORD(dwLow));
}

TEST_F(ResourceTest, VersionBlockHoldsTheTablesTexts)
{
    const VersionBlock& version = *g_updaterResources.pVersion;
    HRSRC hInfo = FindResourceW(m_hProgram, MAKEINTRESOURCEW(1), RT_VERSION);
    ASSERT_NE(hInfo, nullptr);
    // The version calls may write into the block: they are given a copy.
    const BYTE* pBlock = (const BYTE*)LockResource(LoadResource(m_hProgram, hInfo));
    std::vector<BYTE> copy(pBlock, pBlock + SizeofResource(m_hProgram, hInfo));

    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT cbFixed = 0;
    // The pointer returned lies inside the copy, which must live as long as it is used.
    ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\", (LPVOID*)&pFixed, &cbFixed));
    EXPECT_EQ(VersionText(*pFixed, false), version.pszFileVersion);
    EXPECT_EQ(VersionText(*pFixed, true), version.pszProductVersion);

    const struct {
        LPCWSTR pszName;
        LPCWSTR pszExpected;
    } aValues[] = {
        {L"FileVersion", version.pszFileVersion},
        {L"ProductVersion", version.pszProductVersion},
        {L"ProductName", version.pszProductName},
        {L"FileDescription", version.pszFileDescription},
        {L"CompanyName", version.pszCompanyName},
        {L"LegalCopyright", version.pszLegalCopyright},
    };
    for (const auto& value : aValues) {
        // 0409 is US English and 04b0 the Unicode code page. Texts stored under another language
        // are not found by this query.
        std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + value.pszName;
        LPWSTR pszFound = nullptr;
        UINT nFound = 0;
        // Stops at a missing text, since pszFound would still be null in the comparison below.
        ASSERT_TRUE(VerQueryValueW(copy.data(), query.c_str(), (LPVOID*)&pszFound, &nFound))
            << value.pszName;
        EXPECT_EQ(std::wstring(pszFound), value.pszExpected) << value.pszName;
    }
}

TEST_F(ResourceTest, ProgramIconLoads)
{
    EXPECT_NE(LoadIconW(m_hProgram, MAKEINTRESOURCEW(IDR_MAINFRAME)), nullptr);
}

}  // namespace
