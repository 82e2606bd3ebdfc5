/*
 * Checks message-map dispatch and run-time class information without creating a window. Messages
 * go straight into WindowProc of a probe object, whose handlers and overridden DefWindowProc
 * append lines to a shared log. The tests compare the complete log, so a wrong order or an extra
 * call fails as surely as a missing one. The class checks at the end use constant objects and the
 * IsKindOf chain only.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/afxwin.h"

namespace {

// Shared by all probes and kept between tests, so a test has to start by clearing it.
std::vector<std::string> g_calls;

// Makes one log line: Call("default", WM_TIMER, 102) gives "default 275 102". Expected and
// recorded lines are both built here, so they can't differ in format.
std::string Call(const char* what, UINT message, WPARAM wParam)
{
    return std::string(what) + " " + std::to_string(message) + " " + std::to_string(wParam);
}

// A window object with no window: its messages are handed to WindowProc directly, and its
// default processing is recorded instead of reaching the OS.
class CBaseProbe : public CWnd {
protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM) override
    {
        // Reached in two ways: directly for a message without a map entry, and through Default()
        // or a CWnd handler for one that was mapped.
        g_calls.push_back(Call("default", message, wParam));
        return 0;
    }

    afx_msg void OnTimer(UINT_PTR nIDEvent)
    {
        g_calls.push_back(Call("base OnTimer", WM_TIMER, nIDEvent));
        // The CWnd handler asks for the default processing, so one timer message leaves two lines,
        // this handler's first.
        CWnd::OnTimer(nIDEvent);
    }

    afx_msg void OnDestroy()
    {
        g_calls.push_back("base OnDestroy");
        CWnd::OnDestroy();
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBaseProbe, CWnd)
    ON_WM_TIMER()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

class CDerivedProbe : public CBaseProbe {
protected:
    // A handler that sends another message to its own window before it asks for the default
    // processing of its own.
    afx_msg void OnTimer(UINT_PTR nIDEvent)
    {
        g_calls.push_back(Call("derived OnTimer", WM_TIMER, nIDEvent));
        // Default() takes no arguments and depends on the message the framework remembers as
        // current. The nested call changes that, so it must be restored on return: for timer 9 the
        // last line has to be WM_TIMER with 9, not WM_SETICON.
        if (nIDEvent == NESTING_TIMER)
            WindowProc(WM_SETICON, ICON_BIG, 0);
        Default();
    }

    DECLARE_MESSAGE_MAP()

public:
    static const UINT_PTR NESTING_TIMER = 9;
};

// The second name links this map to the base map. WM_TIMER is found here and the search stops,
// while WM_DESTROY has no entry here and is found in CBaseProbe's map.
BEGIN_MESSAGE_MAP(CDerivedProbe, CBaseProbe)
    ON_WM_TIMER()
END_MESSAGE_MAP()

struct DispatchCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    std::vector<std::string> calls;
};

class MessageMapTest : public testing::TestWithParam<DispatchCase> {
protected:
    void SetUp() override { g_calls.clear(); }
};

TEST_P(MessageMapTest, DerivedEntriesComeFirstThenTheBaseChainThenTheDefault)
{
    CDerivedProbe probe;

    probe.WindowProc(GetParam().message, GetParam().wParam, 0);

    EXPECT_EQ(g_calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MessageMapTest,
    testing::Values(
        DispatchCase{"DerivedHandlerHidesTheBaseOne", WM_TIMER, 102,
                     {Call("derived OnTimer", WM_TIMER, 102), Call("default", WM_TIMER, 102)}},
        DispatchCase{"BaseEntryServesTheDerivedClass", WM_DESTROY, 0,
                     {"base OnDestroy", Call("default", WM_DESTROY, 0)}},
        DispatchCase{"UnmappedMessageGoesToTheDefault", WM_SETICON, ICON_SMALL,
                     {Call("default", WM_SETICON, ICON_SMALL)}},
        DispatchCase{"DefaultIsTheHandlersOwnMessageAfterANestedOne", WM_TIMER,
                     CDerivedProbe::NESTING_TIMER,
                     {Call("derived OnTimer", WM_TIMER, CDerivedProbe::NESTING_TIMER),
                      Call("default", WM_SETICON, ICON_BIG),
                      Call("default", WM_TIMER, CDerivedProbe::NESTING_TIMER)}}),
    [](const testing::TestParamInfo<DispatchCase>& info) { return info.param.name; });

TEST(MessageMapTest, BaseClassKeepsItsOwnEntries)
{
    // A plain TEST doesn't go through the fixture's SetUp, so the log is cleared by hand.
    g_calls.clear();
    CBaseProbe probe;

    probe.WindowProc(WM_TIMER, 7, 0);

    EXPECT_EQ(g_calls, (std::vector<std::string>{Call("base OnTimer", WM_TIMER, 7),
                                                 Call("default", WM_TIMER, 7)}));
}

// ---- Run-time class information --------------------------------------------------------------

struct KindCase {
    const char* name;
    const CObject* pObject;
    const CRuntimeClass* pClass;
    bool bKind;
};

// The test rows keep pointers to these objects, so they need to live as long as the program.
// Neither gets a window, and the dialog is never run.
const CDialog g_dialog(133);
const CProgressCtrl g_progress;

class RuntimeClassTest : public testing::TestWithParam<KindCase> {};

TEST_P(RuntimeClassTest, IsKindOfFollowsTheBaseClasses)
{
    // IsKindOf is turned into a bool first, so that any nonzero result counts as true.
    EXPECT_EQ(bool(GetParam().pObject->IsKindOf(GetParam().pClass)), GetParam().bKind);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, RuntimeClassTest,
    testing::Values(KindCase{"DialogIsDialog", &g_dialog, RUNTIME_CLASS(CDialog), true},
                    KindCase{"DialogIsWindow", &g_dialog, RUNTIME_CLASS(CWnd), true},
                    KindCase{"DialogIsObject", &g_dialog, RUNTIME_CLASS(CObject), true},
                    KindCase{"ControlIsWindow", &g_progress, RUNTIME_CLASS(CWnd), true},
                    KindCase{"ControlIsNoDialog", &g_progress, RUNTIME_CLASS(CDialog), false}),
    [](const testing::TestParamInfo<KindCase>& info) { return info.param.name; });

}  // namespace
