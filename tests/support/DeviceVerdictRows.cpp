#include "support/DeviceVerdictRows.h"

#include <filesystem>
#include <fstream>
#include <regex>

#include "msk/RecordEncoding.h"
#include "support/PackageImage.h"

namespace fs = std::filesystem;

namespace {

const size_t APP_FOLDER = 160;          // APP\, a record with no blocks
const size_t APP_A = 468;               // the record right behind it
const size_t PATH_AT = LINKS_SIZE;
const size_t FIELDS_AT = LINKS_SIZE + 2 * PATH_UNITS;   // dwAttributes, the times, dwSize, ...
const size_t FLAGS_AT = ENTRY_RECORD_SIZE - 4;

void StoreUnits(std::string& image, size_t offset, const std::u16string& units)
{
    for (size_t i = 0; i < units.size(); ++i) {
        image[offset + 2 * i] = char(units[i] & 0xFF);
        image[offset + 2 * i + 1] = char(units[i] >> 8);
    }
}

// APP\b renamed.
std::function<void(std::string&)> RenameB(const std::u16string& path)
{
    return [path](std::string& image) { StorePath(image, RecordOf(image, u"APP\\b"), path); };
}

// A folder entry APP\e\ whose record starts 100 bytes into APP\'s, between it and APP\a in the
// chain. Its path ends inside APP\'s path, so the bytes they share behind its terminator keep
// APP\'s fields; its own fields lie in APP\a's path behind that path's terminator.
void RecordInsideAnother(std::string& image)
{
    const size_t inner = APP_FOLDER + 100;
    Store32(image, APP_FOLDER + msk::LINK_NEXT_POSITION, uint32_t(inner));
    Store32(image, inner, uint32_t(APP_FOLDER));
    Store32(image, inner + 4, uint32_t(inner));
    Store32(image, inner + msk::LINK_NEXT_POSITION, uint32_t(APP_A));
    StoreUnits(image, inner + PATH_AT, std::u16string(u"APP\\e\\") + u'\0');
    std::string fields = image.substr(APP_FOLDER + FIELDS_AT, ENTRY_RECORD_SIZE - FIELDS_AT);
    image.replace(inner + FIELDS_AT, fields.size(), fields);
    Store32(image, inner + FLAGS_AT, ENTRY_FOLDER);
    Store32(image, APP_A, uint32_t(inner));
}

// A JSON string's text; msk escapes only the quote, the backslash and control characters.
std::string Unescaped(const std::string& json)
{
    std::string text;
    for (size_t i = 0; i < json.size(); ++i) {
        if (json[i] != '\\' || i + 1 == json.size()) {
            text += json[i];
        } else if (json[i + 1] == 'u' && i + 5 < json.size()) {
            text += char(std::stoi(json.substr(i + 2, 4), nullptr, 16));
            i += 5;
        } else {
            text += json[++i];
        }
    }
    return text;
}

}  // namespace

void PrintTo(const DeviceVerdictRow& row, std::ostream* os)
{
    *os << row.name;
}

void WriteSmallTree(const std::string& folder)
{
    fs::create_directories(folder + "/APP/config");
    std::ofstream(folder + "/APP/a", std::ios::binary) << "one\n";
    std::ofstream(folder + "/APP/b", std::ios::binary) << "two\n";
    std::ofstream(folder + "/APP/config/s.ini", std::ios::binary) << "k=1\n";
}

size_t RecordOf(const std::string& image, const std::u16string& path)
{
    for (size_t record : ChainRecords(image)) {
        std::u16string units;
        for (size_t i = 0; i < PATH_UNITS; ++i) {
            char16_t ch = char16_t(uint8_t(image[record + PATH_AT + 2 * i]) |
                                   uint8_t(image[record + PATH_AT + 2 * i + 1]) << 8);
            if (ch == 0)
                break;
            units += ch;
        }
        if (units == path)
            return record;
    }
    return 0;
}

void StorePath(std::string& image, size_t record, const std::u16string& path)
{
    std::u16string units = path;
    units.resize(PATH_UNITS, u'\0');
    StoreUnits(image, record + PATH_AT, units);
}

