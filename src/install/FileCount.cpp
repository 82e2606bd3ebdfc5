#include "install/FileCount.h"

#include "app/UpdateDlg.h"

int CUpdateDlg::CountFiles(LPCWSTR pszFolder)
{
    return CountFilesBelow(pszFolder);
}
