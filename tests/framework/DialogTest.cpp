/*
 * Runs modal dialogs on the emulated window system and checks how a CDialog binds, looks up and
 * lets go of its windows. The probe dialog notes what it sees inside its own handlers, because its
 * window is already gone when DoModal returns; the tests then read those notes together with the
 * state left in the object. The key that ends a probe has to be set before its DoModal, since that
 * call blocks until the dialog ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/WindowTest.h"
#include "platform/framework/afxwin.h"

namespace {

// What the probe saw while its window existed.
struct Sightings {
    int nExchanges = 0;
    HWND hProgressAtInit = NULL;
    bool bProgressKeptOnSecondExchange = false;
    bool bItemIsTheAttachedObject = false;
    bool bTemporaryIsReused = false;
    bool bMissingItemIsNull = false;
    std::u16string statusText;
    // Starts at -1, outside the range 0 to 4 set on the bar, so a handler that never ran can't
    // pass for a real position.
    int nProgressPos = -1;
    bool bDestroyWithWindow = false;
    bool bDestroyWithControl = false;
};

class CProbeDlg : public CDialog {
public:
    explicit CProbeDlg(UINT nIDTemplate = IDD_PROBE) : CDialog(nIDTemplate) {}

    CProgressCtrl m_progress;
    Sightings m_seen;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        // Counts one exchange from CDialog::OnInitDialog and one from UpdateData(FALSE), which
        // gives the 2 the test expects.
        ++m_seen.nExchanges;
        DDX_Control(pDX, IDC_PROBE_PROGRESS, m_progress);
    }

    BOOL OnInitDialog() override
    {
        // The base class runs the first data exchange, so m_progress has no window to work with
        // until this call returns.
        CDialog::OnInitDialog();
        m_seen.hProgressAtInit = m_progress.m_hWnd;
        UpdateData(FALSE);
        m_seen.bProgressKeptOnSecondExchange = m_progress.m_hWnd == m_seen.hProgressAtInit;
        m_seen.bItemIsTheAttachedObject = GetDlgItem(IDC_PROBE_PROGRESS) == &m_progress;

        CWnd* pStatus = GetDlgItem(IDC_PROBE_STATUS);
        // No object is attached to the status line, so the lookup has to supply one, and a second
        // lookup must give the same pointer. The test for null comes first, or two failed lookups
        // would compare as equal.
        m_seen.bTemporaryIsReused = pStatus && pStatus == GetDlgItem(IDC_PROBE_STATUS);
        m_seen.bMissingItemIsNull = GetDlgItem(4711) == nullptr;
        if (pStatus) {
            pStatus->SetWindowText(u"changed");
            CString text;
            pStatus->GetWindowText(text);
            m_seen.statusText.assign(text, text.GetLength());
        }

        m_progress.SetRange32(0, 4);
        m_progress.SetStep(1);
        m_progress.StepIt();
        m_progress.StepIt();
        // Two steps of 1 from the start of the range give 2.
        m_seen.nProgressPos = m_progress.GetPos();
        return TRUE;
    }

    afx_msg void OnDestroy()
    {
        // Both handles are read before the base handler runs, so they show the state on entry to
        // OnDestroy.
        m_seen.bDestroyWithWindow = m_hWnd != NULL;
        m_seen.bDestroyWithControl = m_progress.m_hWnd != NULL;
        CDialog::OnDestroy();
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbeDlg, CDialog)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

class DialogTest : public WindowTest {};

TEST_F(DialogTest, BindsControlsOnceAndLetsGoOfEveryWindowWhenDestroyed)
{
    emu::SetAutoAnswer(IDD_PROBE, VK_ESCAPE);
    CProbeDlg dlg;

    dlg.DoModal();

    const Sightings& seen = dlg.m_seen;
    EXPECT_EQ(seen.nExchanges, 2);
    EXPECT_NE(seen.hProgressAtInit, nullptr) << "the first data exchange attaches the control";
    EXPECT_TRUE(seen.bProgressKeptOnSecondExchange);
    EXPECT_TRUE(seen.bItemIsTheAttachedObject);
    EXPECT_TRUE(seen.bTemporaryIsReused);
    EXPECT_TRUE(seen.bMissingItemIsNull);
    EXPECT_EQ(seen.statusText, u"changed");
    EXPECT_EQ(seen.nProgressPos, 2);
    EXPECT_TRUE(seen.bDestroyWithWindow) << "OnDestroy runs while the window is still attached";
    EXPECT_TRUE(seen.bDestroyWithControl);
    // The C++ objects outlive their windows, so both handles must have been reset by now.
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_progress.m_hWnd, nullptr);
}

struct EndCase {
    const char* name;
    int vk;
    INT_PTR nResult;
};

class DialogEndTest : public WindowTest, public testing::WithParamInterface<EndCase> {};

TEST_P(DialogEndTest, DefaultOkAndCancelEndTheDialog)
{
    emu::SetAutoAnswer(IDD_PROBE, GetParam().vk);
    CProbeDlg dlg;

    EXPECT_EQ(dlg.DoModal(), GetParam().nResult);
}

INSTANTIATE_TEST_SUITE_P(Keys, DialogEndTest,
                         testing::Values(EndCase{"Enter", VK_RETURN, IDOK},
                                         EndCase{"Escape", VK_ESCAPE, IDCANCEL}),
                         [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

TEST_F(DialogTest, MissingTemplateFailsWithoutAWindow)
{
    CProbeDlg dlg(IDD_MISSING);

    // No key is set because no window should appear. The zero exchanges show that OnInitDialog was
    // not reached either.
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_EQ(dlg.m_seen.nExchanges, 0);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

// A dialog run from inside another's handler, as the result dialog is run from a tick.
class COuterDlg : public CDialog {
public:
    COuterDlg() : CDialog(IDD_PROBE) {}

    INT_PTR m_nInnerResult = 0;
    bool m_bInnerWindowGone = false;
    bool m_bOuterStillAttached = false;

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // Both dialogs use the same template. The inner one ends with IDOK by the key set here,
        // the outer one with IDCANCEL by its own EndDialog, so a mixed-up end would show in the
        // results.
        emu::SetAutoAnswer(IDD_PROBE, VK_RETURN);
        CProbeDlg inner;
        m_nInnerResult = inner.DoModal();
        m_bInnerWindowGone = inner.m_hWnd == NULL;
        // Getting this very object back, not a temporary one, shows that closing the inner dialog
        // left the outer one's entry in the handle map.
        m_bOuterStillAttached = CWnd::FromHandle(m_hWnd) == this;
        EndDialog(IDCANCEL);
        return TRUE;
    }
};

TEST_F(DialogTest, NestedDialogEndsOnItsOwn)
{
    COuterDlg outer;

    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    EXPECT_EQ(outer.m_nInnerResult, IDOK);
    EXPECT_TRUE(outer.m_bInnerWindowGone);
    EXPECT_TRUE(outer.m_bOuterStillAttached);
}

}  // namespace
