// Menus the window system keeps: a window's system menu.

#include "mfc/menu.h"

BOOL CMenu::AppendMenuA(UINT flags, UINT_PTR id, LPCSTR text) {
    return m_hMenu ? ::AppendMenuA(m_hMenu, flags, id, text) : FALSE;
}

int CMenu::GetMenuItemCount() const {
    return m_hMenu ? ::GetMenuItemCount(m_hMenu) : 0;
}
