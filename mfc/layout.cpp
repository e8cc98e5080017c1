#include "mfc/layout.h"

#include "mfc/gdi.h"
#include "mfc/menu.h"
#include "mfc/text_cells.h"

#include <algorithm>
#include <map>

namespace orvo::mfc {

std::string marked_text(const Window& control, bool tight_marks) {
    const std::string blank = tight_marks ? "" : " ";
    switch (control.kind) {
    case WindowKind::CheckBox: return (control.check ? "[x]" : "[ ]") + blank + control.text;
    case WindowKind::PushButton: return "[" + blank + control.text + blank + "]";
    default: return control.text;
    }
}

namespace {

// Dialog units to the nearest column (halves round up); coordinates are never negative.
int column(int units, Scale scale) {
    return (2 * units * scale.num + scale.den) / (2 * scale.den);
}

// Doubled vertical dialog units to the nearest row.
int row_of_doubled(int doubled_units) {
    return (doubled_units + kRowDialogUnits) / (2 * kRowDialogUnits);
}

int row(int units) {
    return row_of_doubled(2 * units);
}

bool is_mouse_target(WindowKind kind) {
    switch (kind) {
    case WindowKind::PushButton:
    case WindowKind::CheckBox:
    case WindowKind::ComboBox:
    case WindowKind::Edit: return true;
    default: return false;
    }
}

const IconResource* icon_art(const Window& control) {
    return control.kind == WindowKind::Icon ? find_icon(icon_resource_id(control.icon)) : nullptr;
}

// The cells a control takes as the painter draws it: its marked text, an icon's picture, the
// least field of a list or an edit, a group box's title in its frame.
int text_cells_needed(const Window& control, bool tight_marks) {
    switch (control.kind) {
    case WindowKind::CheckBox:
    case WindowKind::PushButton: return text_cells(marked_text(control, tight_marks));
    case WindowKind::Static: return std::max(1, text_cells(control.text));
    case WindowKind::GroupBox: return control.text.empty() ? 2 : text_cells(" " + control.text + " ") + 4;
    case WindowKind::ComboBox: return 5; // "[" one cell " v]"
    case WindowKind::Edit: return 3;     // "[" one cell "]"
    case WindowKind::Icon: {
        int widest = 1;
        if (const IconResource* art = icon_art(control))
            for (std::string_view line : art->rows)
                widest = std::max(widest, text_cells(line));
        return widest;
    }
    case WindowKind::Frame:
    case WindowKind::Dialog: return 1;
    }
    return 1;
}

// A control as the layout sees it: its rows (which no scale changes), its left and right
// edges in dialog units, and the cells its text needs. A span (a group box, a horizontal
// frame line) takes the columns of its edges; any other control starts at its left edge and
// takes at least the cells its text needs.
struct Item {
    const Window* window = nullptr;
    int top = 0, rows = 1;
    int left = 0, right = 0;
    int need = 1;
    bool span = false;

    int bottom() const { return top + rows; }
    bool shares_a_row_with(const Item& other) const { return top < other.bottom() && other.top < bottom(); }
    // Whether this is a group box with other inside its frame.
    bool frames(const Item& other) const {
        return window->kind == WindowKind::GroupBox && &other != this && other.left >= left && other.left < right &&
               other.top > top && other.bottom() < bottom();
    }
};

Item item_of(const Window& control, bool tight_marks) {
    Item item;
    item.window = &control;
    item.left = control.x;
    item.right = control.x + control.cx;
    item.need = text_cells_needed(control, tight_marks);
    switch (control.kind) {
    case WindowKind::GroupBox:
        item.top = row(control.y);
        item.rows = std::max(2, row(control.y + control.cy) - item.top + 1);
        item.span = true;
        break;
    case WindowKind::Icon: {
        const IconResource* art = icon_art(control);
        item.top = row(control.y);
        item.rows = std::max({1, row(control.y + control.cy) - item.top, art ? static_cast<int>(art->rows.size()) : 0});
        break;
    }
    case WindowKind::Frame:
        if (control.cy <= control.cx) {
            item.top = row_of_doubled(2 * control.y + control.cy);
            item.span = true;
        } else {
            item.top = row(control.y);
            item.rows = std::max(1, row(control.y + control.cy) - item.top);
        }
        break;
    case WindowKind::ComboBox:
        item.top = row_of_doubled(2 * control.y + std::min(control.cy, kClosedListDialogUnits));
        break;
    default:
        item.top = row_of_doubled(2 * control.y + control.cy);
        break;
    }
    return item;
}

// The column of each edge, found as the longest path through "this edge lies at least so many
// cells right of that one" constraints, taken from left to right over the edges: an edge lies
// where the scale puts it relative to the edge before it, or further right when a constraint
// asks for more.
class ColumnSolver {
  public:
    explicit ColumnSolver(Scale scale) : scale_(scale) {}

