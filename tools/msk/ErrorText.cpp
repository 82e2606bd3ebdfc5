#include "msk/ErrorText.h"

namespace msk {

namespace {

struct ErrorWords {
    DWORD dwError;
    const char* text;
};

const ErrorWords ERROR_TEXTS[] = {
    {ERROR_FILE_NOT_FOUND, "the file does not exist"},
    {ERROR_PATH_NOT_FOUND, "a folder of its path is missing"},
    {ERROR_TOO_MANY_OPEN_FILES, "too many files are open"},
    {ERROR_ACCESS_DENIED, "access denied"},
    {ERROR_INVALID_HANDLE, "the file is not open"},
    {ERROR_NOT_ENOUGH_MEMORY, "not enough memory"},
    {ERROR_WRITE_FAULT, "the disk cannot be written"},
    {ERROR_WRITE_PROTECT, "the file system is read-only"},
    {ERROR_READ_FAULT, "the disk cannot be read"},
    {ERROR_SHARING_VIOLATION, "the file is in use"},
    {ERROR_HANDLE_EOF, "the end of the file was reached"},
    {ERROR_NOT_SUPPORTED, "the operation is not supported"},
    {ERROR_FILE_EXISTS, "it already exists"},
    {ERROR_INVALID_PARAMETER, "an invalid argument"},
    {ERROR_DISK_FULL, "the disk is full"},
    {ERROR_INVALID_NAME, "the destination cannot hold that name"},
    {ERROR_DIR_NOT_EMPTY, "the folder is not empty"},
    {ERROR_ALREADY_EXISTS, "something of that name is in the way"},
    {ERROR_FILENAME_EXCED_RANGE, "the path is too long"},
};

}  // namespace

std::string WindowsErrorText(DWORD dwError)
{
    for (const ErrorWords& words : ERROR_TEXTS) {
        if (words.dwError == dwError)
            return words.text;
    }
    // The number is kept so that an unlisted code can still be looked up: 0 gives "an unexpected
    // Windows error (0)".
    return "an unexpected Windows error (" + std::to_string(dwError) + ")";
}

}  // namespace msk
