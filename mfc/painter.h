#pragma once
// Draws running dialogs from their window records: the frame with the caption, its system
// menu box ([-]) and close box ([X]); group boxes as frames with their titles; check boxes as
// [x]; drop-down lists as a field with the chosen entry; edit fields; buttons; disabled
// controls dimmed; the focus in reverse video, whatever the control; an open list or system
// menu over the rest.

#include "mfc/canvas.h"
#include "mfc/dialog_input.h"
#include "mfc/layout.h"

namespace orvo::mfc {

// input: the dialog's keyboard state when it is the one taking input (focus, pop-ups, caret);
// nullptr draws it as a dialog behind another.
void paint_dialog(Canvas& canvas, const Window& dialog, const DialogPlacement& placement,
                  const DialogInput* input);

// What Esc does while a dialog or box cannot be shown: nothing, cancel, or close.
enum class EscapeKey { Inactive, Cancels, Closes };

// In place of a dialog or box that does not fit, in the program's language (Japanese): the
// room it needs (needed.rows by needed.cols), the room there is, and what Esc does meanwhile.
void paint_too_small(Canvas& canvas, const CellRect& needed, EscapeKey escape);

} // namespace orvo::mfc
