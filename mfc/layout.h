#pragma once
// Dialog units to terminal cells. A cell is a character: a row is the dialog font's height
// (8 vertical dialog units). Across, a scale gives the cells per dialog unit (the roomy one
// 1/3, so that a Japanese character, two cells, takes about what it takes in the dialog font)
// and the layout then widens the dialog wherever a control's text needs more room than the
// scale gives it: every control keeps its text (check boxes and buttons with their marks) in
// cells of its own, one blank apart from its neighbours on its rows and from the frame of
// its group box. The compact scale (1/4, a Latin character's width, with tight marks on check
// boxes and buttons) serves narrower terminals and gives the least room the dialog can be
// shown in.
//
// Single-line controls (texts, buttons, check boxes, edits, the field of a list) sit on the
// row nearest their vertical centre; group boxes are frames from their top to their bottom
// row; frame lines are one row (or column) thick.

#include "mfc/window.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

class CMenu;

namespace orvo::mfc {

struct Scale {
    int num = 1;
    int den = 3; // cells per dialog unit across: num / den
    // Check boxes and buttons without the blank inside their marks ("[x]ID0", "[OK]"), for
    // every one of the dialog alike.
    bool tight_marks = false;
    bool operator==(const Scale&) const = default;
};
inline constexpr Scale kRoomyScale{1, 3};
inline constexpr Scale kCompactScale{1, 4, true};
// The scales tried for a screen, roomiest first.
inline constexpr Scale kScales[] = {kRoomyScale, kCompactScale};
inline constexpr int kRowDialogUnits = 8;
// The height of a closed drop-down list's field; the rest of its height is the open list.
inline constexpr int kClosedListDialogUnits = 12;
// Blank cells between neighbouring controls on a row, and between a control and its group
// box's frame.
inline constexpr int kControlGap = 1;

struct CellRect {
    int row = 0, col = 0, rows = 0, cols = 0;
    int bottom() const { return row + rows; } // first row below
    int right() const { return col + cols; }  // first column to the right
    bool contains(int r, int c) const { return r >= row && r < bottom() && c >= col && c < right(); }
    bool overlaps(const CellRect& other) const {
        return row < other.bottom() && other.row < bottom() && col < other.right() &&
               other.col < right();
    }
    bool operator==(const CellRect&) const = default;
};

// A check box's or a button's text with its marks: "[x] text" / "[ text ]", or with tight
// marks "[x]text" / "[text]"; other controls' text as it is.
std::string marked_text(const Window& control, bool tight_marks);

// Where a dialog's controls go at one scale, relative to its client area.
class DialogLayout {
  public:
    DialogLayout(const Window& dialog, Scale scale);

    Scale scale() const { return scale_; }
    // The client area: (0, 0) and its size.
    const CellRect& client() const { return client_; }
    // The control's cells; empty for a window that is not one of the dialog's controls.
    CellRect cells(const Window& control) const;

  private:
    Scale scale_;
    CellRect client_;
    std::vector<std::pair<HWND, CellRect>> cells_;
};

// The dialog's client area at a scale: (0, 0) and its size.
CellRect client_cells(const Window& dialog, Scale scale);
// The frame size at a scale.
CellRect frame_cells(const Window& dialog, Scale scale);
// The least screen the dialog can be shown on: its frame at the narrowest scale.
CellRect minimum_frame(const Window& dialog);

// A dialog on the screen: the frame around the client area (the caption in its top line),
// centred.
struct DialogPlacement {
    DialogLayout layout;
    CellRect frame;  // screen cells, frame included
    Scale scale() const { return layout.scale(); }
    CellRect client() const { return {frame.row + 1, frame.col + 1, frame.rows - 2, frame.cols - 2}; }
    CellRect system_box() const { return {frame.row, frame.col + 1, 1, 3}; } // "[-]"
    CellRect close_box() const { return {frame.row, frame.right() - 4, 1, 3}; } // "[X]"
    // A control's cells on the screen.
    CellRect on_screen(const Window& control) const;
};

// The dialog at a scale in the top left corner of the screen.
DialogPlacement place_at_scale(const Window& dialog, Scale scale);
// The roomiest scale at which the dialog fits the screen, centred; nothing when even the
// smallest does not fit.
std::optional<DialogPlacement> place_dialog(const Window& dialog, int screen_rows, int screen_cols);
// The control a mouse click at a screen cell reaches: buttons, check boxes, lists and edits
// (texts, frames, group boxes and icons let clicks through to the dialog); nullptr for none.
HWND control_at(const Window& dialog, const DialogPlacement& placement, int row, int col);

// The open list of a drop-down: item rows below the field, inside a frame; at most the
// dropped height of the template, and never past the screen's last row.
struct ListPopup {
    CellRect frame;
    CellRect items() const { return {frame.row + 1, frame.col + 1, frame.rows - 2, frame.cols - 2}; }
};
ListPopup list_popup(const Window& list, const DialogPlacement& placement, int screen_rows);

// The system menu, opened below the caption's menu box.
struct MenuPopup {
    CellRect frame;
    CellRect items() const { return {frame.row + 1, frame.col + 1, frame.rows - 2, frame.cols - 2}; }
};
MenuPopup menu_popup(const CMenu& menu, const DialogPlacement& placement);

} // namespace orvo::mfc
