// The update package format: a 4-byte magic, the header record at offset 4, then a chain of
// entry records placed by their links; a file entry's zlib blocks follow its record.
// Every integer is little-endian on disk; records are read and written field by field, never
// by copying these structures.
#pragma once

#include "platform/winapi.h"

const BYTE PACKAGE_MAGIC[4] = {0x2E, 0x6D, 0x73, 0x6B};   // ".msk"
const LONG HEADER_OFFSET = 4;
const LONG LINK_END = -2;         // lNext of the last record
const LONG LINK_START = -3;       // lPrev of the header
const DWORD BLOCK_SIZE = 9216;    // decoded bytes of every block of a file but its last
const DWORD MAX_STORED_LENGTH = 13824;
const DWORD ENTRY_FOLDER = 1;     // bit of dwFlags

// Sizes on disk.
const DWORD LINKS_SIZE = 12;
const DWORD HEADER_BODY_SIZE = 144;
const DWORD HEADER_END = 160;     // HEADER_OFFSET + LINKS_SIZE + HEADER_BODY_SIZE
const DWORD ENTRY_BODY_SIZE = 296;
const DWORD ENTRY_RECORD_SIZE = 308;
const DWORD BLOCK_HEADER_SIZE = 8;
const DWORD PATH_UNITS = 128;     // wszPath, zero terminator included
const DWORD BLOCK_FAILED = 0xFFFFFFFF;

struct RecordLinks {
    LONG lPrev;
    LONG lSelf;
    LONG lNext;
};

struct PackageHeader {
    DWORD dwFileCount;
    BYTE dwReserved1[4];
    BYTE abReserved2[8];
    BYTE abReserved3[128];
};

struct PackageEntry {
    WCHAR wszPath[PATH_UNITS];
    DWORD dwAttributes;
    FILETIME ftCreation;      // in memory order; stored high word first
    FILETIME ftLastAccess;
    FILETIME ftLastWrite;
    DWORD dwSize;
    BYTE dwReserved[4];
    DWORD dwFlags;
};

struct BlockHeader {
    DWORD dwStoredLength;
    DWORD dwCheck;            // low 16 bits: Checksum16 of the decoded bytes
};

inline DWORD LoadLE32(const BYTE* p)
{
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

inline void StoreLE32(BYTE* p, DWORD dw)
{
    p[0] = (BYTE)dw;
    p[1] = (BYTE)(dw >> 8);
    p[2] = (BYTE)(dw >> 16);
    p[3] = (BYTE)(dw >> 24);
}
