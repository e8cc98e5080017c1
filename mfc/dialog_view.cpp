/*
 * Reads an open dialog's state for scripts: its caption, template id, controls, list entries,
 * focus, system menu and icons, either as a text listing or as the painted screen. Each query
 * finds the dialog's window record again from the stored handle through dialog(). A query made
 * after the window is gone therefore throws ScriptError instead of reading a record that no longer
 * exists. Lookups of a control id the dialog lacks, or of a list index it lacks, throw in the same
 * way.
 */
#include "mfc/dialog_view.h"

#include "mfc/canvas.h"
#include "mfc/gdi.h"
#include "mfc/layout.h"
#include "mfc/painter.h"
#include "mfc/user_actions.h"

#include <cstdio>

namespace orvo::mfc {
namespace {

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace

DialogView::DialogView(HWND dialog) : dialog_(dialog) {}

// Only the handle is kept, and it is looked up on every call, because the dialog window can be
// destroyed while the view still exists.
const Window& DialogView::dialog() const {
    const Window* window = find_window(dialog_);
    if (!window) throw ScriptError("the dialog is no longer open");
    return *window;
}

UINT DialogView::template_id() const {
    return dialog().template_id;
}

std::string DialogView::caption() const {
    return dialog().text;
}

const Window& DialogView::control(int id) const {
    const Window* found = child_by_id(dialog(), id);
    if (!found)
        throw ScriptError("dialog " + std::to_string(template_id()) + " has no control " + std::to_string(id));
    return *found;
}

std::vector<std::string> DialogView::entries(int id) const {
    std::vector<std::string> texts;
    for (const ListItem& item : control(id).items)
        texts.push_back(item.text);
    return texts;
}

// Both a negative index and one at or past the item count throw. With three items, only indices 0
// to 2 are answered.
DWORD_PTR DialogView::entry_data(int id, int index) const {
    const Window& list = control(id);
    if (index < 0 || static_cast<std::size_t>(index) >= list.items.size())
        throw ScriptError("list " + std::to_string(id) + " has no entry " + std::to_string(index));
    return list.items[static_cast<std::size_t>(index)].data;
}

bool DialogView::bold(int id) const {
    return is_bold(control(id).font);
}

// Returns 0 when no window has the focus or when the focused handle no longer finds a window
// record.
int DialogView::focus_id() const {
    const Window* focused = find_window(effective_focus(dialog()));
    return focused ? focused->id : 0;
}

std::vector<MenuItem> DialogView::system_menu() const {
    const Window& window = dialog();
    return window.system_menu ? window.system_menu->Items() : std::vector<MenuItem>{};
}

HICON DialogView::icon(bool big) const {
    return big ? dialog().icon : dialog().small_icon;
}

// Gives one header line, then one line per live child in template order. Each line has the id
// padded to five columns ("-" for IDC_STATIC), the kind name, then the marks and content. A
// checked check box 1001 with text "Save" reads "1001 <kind> [x] "Save"". A combo box lists its
// selection and each "text"=data pair. Frames show no text.
std::string DialogView::describe() const {
    const Window& window = dialog();
    std::string lines = "dialog " + std::to_string(window.template_id) + " " + quoted(window.text) + "\n";
    const int focus = focus_id();
    for (HWND child : window.children) {
        const Window* control = find_window(child);
        if (!control) continue;
        // The head is two blanks, five id columns, a blank and six kind columns. snprintf cuts
        // anything longer so that it fits the 32 bytes.
        char head[32];
        if (control->id == IDC_STATIC)
            std::snprintf(head, sizeof head, "  %5s %-6s", "-", kind_name(control->kind));
        else
            std::snprintf(head, sizeof head, "  %5d %-6s", control->id, kind_name(control->kind));
        std::string line = head;
        if (control->kind == WindowKind::CheckBox) line += control->check ? " [x]" : " [ ]";
        if (!control->enabled) line += " disabled";
        // Static controls are never marked focused, even when the focused id equals IDC_STATIC.
        if (control->id != IDC_STATIC && control->id == focus) line += " focused";
        if (is_bold(control->font)) line += " bold";
        if (control->kind == WindowKind::ComboBox) {
            line += " selected " + std::to_string(control->selection) + ":";
            for (const ListItem& item : control->items)
                line += " " + quoted(item.text) + "=" + std::to_string(item.data);
        } else if (control->kind == WindowKind::Icon) {
            line += " icon " + std::to_string(icon_resource_id(control->icon));
        } else if (control->kind != WindowKind::Frame) {
            line += " " + quoted(control->text);
        }
        lines += line + "\n";
    }
    return lines;
}

// Always paints at the roomy scale, in the top left corner. The canvas is exactly the frame's
// size, whatever the terminal's size. The input, when given, is handed to the painter unchanged.
std::string DialogView::screen(const DialogInput* input) const {
    const Window& window = dialog();
    const DialogPlacement placement = place_at_scale(window, kRoomyScale);
    MemoryCanvas canvas(placement.frame.rows, placement.frame.cols);
    paint_dialog(canvas, window, placement, input);
    return canvas.text();
}

} // namespace orvo::mfc
