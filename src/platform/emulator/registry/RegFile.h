// The registry file: the text format of registry exports.
//
//   Windows Registry Editor Version 5.00        (or REGEDIT4)
//   ; a comment
//   [HKEY_LOCAL_MACHINE\System\StorageManager\Profiles\SDMemory]
//   "Folder"="SDMMC"                             (\" and \\ escape a quote and a backslash)
//   "Count"=dword:0000000a
//   "Blob"=hex:01,02,\                           (a trailing backslash continues the line)
//     03
//   "Path"=hex(2):25,00,00,00                    (any other type by its number)
//   @="default value"
//
// UTF-8 (with or without a byte order mark) or UTF-16LE with a byte order mark. Writing keeps
// the header, the encoding and the line ends that were read, and every key and value in order;
// comments and blank lines are not kept.
#pragma once

#include <string>

#include "platform/emulator/registry/RegistryTree.h"

namespace emu {

enum class RegFileEncoding { Utf8, Utf8WithMark, Utf16 };

struct RegFileFormat {
    RegFileEncoding m_encoding = RegFileEncoding::Utf8;
    bool m_bRegedit4 = false;
    bool m_bCrLf = true;
};

// Reads the file's bytes into an empty tree. False, with the 1-based line and the reason, when
// the text is malformed.
bool ParseRegFile(const std::string& bytes, RegistryTree* pTree, RegFileFormat* pFormat, int* pnLine,
                  std::string* pReason);

std::string FormatRegFile(const RegistryTree& tree, const RegFileFormat& format);

}  // namespace emu
