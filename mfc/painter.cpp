/*
 * Draws dialogs from their window records, and the screen that stands in for one that does not
 * fit. paint_dialog fills the frame, draws the caption and the painted icons, then, unless the
 * dialog is minimized, each child in the cells the placement gives it, and last an open list or
 * system menu over the controls. Focus, the Enter button's emphasis, pop-ups and the caret appear
 * only when a DialogInput is passed. The cursor is left showing only where a focused edit field
 * put it in Controls mode; every other path hides it. paint_too_small clears the canvas and
 * centres a message about the room needed.
 */
#include "mfc/painter.h"

#include "mfc/gdi.h"
#include "mfc/menu.h"
#include "mfc/resources.h"
#include "mfc/text_cells.h"
#include "mfc/user_actions.h"

#include <algorithm>
#include <string>

namespace orvo::mfc {
namespace {

// Only ever widens: text already as wide as cells or wider comes back unchanged, so callers clip
// before padding.
std::string pad_to(std::string text, int cells) {
    const int used = text_cells(text);
    if (used < cells) text.append(static_cast<std::size_t>(cells - used), ' ');
    return text;
}

void paint_icon(Canvas& canvas, HICON icon, const CellRect& area, unsigned attr) {
    // An icon without art draws nothing; the art is clipped to the area's rows and columns.
    const IconResource* art = find_icon(icon_resource_id(icon));
    if (!art) return;
    for (int r = 0; r < area.rows && r < static_cast<int>(art->rows.size()); ++r)
        put_text(canvas, area.row + r, area.col, art->rows[static_cast<std::size_t>(r)], area.cols, attr);
}

struct ControlState {
    bool focused = false;
    // The Enter button is the focused button when the focus is on one, else the dialog's default
    // button.
    bool presses_on_enter = false; // the button Enter presses now
};

// own: the control's cells, which the layout made wide enough for its text and marks.
void paint_control(Canvas& canvas, const Window& control, const CellRect& own, bool tight_marks,
                   ControlState state) {
    // Disabled controls are dimmed and bold fonts add bold; the reverse-video focus is applied
    // only to check boxes, buttons, drop-down lists and edit fields.
    unsigned attr = control.enabled ? kAttrNormal : kAttrDim;
    if (is_bold(control.font)) attr |= kAttrBold;
    const unsigned focus = state.focused ? kAttrReverse : kAttrNormal;
    switch (control.kind) {
    case WindowKind::Static: {
        const int used = text_cells(control.text);
        // Centred statics start half the spare cells in: 20 cells holding 6 start at 7. Text wider
        // than the cells starts at the left edge rather than before it.
        const int offset = (control.style & SS_TYPEMASK) == SS_CENTER ? std::max(0, (own.cols - used) / 2) : 0;
        put_text(canvas, own.row, own.col + offset, control.text, own.cols - offset, attr);
        break;
    }
    case WindowKind::GroupBox:
        // The box's frame is never bold, though its title may be.
        draw_frame(canvas, own, attr & ~kAttrBold);
        // The title starts two cells in and is clipped four cells short, leaving the corners and a
        // cell of border at each end.
        if (!control.text.empty() && own.cols > 4)
            put_text(canvas, own.row, own.col + 2, " " + control.text + " ", own.cols - 4, attr);
        break;
    case WindowKind::Frame:
        // A one-row frame is a horizontal rule; any taller one is a vertical line down its left
        // column.
        if (own.rows == 1)
            draw_horizontal(canvas, own.row, own.col, own.cols, attr);
        else
            for (int r = own.row; r < own.bottom(); ++r)
                canvas.put_line(r, own.col, LineGlyph::Vertical, attr);
        break;
    case WindowKind::Icon:
        paint_icon(canvas, control.icon, own, attr);
        break;
    case WindowKind::CheckBox: {
        put_text(canvas, own.row, own.col, marked_text(control, tight_marks), own.cols, attr | focus);
        break;
    }
    case WindowKind::PushButton: {
        const std::string shown = marked_text(control, tight_marks);
        // The marked text is centred in the button's cells like SS_CENTER statics.
        const int offset = std::max(0, (own.cols - text_cells(shown)) / 2);
        const unsigned emphasis = state.presses_on_enter ? kAttrBold : kAttrNormal;
        put_text(canvas, own.row, own.col + offset, shown, own.cols - offset, attr | emphasis | focus);
        break;
    }
    case WindowKind::ComboBox: {
        // A selection of -1 or past the end shows an empty field.
        const bool chosen = control.selection >= 0 &&
                            static_cast<std::size_t>(control.selection) < control.items.size();
        const std::string entry = chosen ? control.items[static_cast<std::size_t>(control.selection)].text : "";
        const int inner = std::max(0, own.cols - 4);
        // The field is '[', inner cells, " v]": inner + 4 cells, exactly own.cols once the control
        // is at least 4 wide.
        const std::string field = "[" + pad_to(clip_to_cells(entry, inner), inner) + " v]";
        put_text(canvas, own.row, own.col, field, own.cols, attr | focus);
        break;
    }
    case WindowKind::Edit: {
        // The field scrolls so that the caret stays in view; the focus shows on the whole
        // field, the caret as the terminal's cursor.
        const CellRect& cells = own;
        const int inner = std::max(1, cells.cols - 2);
        // The caret is used as a byte offset into the UTF-8 text; before holds the characters to
        // its left.
        const std::u32string before = decode_utf8(std::string_view(control.text).substr(0, control.caret));
        std::size_t skip = 0;
        // Drops characters from the left until the text before the caret takes fewer than inner
        // cells, leaving a cell for the caret: with inner 10 and 12 one-cell characters before it,
        // 3 are skipped and the caret shows 9 cells in.
        for (int shown = text_cells(before); skip < before.size() && shown >= inner; ++skip)
            shown -= char_cells(before[skip]);
        const std::u32string all = decode_utf8(control.text);
        // before is a prefix of all, so skipping the same count of characters lines the two up;
        // the rest is clipped to inner cells.
        const std::string visible = clip_to_cells(encode_utf8(std::u32string_view(all).substr(skip)), inner);
        put_text(canvas, cells.row, cells.col, "[" + pad_to(visible, inner) + "]", cells.cols, attr | focus);
        if (state.focused)
            canvas.set_cursor(std::make_pair(
                cells.row, cells.col + 1 + text_cells(std::u32string_view(before).substr(skip))));
        break;
    }
    case WindowKind::Dialog:
        break;
    }
}

void paint_caption(Canvas& canvas, const Window& dialog, const DialogPlacement& placement, bool active) {
    const CellRect& frame = placement.frame;
    const unsigned attr = active ? kAttrBold : kAttrNormal;
    // An inactive dialog's frame is dimmed and its caption not bold.
    draw_frame(canvas, frame, active ? kAttrNormal : kAttrDim);
    if (dialog.system_menu) {
        put_text(canvas, frame.row, placement.system_box().col, "[-]", 3, attr);
        put_text(canvas, frame.row, placement.close_box().col, "[X]", 3, attr);
    }
    // The title starts after the [-] box's room and leaves ten columns of border; a frame of fewer
    // than ten columns gets no title.
    put_text(canvas, frame.row, frame.col + 5, " " + dialog.text + " ", std::max(0, frame.cols - 10), attr);
}

void paint_open_list(Canvas& canvas, const Window& list, const DialogPlacement& placement,
                     const DialogInput& input) {
    // Given the canvas rows so the pop-up can be sized for the screen.
    const ListPopup popup = list_popup(list, placement, canvas.rows());
    const CellRect items = popup.items();
    fill_rect(canvas, popup.frame, kAttrNormal);
    draw_frame(canvas, popup.frame, kAttrNormal);
    const int count = static_cast<int>(list.items.size());
    const int top = input.first_shown_entry(items.rows);
    // Rows past the last entry are left blank; the highlighted entry is drawn in reverse.
    for (int r = 0; r < items.rows && top + r < count; ++r) {
        const int index = top + r;
        const unsigned attr = index == input.highlight() ? kAttrReverse : kAttrNormal;
        put_text(canvas, items.row + r, items.col,
                 pad_to(clip_to_cells(list.items[static_cast<std::size_t>(index)].text, items.cols), items.cols),
                 items.cols, attr);
    }
}

void paint_menu(Canvas& canvas, const CMenu& menu, const DialogPlacement& placement, int highlight) {
    const MenuPopup popup = menu_popup(menu, placement);
    const CellRect items = popup.items();
    fill_rect(canvas, popup.frame, kAttrNormal);
    draw_frame(canvas, popup.frame, kAttrNormal);
    // Row r draws the menu's item r; separators become a rule across the row.
    for (int r = 0; r < items.rows; ++r) {
        const MenuItem& item = menu.Items()[static_cast<std::size_t>(r)];
        if (item.separator()) {
            draw_horizontal(canvas, items.row + r, items.col, items.cols, kAttrNormal);
            continue;
        }
        unsigned attr = item.enabled() ? kAttrNormal : kAttrDim;
        if (r == highlight) attr |= kAttrReverse;
        // Filling the row first spreads the highlight across the full width, past the end of the
        // text.
        fill(canvas, items.row + r, items.col, items.cols, attr);
        // The item's key ('&' before it) is underlined.
        int col = items.col + 1;
        const std::string& text = item.text;
        for (std::size_t i = 0; i < text.size();) {
            // "&C" underlines C; "&&" skips the first '&' and draws the second plainly; a lone '&'
            // at the end is drawn as is.
            const bool key = text[i] == '&' && i + 1 < text.size() && text[i + 1] != '&';
            if (text[i] == '&' && i + 1 < text.size()) ++i;
            std::size_t end = i + 1;
            // Takes one UTF-8 character: its lead byte and the continuation bytes that follow it.
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                ++end;
            // put_text returns the cells it used, which moves col past wide characters.
            col += put_text(canvas, items.row + r, col, text.substr(i, end - i),
                            items.right() - col, attr | (key ? kAttrUnderline : kAttrNormal));
            i = end;
        }
    }
}

} // namespace

void paint_dialog(Canvas& canvas, const Window& dialog, const DialogPlacement& placement,
                  const DialogInput* input) {
    fill_rect(canvas, placement.frame, kAttrNormal);
    // The dialog with input draws as the active one.
    paint_caption(canvas, dialog, placement, input != nullptr);
    const CellRect client = placement.client();
    // Painted icons are drawn before the minimized check, so a minimized dialog still shows them;
    // each takes the system icon size at its client offset.
    for (const PaintedIcon& painted : dialog.painted)
        paint_icon(canvas, painted.icon,
                   {client.row + painted.at.y, client.col + painted.at.x,
                    GetSystemMetrics(SM_CYICON), GetSystemMetrics(SM_CXICON)},
                   kAttrNormal);
    if (dialog.minimized) return;

    // Without input nothing is focused and no button takes Enter's emphasis.
    const HWND focus = input ? effective_focus(dialog) : nullptr;
    const Window* focused = find_window(focus);
    const bool focus_on_button = focused && focused->kind == WindowKind::PushButton;
    const int enter_button = default_button_id(dialog);
    for (HWND child : dialog.children) {
        const Window* control = find_window(child);
        if (!control) continue;
        ControlState state;
        state.focused = child == focus;
        state.presses_on_enter = input && control->kind == WindowKind::PushButton &&
                                 (focus_on_button ? child == focus : control->id == enter_button);
        paint_control(canvas, *control, placement.on_screen(*control), placement.scale().tight_marks, state);
    }
    if (!input) return;
    if (input->mode() == DialogInput::Mode::ListOpen) {
        if (const Window* list = find_window(input->open_list())) paint_open_list(canvas, *list, placement, *input);
    } else if (input->mode() == DialogInput::Mode::MenuOpen && dialog.system_menu) {
        paint_menu(canvas, *dialog.system_menu, placement, input->highlight());
    }
    // The cursor stays only where a focused edit field put it while the controls take keys; an
    // open pop-up or any other focus hides it.
    if (!focused || focused->kind != WindowKind::Edit || input->mode() != DialogInput::Mode::Controls)
        canvas.set_cursor(std::nullopt);
}

void paint_too_small(Canvas& canvas, const CellRect& needed, EscapeKey escape) {
    canvas.clear();
    // Tells the room needed and the room there is, as columns × rows, then adds what Esc does.
    std::string message = "端末が小さすぎて表示できません。\n必要な大きさ： " + std::to_string(needed.cols) + " 桁 × " +
                          std::to_string(needed.rows) + " 行（この端末は " + std::to_string(canvas.cols()) + " 桁 × " +
                          std::to_string(canvas.rows()) + " 行）\n端末を広げてください。";
    switch (escape) {
    case EscapeKey::Cancels: message += "Esc キーで取り消します。"; break;
    case EscapeKey::Closes: message += "Esc キーで閉じます。"; break;
    case EscapeKey::Inactive: break;
    }
    // Wrapped one column in from each side and centred top to bottom; a message taller than the
    // screen starts at row 0.
    const std::vector<std::string> lines = wrap_text(message, std::max(1, canvas.cols() - 2));
    const int top = std::max(0, (canvas.rows() - static_cast<int>(lines.size())) / 2);
    for (std::size_t i = 0; i < lines.size(); ++i)
        put_text(canvas, top + static_cast<int>(i), 1, lines[i], canvas.cols() - 1, kAttrBold);
    canvas.set_cursor(std::nullopt);
}

} // namespace orvo::mfc
