/*
 * Turns one message box call into a box on the terminal and reads its answer from keys and clicks.
 * The constructor takes the buttons from the style's type and focuses the style's default button.
 * lay_out wraps the text at a given width and sizes the box at the screen's top left; place
 * centres that layout or gives nothing when it does not fit, and room_needed searches for a width
 * at which it fits. press and click turn input into a button id, and paint draws a Geometry that
 * place returned, whose button cells follow the order of buttons_.
 */
#include "mfc/message_box_view.h"

#include "mfc/menu.h"
#include "mfc/text_cells.h"

#include <algorithm>
#include <array>

namespace orvo::mfc {
namespace {

// The text wraps at the screen's width less the box's frame, its inner margins, the icon's
// mark and one column of the screen on each side; never narrower than this.
constexpr int kNarrowestText = 8;
// The columns kept free at each side of the screen; text_width subtracts this twice.
constexpr int kScreenMargin = 1;
// The cells between neighbouring button faces; lay_out uses it both to sum the buttons' width and
// to place each face.
constexpr int kButtonGap = 2;

struct ButtonLabel {
    int id;
    const char* label;
};
// Read by message_box_button_label by a linear search; any id not listed here is labelled "?".
constexpr std::array<ButtonLabel, 7> kButtonLabels = {{
    {IDOK, "OK"},
    {IDCANCEL, "キャンセル"},
    {IDABORT, "中止(&A)"},
    {IDRETRY, "再試行(&R)"},
    {IDIGNORE, "無視(&I)"},
    {IDYES, "はい(&Y)"},
    {IDNO, "いいえ(&N)"},
}};

// The label as drawn, its '&' marks removed and bracketed: "OK" becomes "[ OK ]", six cells.
std::string button_face(int id) {
    return "[ " + menu_display_text(message_box_button_label(id)) + " ]";
}

} // namespace

// Every branch returns at least one id, so buttons_ is never empty, which press's modulo and
// focused_button depend on.
std::vector<int> message_box_buttons(UINT style) {
    // Only the type bits count; MB_OK and any type not listed get the single OK button.
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
    }
}

std::string message_box_button_label(int id) {
    for (const ButtonLabel& entry : kButtonLabels)
        if (entry.id == id) return entry.label;
    return "?";
}

// Only the icon bits count; no icon or one not listed gives an empty mark, and then mark_cols is
// 0.
std::string message_box_icon_mark(UINT style) {
    switch (style & MB_ICONMASK) {
    case MB_ICONHAND: return "(X)";
    case MB_ICONQUESTION: return "(?)";
    case MB_ICONEXCLAMATION: return "(!)";
    case MB_ICONASTERISK: return "(i)";
    default: return "";
    }
}

MessageBoxView::MessageBoxView(winapi::MessageBoxCall call)
    : call_(std::move(call)), buttons_(message_box_buttons(call_.style)) {
    const auto it = std::find(buttons_.begin(), buttons_.end(), winapi::default_button(call_.style));
    // When the default names a button this type lacks, for example the third on a two-button box,
    // the first button gets the focus.
    focused_ = it == buttons_.end() ? 0 : static_cast<std::size_t>(it - buttons_.begin());
}

// The mark plus two columns before the text: "(X)" takes 3 cells, so 5; no mark takes none.
int MessageBoxView::mark_cols() const {
    const std::string mark = message_box_icon_mark(call_.style);
    return mark.empty() ? 0 : text_cells(mark) + 2;
}

// The 4 is the frame's border and one margin column on each side. With 80 columns and a 3-cell
// mark: 80 - 2 - 4 - 5 = 69. The result falls one for one with screen_cols, which room_needed
// uses.
int MessageBoxView::text_width(int screen_cols) const {
    return screen_cols - 2 * kScreenMargin - 4 - mark_cols();
}

MessageBoxView::Geometry MessageBoxView::lay_out(int width) const {
    Geometry geometry;
    geometry.lines = wrap_text(call_.text, width);
    // Drops trailing empty lines, such as one from a final newline, but keeps one line so an empty
    // text still gets a row.
    while (geometry.lines.size() > 1 && geometry.lines.back().empty())
        geometry.lines.pop_back();
    int text_cols = 0;
    for (const std::string& line : geometry.lines)
        text_cols = std::max(text_cols, text_cells(line));
    // Starting one gap below zero leaves n - 1 gaps between n faces: three 6-cell faces take 3 * 6
    // + 2 * 2 = 22 cells.
    int buttons_cols = -kButtonGap;
    for (int id : buttons_)
        buttons_cols += text_cells(button_face(id)) + kButtonGap;

    const int lines = static_cast<int>(geometry.lines.size());
    // The widest of the mark with the text, the row of buttons, the caption with room around it in
    // the top border, and a floor of 16.
    const int inner_cols = std::max({mark_cols() + text_cols, buttons_cols, text_cells(call_.caption) + 6, 16});
    // Border, blank row, the text lines, blank row, button row, border: text starts at row 2 and
    // the buttons sit at rows - 2.
    const int rows = lines + 5;
    const int cols = inner_cols + 4;
    geometry.frame = {0, 0, rows, cols};
    geometry.text = {2, 2 + mark_cols(), lines, text_cols};
    // The buttons are centred as one group: a 24-column box with 6 cells of buttons starts them at
    // column 9.
    int col = (cols - buttons_cols) / 2;
    for (int id : buttons_) {
        const int face = text_cells(button_face(id));
        geometry.buttons.push_back({rows - 2, col, 1, face});
        col += face + kButtonGap;
    }
    return geometry;
}

