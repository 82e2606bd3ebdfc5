#include "platform/framework/afxwin.h"

CProgressCtrl::CProgressCtrl()
{
}

void CProgressCtrl::SetRange32(int nLower, int nUpper)
{
    SendMessage(PBM_SETRANGE32, (WPARAM)nLower, (LPARAM)nUpper);
}

int CProgressCtrl::SetStep(int nStep)
{
    return (int)SendMessage(PBM_SETSTEP, (WPARAM)nStep, 0);
}

int CProgressCtrl::StepIt()
{
    return (int)SendMessage(PBM_STEPIT, 0, 0);
}

int CProgressCtrl::GetPos() const
{
    return (int)::SendMessageW(m_hWnd, PBM_GETPOS, 0, 0);
}

int CProgressCtrl::SetPos(int nPos)
{
    return (int)SendMessage(PBM_SETPOS, (WPARAM)nPos, 0);
}
