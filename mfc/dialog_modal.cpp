// A modal dialog over the framework's own window records: the installed host (the terminal or
// the headless driver) delivers the user's input until EndDialog.

#include "mfc/dialog.h"

#include "mfc/modal_host.h"

namespace {

// Destroys the dialog window however DoModal is left.
class WindowGuard {
  public:
    explicit WindowGuard(HWND handle) : m_hWnd(handle) {}
    ~WindowGuard() { orvo::mfc::destroy_window(m_hWnd); }
    WindowGuard(const WindowGuard&) = delete;
    WindowGuard& operator=(const WindowGuard&) = delete;

  private:
    HWND m_hWnd;
};

// The first control Tab stops at, as the framework's start puts the focus there.
HWND first_tab_stop(const orvo::mfc::Window& dialog) {
    for (HWND child : dialog.children) {
        const orvo::mfc::Window* control = orvo::mfc::find_window(child);
        if (control && orvo::mfc::takes_focus(*control)) return child;
    }
    return nullptr;
}

} // namespace

INT_PTR CDialog::DoModal() {
    const orvo::mfc::DialogTemplate* dialog = orvo::mfc::find_dialog_template(m_nIDTemplate);
    if (!dialog) return -1;
    const HWND handle = orvo::mfc::create_dialog_window(
        *dialog, m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr, this);
    WindowGuard guard(handle);

    if (SendMessage(WM_INITDIALOG)) {
        if (orvo::mfc::Window* self = window()) self->focus = first_tab_stop(*self);
    }
    orvo::mfc::Window* self = window();
    if (self && !self->end_result) orvo::mfc::modal_host().run_modal(*this);
    self = orvo::mfc::find_window(handle);
    return self && self->end_result ? *self->end_result : IDCANCEL;
}

void CDialog::EndDialog(int result) {
    if (orvo::mfc::Window* self = window()) self->end_result = result;
}
