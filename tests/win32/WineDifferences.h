// Where Wine, which runs these tests, behaves otherwise than the device (and desktop Windows).
// A test states the device's expectation and asks here before it checks what Wine cannot give;
// the system code is never bent to Wine.
#pragma once

enum class WineDifference {
    // SetFileTime through a handle, then WriteFile: Wine's host files keep the time of the
    // write, not the times that were set.
    TimesSetBeforeWriteAreLost,
    // FILE_ATTRIBUTE_READONLY on a folder is not kept: the folder reads back without it.
    FolderReadOnlyNotKept,
    // FO_DELETE of a folder that holds an open file deletes the other files before it fails;
    // the device deletes nothing.
    DeleteWithOpenFileIsPartial,
};

// True when the tests run under Wine and the difference applies; it is then noted in the
// test's output, so that a skipped check is never silent.
bool HasWineDifference(WineDifference difference);
