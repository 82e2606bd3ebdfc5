#include "platform/observe/DialogIdsText.h"

#include <sstream>

namespace observe {

std::string DialogIdsText(const DialogIds& ids)
{
    std::ostringstream text;
    text << ids.nUpdateDialog << ',' << ids.nStatus << ',' << ids.nProgress << ',' << ids.nResultDialog << ','
         << ids.nMessage << ',' << ids.nButton;
    return text.str();
}

bool ReadDialogIds(const std::string& text, DialogIds* pIds)
{
    std::istringstream numbers(text);
    DialogIds ids;
    int* const fields[] = {&ids.nUpdateDialog, &ids.nStatus, &ids.nProgress,
                           &ids.nResultDialog, &ids.nMessage, &ids.nButton};
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
        char comma = ',';
        if ((i > 0 && !(numbers >> comma)) || comma != ',' || !(numbers >> *fields[i]))
            return false;
    }
    char rest;
    if (numbers >> rest)
        return false;
    *pIds = ids;
    return true;
}

}  // namespace observe
