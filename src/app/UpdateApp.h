// The application object: asks the companion applications to close, then runs the update
// dialog as the only main window.
#pragma once

#include "platform/framework/afxwin.h"

class CUpdateApp : public CWinApp {
public:
    CUpdateApp();
    ~CUpdateApp() override;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};
