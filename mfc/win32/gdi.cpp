// Fonts, icons and painting over the window system's own: GDI fonts, icons from the program's
// resources, BeginPaint / EndPaint.

#include "mfc/gdi.h"

#include "mfc/win32/bindings.h"
#include "mfc/wnd.h"

namespace orvo::mfc {

HICON load_icon(UINT id) {
    return ::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id));
}

} // namespace orvo::mfc

CFont* CFont::FromHandle(HFONT font) {
    return orvo::mfc::win32::font_view(font);
}

CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window ? window->m_hWnd : nullptr), m_hDC(nullptr) {
    if (m_hWnd) m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC() {
    if (m_hDC) ::EndPaint(m_hWnd, &m_ps);
}

BOOL CPaintDC::DrawIcon(int x, int y, HICON icon) {
    return m_hDC && icon ? ::DrawIcon(m_hDC, x, y, icon) : FALSE;
}
