// A modal dialog made by the window system from the program's dialog resource. The dialog
// procedure sees the dialog start and binds the window to the CDialog object; from then on
// every message reaches the object's message map first, and the dialog manager's own
// processing (keyboard navigation, Esc, the close box) comes after it.

#include "mfc/dialog.h"

#include "mfc/win32/bindings.h"

namespace {

INT_PTR CALLBACK dialog_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_INITDIALOG) return FALSE; // the bound object has seen it already
    auto* dialog = reinterpret_cast<CDialog*>(lparam);
    if (!dialog || !dialog->SubclassWindow(handle)) return FALSE;
    return orvo::mfc::send_message(handle, WM_INITDIALOG, wparam, 0) ? TRUE : FALSE;
}

} // namespace

INT_PTR CDialog::DoModal() {
    // Without a parent the window the user is working in owns the dialog (the settings dialog
    // owns the About box), so that it waits, disabled, until the dialog ends.
    const HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : ::GetActiveWindow();
    return ::DialogBoxParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_nIDTemplate), owner,
                             &dialog_procedure, reinterpret_cast<LPARAM>(this));
}

void CDialog::EndDialog(int result) {
    if (m_hWnd) ::EndDialog(m_hWnd, result);
}
