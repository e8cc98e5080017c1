/*
 * Keeps one table for the whole process that maps each window handle to the CWnd bound to it and
 * to the procedure the window had before binding. Binding swaps in framework_procedure, which
 * passes every message through send_message to the object's WindowProc. At WM_NCDESTROY it instead
 * drops the entry, clears the object's handle, and calls the old procedure, which bind has already
 * put back. Handles with no bound object get views made on demand from maps kept per handle type,
 * so asking twice for the same handle gives the same pointer.
 */
#include "mfc/win32/bindings.h"

#include "mfc/gdi.h"
#include "mfc/menu.h"
#include "mfc/wnd.h"

#include <map>
#include <memory>

namespace orvo::mfc::win32 {
namespace {

struct Binding {
    CWnd* object = nullptr;
    WNDPROC previous = nullptr;
};

std::map<HWND, Binding>& bindings() {
    static std::map<HWND, Binding> table;
    return table;
}

// Makes a view the first time a handle is asked for and returns that same view afterwards. A null
// handle gives nullptr and adds no entry. Views are never erased, so a pointer stays usable for
// the rest of the run even after its handle is gone.
template <class View, class Handle> View* view_of(std::map<Handle, std::unique_ptr<View>>& views, Handle handle) {
    if (!handle) return nullptr;
    std::unique_ptr<View>& view = views[handle];
    if (!view) view = std::make_unique<View>();
    return view.get();
}

LRESULT CALLBACK framework_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    auto it = bindings().find(handle);
    // Without an entry there is no previous procedure to call, so the system default handles the
    // message.
    if (it == bindings().end()) return ::DefWindowProcA(handle, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        // The window goes: its object lets go of it, and the window's own procedure ends it.
        const Binding binding = it->second;
        // The binding is copied first because unbind erases the entry it came from. unbind also
        // puts the old procedure back on the window before it is called below.
        unbind(handle);
        binding.object->m_hWnd = nullptr;
        return ::CallWindowProcA(binding.previous, handle, message, wparam, lparam);
    }
    return send_message(handle, message, wparam, lparam);
}

} // namespace

bool bind(HWND handle, CWnd* object) {
    if (!::IsWindow(handle) || !object) return false;
    auto it = bindings().find(handle);
    if (it != bindings().end()) {
        // Rebinding to another object takes the handle away from the old one, so it stops acting
        // on a window whose messages it no longer gets. The stored previous procedure is kept, so
        // unhandled messages still end at the window's original procedure.
        if (it->second.object != object) it->second.object->m_hWnd = nullptr;
        it->second.object = object;
        return true;
    }
    // SetWindowLongPtrA returns the procedure it replaced. DefWindowProcA and framework_procedure
    // later pass messages on to it.
    const auto previous = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&framework_procedure)));
    bindings()[handle] = {object, previous};
    return true;
}

void unbind(HWND handle) {
    auto it = bindings().find(handle);
    if (it == bindings().end()) return;
    ::SetWindowLongPtrA(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.previous));
    bindings().erase(it);
}

CWnd* bound_object(HWND handle) {
    auto it = bindings().find(handle);
    return it == bindings().end() ? nullptr : it->second.object;
}

WNDPROC previous_procedure(HWND handle) {
    auto it = bindings().find(handle);
    return it == bindings().end() ? nullptr : it->second.previous;
}

CWnd* window_view(HWND handle) {
    if (CWnd* bound = bound_object(handle)) return bound;
    static std::map<HWND, std::unique_ptr<CWnd>> views;
    CWnd* view = view_of(views, handle);
    if (view) view->m_hWnd = handle;
    return view;
}

CFont* font_view(HFONT font) {
    static std::map<HFONT, std::unique_ptr<CFont>> views;
    CFont* view = view_of(views, font);
    if (view) view->m_hObject = font;
    return view;
}

CMenu* menu_view(HMENU menu) {
    static std::map<HMENU, std::unique_ptr<CMenu>> views;
    CMenu* view = view_of(views, menu);
    if (view) view->m_hMenu = menu;
    return view;
}

} // namespace orvo::mfc::win32

namespace orvo::mfc {

LRESULT send_message(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    if (CWnd* object = win32::bound_object(handle)) return object->WindowProc(message, wparam, lparam);
    return ::SendMessageA(handle, message, wparam, lparam);
}

} // namespace orvo::mfc
