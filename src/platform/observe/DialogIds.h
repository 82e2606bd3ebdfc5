// What the platforms must recognise of the application's dialogs to report them: which
// template is the update dialog and which control its status line, which is the result dialog
// and which controls hold its message and button. The application's runner hands them over.
#pragma once

namespace observe {

struct DialogIds {
    int nUpdateDialog = 0;
    int nStatus = 0;
    int nProgress = 0;
    int nResultDialog = 0;
    int nMessage = 0;
    int nButton = 0;
};

}  // namespace observe