    void at_least(int from, int to, int cells) {
        if (from < to) constraints_.push_back({from, to, cells});
    }
    void edge(int units) { columns_[units] = 0; }

    void solve() {
        std::sort(constraints_.begin(), constraints_.end(),
                  [](const Constraint& a, const Constraint& b) { return a.to < b.to; });
        for (const Constraint& constraint : constraints_)
            edge(constraint.to), edge(constraint.from);
        auto next = constraints_.begin();
        int previous_units = 0, previous_column = 0;
        for (auto& [units, col] : columns_) {
            col = previous_column + column(units, scale_) - column(previous_units, scale_);
            for (; next != constraints_.end() && next->to == units; ++next)
                col = std::max(col, columns_.at(next->from) + next->cells);
            previous_units = units;
            previous_column = col;
        }
    }
    int operator[](int units) const { return columns_.at(units); }

  private:
    struct Constraint {
        int from, to, cells;
    };
    Scale scale_;
    std::vector<Constraint> constraints_;
    std::map<int, int> columns_{{0, 0}};
};

} // namespace


DialogLayout::DialogLayout(const Window& dialog, Scale scale) : scale_(scale) {
    std::vector<Item> items;
    for (HWND child : dialog.children)
        if (const Window* control = find_window(child)) items.push_back(item_of(*control, scale.tight_marks));

    ColumnSolver columns(scale);
    const int edge = dialog.cx;
    columns.edge(edge);
    // A text longer than the roomy scale's whole width to the dialog's edge (one from a file,
    // say) is cut there rather than widening the dialog without end.
    auto room_to_edge = [&](const Item& item) { return column(edge - item.left, kRoomyScale); };
    for (const Item& item : items) {
        columns.edge(item.left);
        columns.edge(item.right);
        columns.at_least(0, item.left, kControlGap);
        if (item.span) {
            columns.at_least(item.left, item.right, item.need);
            columns.at_least(item.right, edge, kControlGap);
        } else {
            columns.at_least(item.left, edge, std::min(item.need, room_to_edge(item)) + kControlGap);
        }
        for (const Item& other : items) {
            if (item.frames(other)) {
                // A blank between the frame and what it holds, on both sides.
                columns.at_least(item.left, other.left, 1 + kControlGap);
                if (other.span)
                    columns.at_least(other.right, item.right, 1 + kControlGap);
                else
                    columns.at_least(other.left, item.right, other.need + kControlGap + 1);
            } else if (!other.frames(item) && item.shares_a_row_with(other) && item.left < other.left) {
                // other to the right on a row they share.
                if (item.span)
                    columns.at_least(item.right, other.left, kControlGap);
                else
                    columns.at_least(item.left, other.left, item.need + kControlGap);
            }
        }
    }
    columns.solve();

    client_ = {0, 0, std::max(1, row(dialog.cy)), std::max(1, columns[edge])};
    for (const Item& item : items) {
        CellRect cells{item.top, columns[item.left], std::min(item.rows, std::max(1, client_.rows - item.top)), 1};
        if (item.span) {
            cells.cols = columns[item.right] - cells.col;
        } else {
            // As wide as the template makes it, or as its text needs, up to the next control
            // on its rows or its group box's frame.
            int limit = client_.cols;
            for (const Item& other : items) {
                if (other.frames(item))
                    limit = std::min(limit, columns[other.right] - 1 - kControlGap);
                else if (other.left > item.left && other.shares_a_row_with(item))
                    limit = std::min(limit, columns[other.left] - kControlGap);
            }
            const int wanted = std::max(cells.col + item.need, columns[item.right]);
            cells.cols = std::min(wanted, limit) - cells.col;
        }
        cells.cols = std::max(1, cells.cols);
        cells_.emplace_back(item.window->handle, cells);
    }
}

CellRect DialogLayout::cells(const Window& control) const {
    for (const auto& [handle, cells] : cells_)
        if (handle == control.handle) return cells;
    return {};
}

CellRect client_cells(const Window& dialog, Scale scale) {
    return DialogLayout(dialog, scale).client();
}

CellRect frame_cells(const Window& dialog, Scale scale) {
    const CellRect client = client_cells(dialog, scale);
    return {0, 0, client.rows + 2, client.cols + 2};
}

CellRect minimum_frame(const Window& dialog) {
    // Rounding can make a roomier scale a column narrower than a smaller one: the least of all.
    CellRect least = frame_cells(dialog, kScales[0]);
    for (Scale scale : kScales) {
        const CellRect frame = frame_cells(dialog, scale);
        if (frame.cols < least.cols) least = frame;
    }
    return least;
}

CellRect DialogPlacement::on_screen(const Window& control) const {
    CellRect cells = layout.cells(control);
    cells.row += client().row;
    cells.col += client().col;
    return cells;
}

DialogPlacement place_at_scale(const Window& dialog, Scale scale) {
    DialogLayout layout(dialog, scale);
    const CellRect frame{0, 0, layout.client().rows + 2, layout.client().cols + 2};
    return {std::move(layout), frame};
}

std::optional<DialogPlacement> place_dialog(const Window& dialog, int screen_rows, int screen_cols) {
    for (Scale scale : kScales) {
        DialogPlacement placement = place_at_scale(dialog, scale);
        CellRect& frame = placement.frame;
        if (frame.rows > screen_rows || frame.cols > screen_cols) continue;
        frame.row = (screen_rows - frame.rows) / 2;
        frame.col = (screen_cols - frame.cols) / 2;
        return placement;
    }
    return std::nullopt;
}

HWND control_at(const Window& dialog, const DialogPlacement& placement, int r, int c) {
    // The first control in the template is the top one where controls overlap.
    for (HWND child : dialog.children) {
        const Window* control = find_window(child);
        if (control && is_mouse_target(control->kind) && placement.on_screen(*control).contains(r, c))
            return child;
    }
    return nullptr;
}

ListPopup list_popup(const Window& list, const DialogPlacement& placement, int screen_rows) {
    const CellRect field = placement.on_screen(list);
    const int dropped = std::max(1, (list.cy - kClosedListDialogUnits) / kRowDialogUnits);
    const int items = std::max(1, std::min<int>(dropped, static_cast<int>(list.items.size())));
    const int room = std::max(1, screen_rows - (field.row + 1) - 2);
    return {{field.row + 1, field.col, std::min(items, room) + 2, std::max(field.cols, 4)}};
}

MenuPopup menu_popup(const CMenu& menu, const DialogPlacement& placement) {
    int widest = 0;
    for (const MenuItem& item : menu.Items())
        widest = std::max(widest, text_cells(menu_display_text(item.text)));
    return {{placement.frame.row + 1, placement.frame.col + 1, menu.GetMenuItemCount() + 2, widest + 4}};
}

} // namespace orvo::mfc
