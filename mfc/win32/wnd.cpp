// CWnd over a real window (HWND): every call is the window system's own.

#include "mfc/wnd.h"

#include "mfc/gdi.h"
#include "mfc/menu.h"
#include "mfc/win32/bindings.h"

#include <string>

using namespace orvo::mfc::win32;

CWnd::~CWnd() {
    // Unbinds only if this object still holds the binding. If another object has since subclassed
    // the window, that binding is left alone.
    if (m_hWnd && bound_object(m_hWnd) == this) unbind(m_hWnd);
}

BOOL CWnd::SubclassWindow(HWND handle) {
    // bind fails for a handle that is no longer a window, and m_hWnd then stays as it was.
    if (!bind(handle, this)) return FALSE;
    m_hWnd = handle;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND handle = m_hWnd;
    if (handle && bound_object(handle) == this) unbind(handle);
    m_hWnd = nullptr;
    return handle;
}

int CWnd::GetDlgCtrlID() const {
    return m_hWnd ? ::GetDlgCtrlID(m_hWnd) : 0;
}

CWnd* CWnd::GetDlgItem(int id) const {
    // Returns the bound object if there is one, otherwise a view kept per handle. A missing child
    // gives a null handle and so nullptr.
    return m_hWnd ? window_view(::GetDlgItem(m_hWnd, id)) : nullptr;
}

void CWnd::SetWindowTextA(LPCSTR text) {
    if (m_hWnd) ::SetWindowTextA(m_hWnd, text ? text : "");
}

void CWnd::GetWindowTextA(CString& text) const {
    // The length is read first to size the buffer, with one more byte for the terminator. Without
    // a window the buffer is one byte and the result is empty.
    std::string buffer(static_cast<std::size_t>(GetWindowTextLength()) + 1, '\0');
    const int length = m_hWnd ? ::GetWindowTextA(m_hWnd, buffer.data(), static_cast<int>(buffer.size())) : 0;
    buffer.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    text = CString(std::move(buffer));
}

int CWnd::GetWindowTextLength() const {
    return m_hWnd ? ::GetWindowTextLengthA(m_hWnd) : 0;
}

void CWnd::CheckDlgButton(int id, UINT check) {
    if (m_hWnd) ::CheckDlgButton(m_hWnd, id, check ? BST_CHECKED : BST_UNCHECKED);
}

UINT CWnd::IsDlgButtonChecked(int id) const {
    return m_hWnd ? ::IsDlgButtonChecked(m_hWnd, id) : BST_UNCHECKED;
}

BOOL CWnd::EnableWindow(BOOL enable) {
    return m_hWnd ? ::EnableWindow(m_hWnd, enable) : FALSE;
}

BOOL CWnd::IsWindowEnabled() const {
    return m_hWnd ? ::IsWindowEnabled(m_hWnd) : FALSE;
}

CMenu* CWnd::GetSystemMenu(BOOL revert) const {
    // revert goes straight to the system call, and the returned view is shared by everyone asking
    // for the same menu handle.
    return m_hWnd ? menu_view(::GetSystemMenu(m_hWnd, revert)) : nullptr;
}

HICON CWnd::GetIcon(BOOL big) const {
    return m_hWnd ? reinterpret_cast<HICON>(::SendMessageA(m_hWnd, WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0))
                  : nullptr;
}

CFont* CWnd::GetFont() const {
    return m_hWnd ? CFont::FromHandle(reinterpret_cast<HFONT>(::SendMessageA(m_hWnd, WM_GETFONT, 0, 0)))
                  : nullptr;
}

BOOL CWnd::IsIconic() const {
    return m_hWnd ? ::IsIconic(m_hWnd) : FALSE;
}

void CWnd::GetClientRect(LPRECT rect) const {
    if (!rect) return;
    *rect = RECT{0, 0, 0, 0};
    if (m_hWnd) ::GetClientRect(m_hWnd, rect);
}

LRESULT CWnd::SendMessageA(UINT message, WPARAM wparam, LPARAM lparam) {
    return m_hWnd ? ::SendMessageA(m_hWnd, message, wparam, lparam) : 0;
}

LRESULT CWnd::DefWindowProcA(UINT message, WPARAM wparam, LPARAM lparam) {
    // Unhandled messages of a bound window go to its original procedure rather than the system
    // default, so a control keeps its own behaviour. previous_procedure gives nullptr for an
    // unbound or null handle.
    if (WNDPROC previous = previous_procedure(m_hWnd))
        return ::CallWindowProcA(previous, m_hWnd, message, wparam, lparam);
    return m_hWnd ? ::DefWindowProcA(m_hWnd, message, wparam, lparam) : 0;
}
