// The controls over the window system's own: button and combo box messages.

#include "mfc/controls.h"

#include <string>

int CButton::GetCheck() const {
    // Without a window the button reads as unchecked rather than as an error.
    return m_hWnd ? static_cast<int>(::SendMessageA(m_hWnd, BM_GETCHECK, 0, 0)) : BST_UNCHECKED;
}

void CButton::SetCheck(int check) {
    // Any nonzero value checks the box, so a third state passed in becomes plain checked.
    if (m_hWnd) ::SendMessageA(m_hWnd, BM_SETCHECK, check ? BST_CHECKED : BST_UNCHECKED, 0);
}

int CComboBox::AddString(LPCSTR text) {
    if (!m_hWnd) return CB_ERR;
    // A null text is sent as an empty string. The result is the new item's index, or the combo
    // box's error code.
    return static_cast<int>(::SendMessageA(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text ? text : "")));
}

int CComboBox::GetCount() const {
    return m_hWnd ? static_cast<int>(::SendMessageA(m_hWnd, CB_GETCOUNT, 0, 0)) : 0;
}

int CComboBox::GetCurSel() const {
    return m_hWnd ? static_cast<int>(::SendMessageA(m_hWnd, CB_GETCURSEL, 0, 0)) : CB_ERR;
}

int CComboBox::SetCurSel(int index) {
    return m_hWnd ? static_cast<int>(::SendMessageA(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0)) : CB_ERR;
}

DWORD_PTR CComboBox::GetItemData(int index) const {
    // CB_ERR cast to DWORD_PTR gives all bits set, the same value the combo box returns for a bad
    // index, so callers test one value either way.
    if (!m_hWnd) return static_cast<DWORD_PTR>(CB_ERR);
    return static_cast<DWORD_PTR>(::SendMessageA(m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

int CComboBox::SetItemData(int index, DWORD_PTR data) {
    if (!m_hWnd) return CB_ERR;
    return static_cast<int>(
        ::SendMessageA(m_hWnd, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
}

void CComboBox::GetLBText(int index, CString& text) const {
    text.Empty();
    if (!m_hWnd) return;
    const LRESULT length = ::SendMessageA(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) return;
    // One extra byte holds the terminating null that the combo box writes after the text.
    std::string buffer(static_cast<std::size_t>(length) + 1, '\0');
    const LRESULT copied =
        ::SendMessageA(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
    // Trims the buffer to the count actually copied, so a failed or empty copy leaves an empty
    // string.
    buffer.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    text = CString(std::move(buffer));
}

void CComboBox::ResetContent() {
    if (m_hWnd) ::SendMessageA(m_hWnd, CB_RESETCONTENT, 0, 0);
}
