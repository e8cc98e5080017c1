// CFont over the font calls, the same on every window system: a CFont owns the font it made
// and deletes it when it goes; a view from FromHandle owns nothing.

#include "mfc/gdi.h"

CFont::~CFont() {
    if (m_bOwned) DeleteObject();
}

BOOL CFont::CreateFontIndirect(const LOGFONTA* description) {
    if (m_bOwned) DeleteObject();
    m_hObject = ::CreateFontIndirectA(description);
    m_bOwned = m_hObject != nullptr;
    return m_bOwned;
}

BOOL CFont::DeleteObject() {
    if (!m_hObject) return FALSE;
    const BOOL deleted = m_bOwned ? ::DeleteObject(m_hObject) : FALSE;
    m_hObject = nullptr;
    m_bOwned = false;
    return deleted;
}

int CFont::GetLogFont(LOGFONTA* description) const {
    return ::GetObjectA(m_hObject, sizeof(LOGFONTA), description);
}
