// CWnd over the framework's own window records (mfc/window.h).

#include "mfc/wnd.h"

#include "mfc/gdi.h"
#include "mfc/layout.h"
#include "mfc/menu.h"

using orvo::mfc::Window;

CWnd::~CWnd() {
    // Clears the record's back pointer only if it still points here, so later messages are not
    // delivered to a destroyed object. A record that has been rebound to another object keeps that
    // object.
    if (Window* bound = window(); bound && bound->object == this) bound->object = nullptr;
}

BOOL CWnd::SubclassWindow(HWND handle) {
    Window* target = orvo::mfc::find_window(handle);
    if (!target) return FALSE;
    // The previous owner loses its handle, so only one object answers for the record.
    if (target->object && target->object != this) target->object->m_hWnd = nullptr;
    target->object = this;
    m_hWnd = handle;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND handle = m_hWnd;
    // The record stays; only its link to this object is dropped, and only if the link still points
    // here.
    if (Window* bound = window(); bound && bound->object == this) bound->object = nullptr;
    m_hWnd = nullptr;
    return handle;
}

int CWnd::GetDlgCtrlID() const {
    const Window* self = window();
    return self ? self->id : 0;
}

CWnd* CWnd::GetDlgItem(int id) const {
    const Window* self = window();
    Window* item = self ? orvo::mfc::child_by_id(*self, id) : nullptr;
    if (!item) return nullptr;
    if (item->object) return item->object;
    if (!item->stand_in) {
        item->stand_in = std::make_unique<CWnd>();
        item->stand_in->m_hWnd = item->handle;
    }
    return item->stand_in.get();
}

void CWnd::SetWindowText(LPCSTR text) {
    if (Window* self = window()) {
        self->text = text ? text : "";
        // The caret moves to the end of the new text: setting "abc" puts it at 3.
        self->caret = self->text.size();
    }
}

void CWnd::GetWindowText(CString& text) const {
    const Window* self = window();
    text = CString(self ? self->text : std::string());
}

int CWnd::GetWindowTextLength() const {
    const Window* self = window();
    return self ? static_cast<int>(self->text.size()) : 0;
}

void CWnd::CheckDlgButton(int id, UINT check) {
    const CWnd* item = GetDlgItem(id);
    // Only check boxes keep a check state. The call does nothing for other kinds or for an id with
    // no child.
    if (Window* button = item ? item->window() : nullptr; button && button->kind == orvo::mfc::WindowKind::CheckBox)
        button->check = check ? BST_CHECKED : BST_UNCHECKED;
}

UINT CWnd::IsDlgButtonChecked(int id) const {
    const CWnd* item = GetDlgItem(id);
    const Window* button = item ? item->window() : nullptr;
    // Any nonzero stored check reads as checked.
    return button && button->check ? BST_CHECKED : BST_UNCHECKED;
}

BOOL CWnd::EnableWindow(BOOL enable) {
    Window* self = window();
    if (!self) return FALSE;
    // Returns the previous disabled state: disabling a window that was enabled returns FALSE.
    const BOOL was_disabled = !self->enabled;
    self->enabled = enable != FALSE;
    return was_disabled;
}

BOOL CWnd::IsWindowEnabled() const {
    const Window* self = window();
    return self && self->enabled;
}

// The revert flag is ignored, and the record's own menu is returned.
CMenu* CWnd::GetSystemMenu(BOOL) const {
    const Window* self = window();
    return self ? self->system_menu.get() : nullptr;
}

HICON CWnd::GetIcon(BOOL big) const {
    const Window* self = window();
    if (!self) return nullptr;
    return big ? self->icon : self->small_icon;
}

CFont* CWnd::GetFont() const {
    const Window* self = window();
    // The font is asked for through send_message, so a bound object's WM_GETFONT handler answers
    // before the default processing.
    return self ? CFont::FromHandle(
                      reinterpret_cast<HFONT>(orvo::mfc::send_message(m_hWnd, WM_GETFONT)))
                : nullptr;
}

BOOL CWnd::IsIconic() const {
    const Window* self = window();
    return self && self->minimized;
}

void CWnd::GetClientRect(LPRECT rect) const {
    if (!rect) return;
    *rect = RECT{};
    if (const Window* self = window()) {
        // The size is in cells at kRoomyScale, and the origin is always (0, 0).
        const orvo::mfc::CellRect cells = orvo::mfc::client_cells(*self, orvo::mfc::kRoomyScale);
        rect->right = cells.cols;
        rect->bottom = cells.rows;
    }
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    return orvo::mfc::send_message(m_hWnd, message, wparam, lparam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
    return orvo::mfc::default_window_proc(m_hWnd, message, wparam, lparam);
}