std::optional<MessageBoxView::Geometry> MessageBoxView::place(int screen_rows, int screen_cols) const {
    const int width = text_width(screen_cols);
    // Below kNarrowestText the text is not wrapped at all and the box counts as not fitting.
    if (width < kNarrowestText) return std::nullopt;
    Geometry geometry = lay_out(width);
    const int rows = geometry.frame.rows;
    const int cols = geometry.frame.cols;
    // A box taller than the screen fails even where a narrower wrap could not save rows.
    if (rows > screen_rows || cols > screen_cols) return std::nullopt;
    const int top = (screen_rows - rows) / 2;
    const int left = (screen_cols - cols) / 2;
    geometry.frame.row += top;
    geometry.frame.col += left;
    geometry.text.row += top;
    geometry.text.col += left;
    for (CellRect& button : geometry.buttons) {
        button.row += top;
        button.col += left;
    }
    return geometry;
}

CellRect MessageBoxView::room_needed(int screen_cols) const {
    // The text wraps for the screen's width, so the rows needed depend on the columns: at
    // these columns, or the fewest beyond them that the box fits across.
    int cols = std::max(screen_cols, kNarrowestText - text_width(0));
    // Each extra column widens the wrap by one, and the first width at which the frame fits across
    // ends the search.
    while (lay_out(text_width(cols)).frame.cols > cols)
        ++cols;
    return {0, 0, lay_out(text_width(cols)).frame.rows, cols};
}

std::optional<int> MessageBoxView::escape_answer() const {
    if (std::find(buttons_.begin(), buttons_.end(), IDCANCEL) != buttons_.end()) return IDCANCEL;
    if (buttons_.size() == 1 && buttons_[0] == IDOK) return IDOK;
    return std::nullopt;
}

std::optional<int> MessageBoxView::press(const Key& key) {
    const std::size_t count = buttons_.size();
    switch (key.code) {
    case KeyCode::Left:
    case KeyCode::BackTab:
    case KeyCode::Up:
        // Adding count first keeps the unsigned index from going below zero, so Left on the first
        // button moves to the last.
        focused_ = (focused_ + count - 1) % count;
        return std::nullopt;
    case KeyCode::Right:
    case KeyCode::Tab:
    case KeyCode::Down:
        focused_ = (focused_ + 1) % count;
        return std::nullopt;
    case KeyCode::Enter:
    case KeyCode::Space:
        return buttons_[focused_];
    case KeyCode::Escape:
        return escape_answer();
    case KeyCode::Character: {
        // Only ASCII capitals are folded, to match menu_mnemonic's lower case: Y and y both choose
        // "はい(&Y)". Labels with no '&', such as "OK", have no key here.
        const char32_t wanted = key.ch >= U'A' && key.ch <= U'Z' ? key.ch - U'A' + U'a' : key.ch;
        for (int id : buttons_)
            if (menu_mnemonic(message_box_button_label(id)) == wanted) return id;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<int> MessageBoxView::click(const Geometry& geometry, int row, int col) const {
    // The i-th rectangle belongs to the i-th button because lay_out pushed them in buttons_ order.
    for (std::size_t i = 0; i < geometry.buttons.size() && i < buttons_.size(); ++i)
        if (geometry.buttons[i].contains(row, col)) return buttons_[i];
    return std::nullopt;
}

void MessageBoxView::paint(Canvas& canvas, const Geometry& geometry) const {
    fill_rect(canvas, geometry.frame, kAttrNormal);
    draw_frame(canvas, geometry.frame, kAttrNormal);
    put_text(canvas, geometry.frame.row, geometry.frame.col + 2, " " + call_.caption + " ",
             geometry.frame.cols - 4, kAttrBold);
    const std::string mark = message_box_icon_mark(call_.style);
    // The mark sits in the left margin on the first text row, clipped to 3 cells.
    if (!mark.empty()) put_text(canvas, geometry.text.row, geometry.frame.col + 2, mark, 3, kAttrBold);
    for (std::size_t i = 0; i < geometry.lines.size(); ++i)
        put_text(canvas, geometry.text.row + static_cast<int>(i), geometry.text.col, geometry.lines[i],
                 geometry.text.cols, kAttrNormal);
    for (std::size_t i = 0; i < geometry.buttons.size() && i < buttons_.size(); ++i) {
        const CellRect& face = geometry.buttons[i];
        put_text(canvas, face.row, face.col, button_face(buttons_[i]), face.cols,
                 i == focused_ ? kAttrReverse | kAttrBold : kAttrNormal);
    }
    // The box has no caret, so the terminal's cursor is hidden.
    canvas.set_cursor(std::nullopt);
}

} // namespace orvo::mfc
