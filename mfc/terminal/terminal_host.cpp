/*
 * Runs modal dialogs and message boxes in the terminal. running_ is a stack of the dialogs being
 * run, each with its DialogInput; run_modal pushes one and loops, drawing and reading events,
 * until its dialog ends, and pops it however the loop is left. draw paints every running dialog
 * bottom to top, with only the top one taking input unless a box is shown, then the box, or a
 * notice of the room needed in their place. show runs a box's own loop until it gets an answer.
 * The screen is made on first use and release drops it.
 */
#include "mfc/terminal/terminal_host.h"

#include "mfc/dialog.h"
#include "mfc/layout.h"
#include "mfc/menu.h"
#include "mfc/message_box_view.h"
#include "mfc/painter.h"
#include "mfc/user_actions.h"

namespace orvo::mfc {
namespace {

// A dialog whose record is gone counts as ended, so run_modal stops rather than waiting on it.
bool has_ended(HWND dialog) {
    const Window* window = find_window(dialog);
    return !window || window->end_result.has_value();
}

} // namespace

TerminalHost::~TerminalHost() {
    release();
}

void TerminalHost::release() {
    screen_.reset();
}

TerminalScreen& TerminalHost::screen() {
    if (!screen_) screen_ = std::make_unique<TerminalScreen>();
    return *screen_;
}

std::optional<CellRect> TerminalHost::room_missing() {
    // Every running dialog shows (the top one over the others) or none: the room for the
    // largest of them.
    CellRect needed;
    // needed is the largest minimum frame in each direction: 40 × 10 and 30 × 12 need 40 columns
    // and 12 rows. One dialog that cannot be placed is enough to show none.
    bool missing = false;
    for (const Running& running : running_) {
        const Window* window = find_window(running.dialog);
        if (!window) continue;
        const CellRect least = minimum_frame(*window);
        needed.rows = std::max(needed.rows, least.rows);
        needed.cols = std::max(needed.cols, least.cols);
        missing = missing || !place_dialog(*window, screen().rows(), screen().cols());
    }
    if (!missing) return std::nullopt;
    return needed;
}

void TerminalHost::draw(const MessageBoxView* box) {
    TerminalScreen& canvas = screen();
    canvas.clear();
    const std::optional<CellRect> dialogs_need = room_missing();
    if (!dialogs_need) {
        for (std::size_t i = 0; i < running_.size(); ++i) {
            const Running& running = running_[i];
            // The top dialog takes input only while no box is shown over it.
            const bool on_top = i + 1 == running_.size() && !box;
            paint_window(running.dialog);
            const Window* window = find_window(running.dialog);
            if (!window) continue;
            // room_missing found every dialog placeable, so the placement is present.
            paint_dialog(canvas, *window, *place_dialog(*window, canvas.rows(), canvas.cols()),
                         on_top ? running.input : nullptr);
        }
    }
    if (box) {
        // A box shows over whatever is behind it, or says what it needs in its place.
        if (const auto geometry = box->place(canvas.rows(), canvas.cols())) {
            box->paint(canvas, *geometry);
        } else {
            const std::optional<int> escape = box->escape_answer();
            paint_too_small(canvas, box->room_needed(canvas.cols()),
                            !escape ? EscapeKey::Inactive
                                    : (*escape == IDCANCEL ? EscapeKey::Cancels : EscapeKey::Closes));
        }
    } else if (dialogs_need) {
        // Esc cancels here, as run_modal does for dialogs that do not fit.
        paint_too_small(canvas, *dialogs_need, EscapeKey::Cancels);
    }
    canvas.present();
}

void TerminalHost::run_modal(CDialog& dialog) {
    const HWND handle = dialog.m_hWnd;
    // running_ keeps a pointer to this local; off_the_stack is declared later, so its destructor
    // pops the entry before input is destroyed.
    DialogInput input(handle);
    running_.push_back({handle, &input});
    // Off the stack however the loop is left (an interrupt throws out of it).
    struct OffTheStack {
        std::vector<Running>& running;
        ~OffTheStack() { running.pop_back(); }
    } off_the_stack{running_};

    while (!has_ended(handle)) {
        draw(nullptr);
        const InputEvent event = screen().next_event();
        switch (event.kind) {
        case InputEvent::Kind::Interrupt: throw Interrupted(static_cast<int>(event.key.ch));
        // A resize only needs the next loop's redraw.
        case InputEvent::Kind::Resize: break;
        case InputEvent::Kind::Mouse: take_mouse(event); break;
        case InputEvent::Kind::Key:
            // Keys reach the dialog only while every dialog fits; until then only Esc acts,
            // cancelling this dialog.
            if (!room_missing())
                input.press(event.key);
            else if (event.key.code == KeyCode::Escape)
                cancel_dialog(handle);
            break;
        }
    }
}

// Only the top dialog takes clicks, and only while every running dialog fits.
void TerminalHost::take_mouse(const InputEvent& event) {
    if (running_.empty()) return;
    const Running& top = running_.back();
    const Window* dialog = find_window(top.dialog);
    if (!dialog) return;
    const std::optional<DialogPlacement> placement = place_dialog(*dialog, screen().rows(), screen().cols());
    if (!placement || room_missing()) return;
    DialogInput& input = *top.input;
    const int row = event.row;
    const int col = event.col;

    // Right presses and releases go to the dialog in client coordinates (x a column, y a row) when
    // they land off the controls.
    if (event.button == InputEvent::Button::Right) {
        // The dialog's surface: inside the client area, off the controls that take clicks.
        const CellRect client = placement->client();
        if (client.contains(row, col) && !control_at(*dialog, *placement, row, col))
            right_button(top.dialog, event.pressed, POINT{col - client.col, row - client.row});
        return;
    }
    switch (input.mode()) {
    case DialogInput::Mode::ListOpen: {
        const Window* list = find_window(input.open_list());
        if (!list) break;
        const CellRect items = list_popup(*list, *placement, screen().rows()).items();
        if (items.contains(row, col))
            input.click_list_entry(input.first_shown_entry(items.rows) + row - items.row);
        else
            input.close_popup();
        return;
    }
    case DialogInput::Mode::MenuOpen: {
        const CellRect items = menu_popup(*dialog->system_menu, *placement).items();
        if (items.contains(row, col))
            input.click_menu_item(row - items.row);
        else
            input.close_popup();
        return;
    }
    case DialogInput::Mode::Controls: break;
    }
    // On the caption, [-] opens the system menu and [X] sends SC_CLOSE; elsewhere the click goes
    // to the control under it.
    if (dialog->system_menu && placement->system_box().contains(row, col)) {
        input.open_system_menu();
    } else if (dialog->system_menu && placement->close_box().contains(row, col)) {
        system_command(top.dialog, SC_CLOSE);
    } else if (const HWND control = control_at(*dialog, *placement, row, col)) {
        input.click(control);
    }
}

// The owner window is not used. The loop leaves only with an answer or by the Interrupted
// exception.
int TerminalHost::show(HWND, const winapi::MessageBoxCall& call) {
    MessageBoxView box(call);
    for (;;) {
        draw(&box);
        const InputEvent event = screen().next_event();
        switch (event.kind) {
        case InputEvent::Kind::Interrupt: throw Interrupted(static_cast<int>(event.key.ch));
        case InputEvent::Kind::Resize: break;
        case InputEvent::Kind::Key:
            // A box that cannot be shown takes no answer it cannot show, only Esc's.
            if (box.place(screen().rows(), screen().cols())) {
                if (const std::optional<int> answer = box.press(event.key)) return *answer;
            } else if (event.key.code == KeyCode::Escape && box.escape_answer()) {
                return *box.escape_answer();
            }
            break;
        case InputEvent::Kind::Mouse:
            // Only the left button answers a box.
            if (event.button != InputEvent::Button::Left) break;
            if (const auto geometry = box.place(screen().rows(), screen().cols()))
                if (const std::optional<int> answer = box.click(*geometry, event.row, event.col)) return *answer;
            break;
        }
    }
}

} // namespace orvo::mfc
