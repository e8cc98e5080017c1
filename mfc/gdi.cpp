/*
 * Keeps fonts as numbered entries in a process-wide table. Creating a font copies its description
 * under a new handle number. The description is read back or deleted by that number, and
 * FromHandle hands out one non-owning CFont per entry. Icon handles are the resource id plus a
 * fixed base. The paint context draws nothing: it records icon draws on the target window's
 * record.
 */
#include "mfc/gdi.h"

#include "mfc/resources.h"
#include "mfc/window.h"
#include "mfc/wnd.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// The standard icon: six cells by three rows.
constexpr int kIconCellsWide = 6;
constexpr int kIconCellsHigh = 3;

struct FontEntry {
    LOGFONTA description;
    std::unique_ptr<CFont> view; // what FromHandle hands out
};

struct FontTable {
    // Handle numbers start at 0x20000 and grow by 4 for each new font. A deleted font's number is
    // therefore never handed out again.
    std::uintptr_t next = 0x20000;
    std::map<std::uintptr_t, FontEntry> fonts;
};

FontTable& fonts() {
    static FontTable table;
    return table;
}

FontEntry* find_font(HGDIOBJ object) {
    auto it = fonts().fonts.find(reinterpret_cast<std::uintptr_t>(object));
    return it == fonts().fonts.end() ? nullptr : &it->second;
}

// Icon handles carry their resource id above this base.
constexpr std::uintptr_t kIconHandleBase = 0x40000;

} // namespace

HFONT CreateFontIndirectA(const LOGFONTA* description) {
    if (!description) return nullptr;
    FontTable& table = fonts();
    const std::uintptr_t number = table.next;
    table.next += 4;
    FontEntry& entry = table.fonts[number];
    entry.description = *description;
    // The face name's last byte is forced to a terminator, so a description whose name filled the
    // whole array still reads as a C string.
    entry.description.lfFaceName[sizeof entry.description.lfFaceName - 1] = '\0';
    return reinterpret_cast<HFONT>(number);
}

int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) {
    const FontEntry* entry = find_font(object);
    if (!entry || !buffer || size <= 0) return 0;
    // The copy is capped at the description's size. A smaller size copies only the first bytes,
    // and the count copied is returned.
    const int copied = std::min<int>(size, static_cast<int>(sizeof(LOGFONTA)));
    std::memcpy(buffer, &entry->description, static_cast<std::size_t>(copied));
    return copied;
}

BOOL DeleteObject(HGDIOBJ object) {
    // Returns TRUE only when an entry was removed, so deleting an unknown or already deleted
    // handle gives FALSE. Erasing the entry also frees the view FromHandle gave out for it.
    return fonts().fonts.erase(reinterpret_cast<std::uintptr_t>(object)) == 1;
}

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXICON: return kIconCellsWide;
    case SM_CYICON: return kIconCellsHigh;
    default: return 0;
    }
}

namespace orvo::mfc {

const LOGFONTA* font_description(HFONT font) {
    const FontEntry* entry = find_font(font);
    return entry ? &entry->description : nullptr;
}

bool is_bold(HFONT font) {
    const LOGFONTA* description = font_description(font);
    return description && description->lfWeight >= FW_BOLD;
}

HICON load_icon(UINT id) {
    // Returns null for an id without an icon resource. Id 5 gives handle 0x40005, which
    // icon_resource_id maps back to 5.
    if (!find_icon(id)) return nullptr;
    return reinterpret_cast<HICON>(kIconHandleBase + id);
}

UINT icon_resource_id(HICON icon) {
    const auto number = reinterpret_cast<std::uintptr_t>(icon);
    // Null and any number at or below the base give 0.
    if (number <= kIconHandleBase) return 0;
    return static_cast<UINT>(number - kIconHandleBase);
}

} // namespace orvo::mfc

CFont* CFont::FromHandle(HFONT font) {
    FontEntry* entry = find_font(font);
    if (!entry) return nullptr;
    if (!entry->view) {
        // The view is made once per entry and then reused. It is never marked as owning, so its
        // destructor leaves the font alone.
        entry->view = std::make_unique<CFont>();
        entry->view->m_hObject = font;
    }
    return entry->view.get();
}

CPaintDC::CPaintDC(CWnd* window)
    : m_hWnd(window ? window->m_hWnd : nullptr), m_hDC(reinterpret_cast<HDC>(m_hWnd)) {}

BOOL CPaintDC::DrawIcon(int x, int y, HICON icon) {
    orvo::mfc::Window* target = orvo::mfc::find_window(m_hWnd);
    // Fails for a window that is gone or a null icon. Otherwise the icon and its position are
    // appended to the window's painted list.
    if (!target || !icon) return FALSE;
    target->painted.push_back({icon, POINT{x, y}});
    return TRUE;
}
