// What CWnd does the same way on every window system: message dispatch through the message
// maps, the default processing of the handlers, and the calls made of other calls.

#include "mfc/gdi.h"
#include "mfc/wnd.h"

#include <cstdint>
#include <variant>

BOOL CWnd::SubclassDlgItem(int id, CWnd* parent) {
    // Only the handle of the child found is used. This object then takes the child's messages, and
    // any object bound before loses its handle.
    CWnd* item = parent ? parent->GetDlgItem(id) : nullptr;
    return item ? SubclassWindow(item->m_hWnd) : FALSE;
}

void CWnd::SetDlgItemText(int id, LPCSTR text) {
    if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
}

int CWnd::GetDlgItemText(int id, CString& text) const {
    text.Empty();
    if (CWnd* item = GetDlgItem(id)) item->GetWindowText(text);
    // Returns 0 both for an empty text and for an id with no child.
    return text.GetLength();
}

HICON CWnd::SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? static_cast<HFONT>(*font) : nullptr),
                redraw);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
    // The outer message is saved and restored so that a handler calling Default() after a nested
    // message was handled still replays its own message, not the inner one.
    const CurrentMessage outer = m_Current;
    m_Current = {message, wparam, lparam};
    LRESULT result = 0;
    // Anything no map entry takes goes to DefWindowProc, which for a bound window on Windows is
    // the window's previous procedure.
    if (!OnWndMsg(message, wparam, lparam, &result)) result = DefWindowProc(message, wparam, lparam);
    m_Current = outer;
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    using namespace orvo::mfc;
    // Only WM_COMMAND carries a control id and a notification code to match. Other messages are
    // looked up with both at zero.
    const int id = message == WM_COMMAND ? LOWORD(wparam) : 0;
    const WORD code = message == WM_COMMAND ? HIWORD(wparam) : 0;
    const MessageMapEntry* entry = find_handler(GetMessageMap(), message, id, code);
    if (!entry) return FALSE;
    LRESULT value = 0;
    if (auto handler = std::get_if<VoidHandler>(&entry->handler)) {
        (this->**handler)();
    } else if (auto handler = std::get_if<SysCommandHandler>(&entry->handler)) {
        (this->**handler)(static_cast<UINT>(wparam), lparam);
    } else if (auto handler = std::get_if<QueryIconHandler>(&entry->handler)) {
        // Only the drag-icon handler yields a result. For every other handler kind the message
        // result stays 0.
        value = reinterpret_cast<LRESULT>((this->**handler)());
    } else if (auto handler = std::get_if<MouseHandler>(&entry->handler)) {
        // Client coordinates, signed 16 bits each.
        const auto x = static_cast<std::int16_t>(LOWORD(static_cast<WPARAM>(lparam)));
        // The sign matters for points left of or above the client area: a low word of 0xFFFF
        // arrives as x = -1.
        const auto y = static_cast<std::int16_t>(HIWORD(static_cast<WPARAM>(lparam)));
        (this->**handler)(static_cast<UINT>(wparam), CPoint(x, y));
    }
    // A null result pointer is allowed; the handler still runs and the message counts as handled.
    if (result) *result = value;
    return TRUE;
}

LRESULT CWnd::Default() {
    return DefWindowProc(m_Current.message, m_Current.wparam, m_Current.lparam);
}

const orvo::mfc::MessageMap* CWnd::GetMessageMap() const {
    // The base class's map has no entries, so a plain CWnd handles no message through its map.
    static const orvo::mfc::MessageMap map{nullptr, {}};
    return &map;
}

void CWnd::OnSysCommand(UINT, LPARAM) {
    // Each base handler replays the message being handled through Default(). A derived handler can
    // therefore forward to it to get the default processing.
    Default();
}

void CWnd::OnPaint() {
    Default();
}

HCURSOR CWnd::OnQueryDragIcon() {
    return reinterpret_cast<HCURSOR>(Default());
}

void CWnd::OnRButtonDown(UINT, CPoint) {
    Default();
}

void CWnd::OnRButtonUp(UINT, CPoint) {
    Default();
}
