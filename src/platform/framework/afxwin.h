// The dialog framework: application object, windows, modal dialogs from templates, message
// maps, child controls, the progress bar and strings. Written only over the OS operations.
#pragma once

#include "platform/winapi.h"

#define afx_msg

// ---- Strings -----------------------------------------------------------------------------

// Reference-counted UTF-16 text; copies share the buffer until one of them changes.
class CString {
public:
    CString();
    CString(LPCWSTR psz);
    CString(LPCWSTR pch, int nLength);
    CString(const CString& other);
    ~CString();

    CString& operator=(const CString& other);
    CString& operator=(LPCWSTR psz);
    CString& operator+=(const CString& other);
    CString& operator+=(LPCWSTR psz);
    CString& operator+=(WCHAR ch);
    void Append(LPCWSTR pch, int nLength);

    int GetLength() const;
    BOOL IsEmpty() const;
    void Empty();
    WCHAR GetAt(int nIndex) const;
    operator LPCWSTR() const;

    // Room for nMinBufLength code units and a terminator, unshared; ReleaseBuffer sets the
    // length (-1: up to the first zero).
    LPWSTR GetBuffer(int nMinBufLength);
    void ReleaseBuffer(int nNewLength = -1);

    bool operator==(LPCWSTR psz) const;
    bool operator!=(LPCWSTR psz) const { return !(*this == psz); }

private:
    struct Data;
    Data* m_pData;          // nullptr: empty

    void Release();
    // Makes the buffer this string's own with room for nMinCapacity code units, keeping the text.
    void MakeUnique(int nMinCapacity);
};

CString operator+(const CString& left, LPCWSTR right);
CString operator+(const CString& left, const CString& right);

// ---- Objects and run-time class information ------------------------------------------------

class CObject;

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;

    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name) \
public: \
    static const CRuntimeClass class##class_name; \
    const CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
    const CRuntimeClass class_name::class##class_name = { \
        #class_name, sizeof(class_name), 0xFFFF, nullptr, RUNTIME_CLASS(base_class_name)}; \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

class CObject {
public:
    static const CRuntimeClass classCObject;

    virtual ~CObject();
    virtual const CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* pClass) const;

protected:
    CObject() = default;
};

// ---- Message maps ------------------------------------------------------------------------

class CWnd;

// How a handler is called: its signature, chosen by the ON_WM_ macro.
enum AfxSig {
    AfxSig_end = 0,
    AfxSig_vv,   // void OnX()
    AfxSig_vt,   // void OnTimer(UINT_PTR nIDEvent)
};

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    AfxSig nSig;
    void (CWnd::*pfnVoid)();
    void (CWnd::*pfnTimer)(UINT_PTR);
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP() \
protected: \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass) \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() \
    { \
        typedef theClass ThisClass [[maybe_unused]]; \
        typedef baseClass TheBaseClass; \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP() \
            {0, AfxSig_end, nullptr, nullptr}}; \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
        return &messageMap; \
    }

#define ON_WM_TIMER() \
    {WM_TIMER, AfxSig_vt, nullptr, static_cast<void (CWnd::*)(UINT_PTR)>(&ThisClass::OnTimer)},
#define ON_WM_DESTROY() \
    {WM_DESTROY, AfxSig_vv, static_cast<void (CWnd::*)()>(&ThisClass::OnDestroy), nullptr},

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

// ---- Windows -----------------------------------------------------------------------------

class CDataExchange;

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    HWND m_hWnd;

    CWnd();
    ~CWnd() override;

    // The object attached to hWnd, or a temporary one that the framework frees when the window
    // (or the dialog that holds it) is destroyed, or when the outermost modal loop ends.
    static CWnd* FromHandle(HWND hWnd);
    BOOL Attach(HWND hWnd);
    HWND Detach();
    HWND GetSafeHwnd() const { return m_hWnd; }

    CWnd* GetDlgItem(int nID) const;
    CWnd* GetParent() const;
    void SetWindowText(LPCWSTR lpszString);
    void GetWindowText(CString& rString) const;
    BOOL ShowWindow(int nCmdShow);
    BOOL EnableWindow(BOOL bEnable = TRUE);
    void Invalidate(BOOL bErase = TRUE);
    void UpdateWindow();
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer);
    BOOL KillTimer(UINT_PTR nIDEvent);
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);

    // Runs the message through the message map, then the default processing.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

    virtual void DoDataExchange(CDataExchange* pDX);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    LRESULT Default();

    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnDestroy();

    friend class CDataExchange;

private:
    // The message being handled, for Default().
    UINT m_nMsg = 0;
    WPARAM m_wParam = 0;
    LPARAM m_lParam = 0;

    // Calls the first handler of the message in the map chain, derived to base.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
};

class CDataExchange {
public:
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;

    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);
};

// Attaches rControl to the child window nIDC of the dialog, once.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Runs the dialog in a nested modal loop; returns the EndDialog result, or -1 on failure.
    virtual INT_PTR DoModal();
    virtual BOOL OnInitDialog();
    void EndDialog(int nResult);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

protected:
    virtual void OnOK();
    virtual void OnCancel();
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
};

class CProgressCtrl : public CWnd {
public:
    CProgressCtrl();
    void SetRange32(int nLower, int nUpper);
    int SetStep(int nStep);
    int StepIt();
    int GetPos() const;
    int SetPos(int nPos);
};

// ---- Application -------------------------------------------------------------------------

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(LPCWSTR lpszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int Run();
    virtual int ExitInstance();

    LPCWSTR m_pszAppName;
    HINSTANCE m_hInstance;
    CWnd* m_pMainWnd;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();

// The framework's entry point: InitInstance of the one application object, then Run when it
// returns TRUE, then ExitInstance. Returns the program's exit code.
int AfxWinMain();
