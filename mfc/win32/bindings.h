#pragma once
// Which framework object stands for which window in the Windows build. A window bound to an
// object (SubclassWindow) has its procedure replaced by the framework's, which hands every
// message to the object's WindowProc; what no handler takes goes on to the procedure the
// window had before. Handles without an object get a temporary view (GetDlgItem, the system
// menu, a control's font), kept for the rest of the run: views hold nothing but the handle.

#include "mfc/win_types.h"

class CFont;
class CMenu;
class CWnd;

namespace orvo::mfc::win32 {

bool bind(HWND handle, CWnd* object);
void unbind(HWND handle);
CWnd* bound_object(HWND handle);
// The procedure the window had before it was bound; nullptr for an unbound window.
WNDPROC previous_procedure(HWND handle);

CWnd* window_view(HWND handle);
CFont* font_view(HFONT font);
CMenu* menu_view(HMENU menu);

} // namespace orvo::mfc::win32