const std::vector<DeviceVerdictRow>& DeviceVerdictRows()
{
    using D = DeviceOutcome;
    static const std::vector<DeviceVerdictRow> rows = {
        {"Intact", [](std::string&) {}, "", D::InstallsAsListed},
        {"PathOf111Units", RenameB(u"APP\\" + std::u16string(107, u'b')), "", D::InstallsAsListed},
        // One file is written over the other, and the count finds one file too few.
        {"CaseOnlyDuplicate", RenameB(u"APP\\A"),
         "entry 3 \"APP\\A\" at offset 799: \"APP\\A\" differs only in case from \"APP\\a\", made for "
         "entry 2 \"APP\\a\" at offset 468, which the device cannot tell apart",
         D::Fails},
        {"Star", RenameB(u"APP\\b*"),
         "entry 3 \"APP\\b*\" at offset 799: \"b*\": name holds '*', which Windows forbids", D::Fails},
        {"QuestionMark", RenameB(u"APP\\b?"),
         "entry 3 \"APP\\b?\" at offset 799: \"b?\": name holds '?', which Windows forbids", D::Fails},
        {"Less", RenameB(u"APP\\<b"),
         "entry 3 \"APP\\<b\" at offset 799: \"<b\": name holds '<', which Windows forbids", D::Fails},
        {"Greater", RenameB(u"APP\\b>"),
         "entry 3 \"APP\\b>\" at offset 799: \"b>\": name holds '>', which Windows forbids", D::Fails},
        {"Quote", RenameB(u"APP\\\"b\""),
         "entry 3 \"APP\\\"b\"\" at offset 799: \"\"b\"\": name holds '\"', which Windows forbids", D::Fails},
        {"Bar", RenameB(u"APP\\b|"),
         "entry 3 \"APP\\b|\" at offset 799: \"b|\": name holds '|', which Windows forbids", D::Fails},
        // The file APP\config comes first; the folder entry APP\config\ then cannot make its folder.
        {"FileAndFolderOfOneName", RenameB(u"APP\\config"),
         "entry 4 \"APP\\config\\\" at offset 1130: \"APP\\config\\\": a file of that name is made for "
         "entry 3 \"APP\\config\" at offset 799: the device cannot make both",
         D::Fails},
        {"LoneSurrogate", RenameB(u"APP\\b\xD800"),
         "at offset 799: \"b\xEF\xBF\xBD\": name holds the lone surrogate 0xD800, which is no character", D::Fails},
        // The device drops the dot or the space: APP\b is made, not what the listing names.
        {"TrailingDot", RenameB(u"APP\\b."),
         "entry 3 \"APP\\b.\" at offset 799: \"b.\": name ends in a space or a dot, which Windows drops",
         D::InstallsOtherwise},
        {"TrailingSpace", RenameB(u"APP\\b "),
         "entry 3 \"APP\\b \" at offset 799: \"b \": name ends in a space or a dot, which Windows drops",
         D::InstallsOtherwise},
        // The device opens the device of that name, which takes the writes and keeps nothing:
        // the count finds one file too few.
        {"Con", RenameB(u"APP\\CON"),
         "entry 3 \"APP\\CON\" at offset 799: \"CON\": name stands for the device CON, which Windows opens "
         "instead of a file",
         D::Fails},
        {"Nul", RenameB(u"APP\\NUL"),
         "entry 3 \"APP\\NUL\" at offset 799: \"NUL\": name stands for the device NUL, which Windows opens "
         "instead of a file",
         D::Fails},
        {"Com1", RenameB(u"APP\\COM1"),
         "entry 3 \"APP\\COM1\" at offset 799: \"COM1\": name stands for the device COM1, which Windows "
         "opens instead of a file",
         D::Fails},
        {"ConWithExtension", RenameB(u"APP\\con.txt"),
         "entry 3 \"APP\\con.txt\" at offset 799: \"con.txt\": name stands for the device CON, which "
         "Windows opens instead of a file",
         D::Fails},
        // The device follows the links wherever they lead; msk test is stricter here, since no
        // package that create makes shares bytes between records.
        {"RecordInsideAnother", RecordInsideAnother,
         "entry 2 \"APP\\e\\\" at offset 260: its record (offsets 260 to 568) overlap entry 1 \"APP\\\" at "
         "offset 160 (offsets 160 to 468)",
         D::InstallsAsListed},
        // Counted from the device's root, \ResidentFlash2\ and the path leave no room for the
        // terminator.
        {"PathOf112Units", RenameB(u"APP\\" + std::u16string(108, u'b')),
         "at offset 799: path of 112 code units exceeds 111", D::Fails},
    };
    return rows;
}

std::set<std::string> ListedTree(const std::string& listJson)
{
    static const std::regex entry("\\{\"path\": \"((?:[^\"\\\\]|\\\\.)*)\", \"folder\": (true|false), \"size\": (\\d+)");
    std::set<std::string> tree;
    for (std::sregex_iterator it(listJson.begin(), listJson.end(), entry), end; it != end; ++it) {
        std::string path = Unescaped((*it)[1]);
        for (size_t at = path.find('\\'); at != std::string::npos && at + 1 < path.size();
             at = path.find('\\', at + 1))
            tree.insert(path.substr(0, at + 1));
        if ((*it)[2] == "true")
            tree.insert(path);
        else
            tree.insert(path + ": " + (*it)[3].str());
    }
    return tree;
}
