// How a dialog reaches the terminal: dialog units scaled to cells, the choice of scale for the
// screen, mouse hits, and the painter's output read back from a canvas in memory (wide
// characters aligned, check boxes, dimmed and focused controls, the open list, the caption).

#include "tests/mfc/sample_dialog.h"

#include "mfc/canvas.h"
#include "mfc/dialog_input.h"
#include "mfc/dialog_view.h"
#include "mfc/layout.h"
#include "mfc/painter.h"

#include <algorithm>
#include <cctype>

namespace {

using namespace orvo::mfc;
using orvo::testing::FrameworkTest;
using orvo::testing::SampleDialog;
using namespace orvo::testing;

// Fixture for the dialog tests: each test's checks run inside the look callback while the sample
// dialog is open, so every view and window lookup happens during DoModal.
class Rendering : public FrameworkTest {
  protected:
    // Runs the sample dialog with look called while it runs.
    void run(const std::function<void(const DialogView&)>& look) {
        // Set before DoModal so the list holds two entries; the open-list check later expects "IRQ
        // 5" on its first row and "IRQ 10" on the second.
        dialog_.m_Choices = {"IRQ 5", "IRQ 10"};
        // The look is queued ahead of the click on IDCANCEL, so the checks see the dialog before
        // that click. Clicks a test queues on driver_ before calling run come earlier still.
        driver_->inspect(look).click(IDCANCEL);
        dialog_.DoModal();
    }
    SampleDialog dialog_;
};

TEST_F(Rendering, TheRoomyScaleIsUsedWhenItFitsThenTheCompactOne) {
    run([](const DialogView& view) {
        const Window& dialog = *find_window(view.handle());
        // 180 / 3 + 2 by 100 / 8 + 2, and a column more: the check boxes keep a blank column
        // from their group's frame.
        const CellRect roomy = frame_cells(dialog, kRoomyScale);
        // The same dialog measured at the other scale, for comparison with the roomy frame.
        const CellRect compact = frame_cells(dialog, kCompactScale);
        EXPECT_EQ(roomy, (CellRect{0, 0, 15, 63}));
        EXPECT_EQ(compact, (CellRect{0, 0, 15, 47}));
        const struct {
            int rows, cols;
            std::optional<int> scale_den;
        } screens[] = {{24, 80, 3}, {15, 63, 3}, {15, 62, 4}, {15, 47, 4}, {15, 46, {}}, {14, 80, {}}, {0, 0, {}}};
        for (const auto& screen : screens) {
            SCOPED_TRACE(std::to_string(screen.cols) + "x" + std::to_string(screen.rows));
            const auto placement = place_dialog(dialog, screen.rows, screen.cols);
            // A missing expected scale demands that no placement was made, so a too-small screen
            // must yield nullopt, not a clipped frame.
            ASSERT_EQ(placement.has_value(), screen.scale_den.has_value());
            if (!placement) continue;
            EXPECT_EQ(placement->scale().den, *screen.scale_den);
            // Centred.
            EXPECT_EQ(placement->frame.row, (screen.rows - placement->frame.rows) / 2);
            EXPECT_EQ(placement->frame.col, (screen.cols - placement->frame.cols) / 2);
        }
    });
}

TEST_F(Rendering, ClicksReachButtonsBoxesListsAndEditsButPassThroughTexts) {
    run([](const DialogView& view) {
        const Window& dialog = *find_window(view.handle());
        // 15 by 63 is the smallest screen for the roomy scale, so the frame fills it from 0,0.
        const DialogPlacement placement = *place_dialog(dialog, 15, 63);
        auto hit = [&](int id) {
            const CellRect cells = placement.on_screen(view.control(id));
            // Probes the rightmost cell of the control's top row, so a hit proves the control's
            // whole width is clickable and not just its first cell.
            return control_at(dialog, placement, cells.row, cells.col + cells.cols - 1);
        };
        for (int id : {IDOK, IDCANCEL, kOptionBox, kLockedBox, kChoiceList, kNameEdit})
            EXPECT_EQ(hit(id), view.control(id).handle) << id;
        EXPECT_EQ(hit(kNameLabel), nullptr);
        // The frame's top-left corner belongs to no control.
        EXPECT_EQ(control_at(dialog, placement, placement.frame.row, placement.frame.col), nullptr);
    });
}

TEST_F(Rendering, ThePainterDrawsEveryControlWhereItsCellsAre) {
    dialog_.m_strName = "名前を入力";
    // Queued before run, so the option box is checked and holds the focus by the time the painter
    // runs.
    driver_->click(kOptionBox);
    run([](const DialogView& view) {
        const Window& dialog = *find_window(view.handle());
        MemoryCanvas canvas(15, 63);
        const DialogPlacement placement = *place_dialog(dialog, 15, 63);
        // One input object serves the painter (focus, open list) and the key presses below, so
        // later presses change what the next paint shows.
        DialogInput input(view.handle());
        paint_dialog(canvas, dialog, placement, &input);
        auto at = [&](int id) { return placement.on_screen(view.control(id)); };
        // Counts cells, not characters: each two-cell character takes two of them, so 4 cells read
        // back as "名前".
        auto text_at = [&](int id, int cells) { return canvas.text_at(at(id).row, at(id).col, cells); };

        EXPECT_NE(canvas.lines()[0].find("[-]─ 見本 "), std::string::npos) << canvas.text();
        EXPECT_NE(canvas.lines()[0].find("[X]┐"), std::string::npos);
        EXPECT_EQ(text_at(kNameLabel, 4), "名前");
        // The edit field lands on its own cells after the two-cell characters of the label.
        EXPECT_EQ(text_at(kNameEdit, 7), "[名前を");
        EXPECT_EQ(text_at(kOptionBox, 7), "[x] 有効");
        EXPECT_EQ(text_at(kLockedBox, 7), "[ ] 固定");
        // The locked box is drawn dimmed, while the clicked option box is not.
        EXPECT_EQ(canvas.attr_at(at(kLockedBox).row, at(kLockedBox).col) & kAttrDim, kAttrDim);
        EXPECT_EQ(canvas.attr_at(at(kOptionBox).row, at(kOptionBox).col) & kAttrDim, 0u);
        EXPECT_EQ(text_at(kChoiceList, 7), "[IRQ 5 ");
        EXPECT_NE(canvas.lines()[static_cast<std::size_t>(at(kChoiceList).row)].find(" v]"), std::string::npos);
        // The focus (the option box, clicked last) in reverse video; the others not.
        EXPECT_EQ(canvas.attr_at(at(kOptionBox).row, at(kOptionBox).col) & kAttrReverse, kAttrReverse);
        EXPECT_EQ(canvas.attr_at(at(IDOK).row, at(IDOK).col + 2) & kAttrReverse, 0u);
        // Two rows above the option box, near the client area's left edge, lies the top edge of
        // its group frame with the group's title.
        EXPECT_EQ(canvas.text_at(at(kOptionBox).row - 2, placement.client().col + 2, 8), "┌─ 選択 ");

        // An open list is drawn over what lies below its field, the highlight reversed.
        input.press({KeyCode::Tab});
        input.press({KeyCode::Enter});
        input.press({KeyCode::Down});
        // Repaints onto the same canvas, so the open list must overwrite whatever the first paint
        // put below the field.
        paint_dialog(canvas, dialog, placement, &input);
        // The first entry is drawn two rows below the field's row.
        const int first = at(kChoiceList).row + 2;
        EXPECT_EQ(canvas.text_at(first, at(kChoiceList).col + 1, 6), "IRQ 5 ");
        EXPECT_EQ(canvas.text_at(first + 1, at(kChoiceList).col + 1, 6), "IRQ 10");
        EXPECT_EQ(canvas.attr_at(first + 1, at(kChoiceList).col + 1) & kAttrReverse, kAttrReverse);
        EXPECT_EQ(canvas.attr_at(first, at(kChoiceList).col + 1) & kAttrReverse, 0u);
    });
}

TEST_F(Rendering, TheCaretOfTheFocusedEditStaysInView) {
    const std::string long_name = "あいうえおかきくけこさしすせそたちつてと0123456789";
    // Longer than the field, so the painter has to scroll the text to keep the caret visible.
    dialog_.m_strName = long_name;
    driver_->click(kNameEdit);
    run([&](const DialogView& view) {
        const Window& dialog = *find_window(view.handle());
        MemoryCanvas canvas(15, 63);
        const DialogPlacement placement = *place_dialog(dialog, 15, 63);
        DialogInput input(view.handle());
        paint_dialog(canvas, dialog, placement, &input);
        const CellRect field = placement.on_screen(view.control(kNameEdit));
        const std::string shown = canvas.text_at(field.row, field.col, field.cols);
        // After the field scrolls, its last visible cells are the text's tail, a blank where the
        // caret sits, and the closing bracket.
        EXPECT_NE(shown.find("0123456789 ]"), std::string::npos) << shown; // the end and the caret after it
        ASSERT_TRUE(canvas.cursor());
        EXPECT_EQ(canvas.cursor()->first, field.row);
        EXPECT_LT(canvas.cursor()->second, field.right());
    });
}

TEST(MemoryCanvas, NeverKeepsHalfAWideCharacterOrDrawsOutside) {
    ASSERT_TRUE(use_utf8_locale());
    MemoryCanvas canvas(2, 6);
    put_text(canvas, 0, 0, "あいう", 6, kAttrNormal);
    EXPECT_EQ(canvas.lines()[0], "あいう");
    // い covers columns 2 and 3. Writing x at column 3 would leave its left half alone, so column 2
    // is blanked: "あ xう".
    canvas.put_char(0, 3, U'x', 1, kAttrBold); // over the right half of い
    EXPECT_EQ(canvas.lines()[0], "あ xう");
    // Column 5 plus 2 cells ends past the 6-column width. Rows -1 and 2 below lie outside the
    // 2-row canvas. None of these three writes may change anything.
    canvas.put_char(0, 5, U'え', 2, kAttrNormal); // would stick out: dropped
    canvas.put_char(-1, 0, U'x', 1, kAttrNormal);
    canvas.put_char(2, 0, U'x', 1, kAttrNormal);
    EXPECT_EQ(canvas.lines()[0], "あ xう");
    // Text that cannot be shown safely (escape sequences, bytes that are not UTF-8) shows '?'.
    EXPECT_EQ(put_text(canvas, 1, 0, "\x1b[2J\xff", 6, kAttrNormal), 5);
    EXPECT_EQ(canvas.lines()[1], "?[2J?");
    // A limit of 3 cells holds one two-cell character, so 2 cells are written.
    EXPECT_EQ(put_text(canvas, 1, 0, "ああ", 3, kAttrNormal), 2); // the second one does not fit
}

TEST_F(Rendering, TheFocusShowsOnEveryKindOfControlAndOnlyThere) {
    run([](const DialogView& view) {
        const Window& dialog = *find_window(view.handle());
        const DialogPlacement placement = *place_dialog(dialog, 15, 63);
        DialogInput input(view.handle());
        std::vector<WindowKind> kinds_seen;
        // Tab visits each tab stop once: buttons, the edit, the check box, the list.
        for (int stop = 0; stop < 6; ++stop, input.press({KeyCode::Tab})) {
            MemoryCanvas canvas(15, 63);
            paint_dialog(canvas, dialog, placement, &input);
            const int focus = view.focus_id();
            for (HWND child : dialog.children) {
                const Window& control = *find_window(child);
                // Group boxes, static text and icons never take the focus, so they are left out.
                if (control.kind == WindowKind::GroupBox || control.kind == WindowKind::Static ||
                    control.kind == WindowKind::Icon)
                    continue;
                const CellRect cells = placement.on_screen(control);
                // A button's face is centred in its cells: its first bracket.
                const std::string shown = canvas.text_at(cells.row, cells.col, cells.cols);
                // The reverse attribute is read at the first bracket, so both centred button faces
                // and controls drawn from their left edge are checked at their visible start.
                const int first = cells.col + static_cast<int>(shown.find('['));
                const bool reversed = (canvas.attr_at(cells.row, first) & kAttrReverse) != 0;
                EXPECT_EQ(reversed, control.id == focus) << kind_name(control.kind) << " " << control.id
                                                         << " with the focus on " << focus;
                if (control.id == focus) kinds_seen.push_back(control.kind);
            }
        }
        // Over six Tab stops, each of these four kinds must have held the focus at least once.
        for (WindowKind kind : {WindowKind::PushButton, WindowKind::Edit, WindowKind::CheckBox, WindowKind::ComboBox})
            EXPECT_NE(std::find(kinds_seen.begin(), kinds_seen.end(), kind), kinds_seen.end()) << kind_name(kind);
    });
}

TEST(TooSmall, SaysInJapaneseWhatIsNeededWhatThereIsAndWhatEscDoes) {
    ASSERT_TRUE(use_utf8_locale());
    const struct {
        EscapeKey escape;
        const char* offered; // nullptr: no key offered
    } cases[] = {
        {EscapeKey::Cancels, "Esc キーで取り消します。"},
        {EscapeKey::Closes, "Esc キーで閉じます。"},
        {EscapeKey::Inactive, nullptr},
    };
    for (const auto& c : cases) {
        MemoryCanvas canvas(10, 80);
        // The required rect is 34 rows by 114 columns, against a 10 by 80 canvas. The message must
        // report both sizes in columns-by-rows order.
        paint_too_small(canvas, CellRect{0, 0, 34, 114}, c.escape);
        std::string joined;
        for (const std::string& line : canvas.lines())
            joined += line.empty() ? "" : line.substr(1);
        EXPECT_NE(joined.find("端末が小さすぎて表示できません。"), std::string::npos) << canvas.text();
        EXPECT_NE(joined.find("必要な大きさ： 114 桁 × 34 行"), std::string::npos) << canvas.text();
        EXPECT_NE(joined.find("この端末は 80 桁 × 10 行"), std::string::npos) << canvas.text();
        if (c.offered)
            EXPECT_NE(joined.find(c.offered), std::string::npos) << canvas.text();
        else
            EXPECT_EQ(joined.find("Esc"), std::string::npos) << canvas.text();
        // No English besides the key's name.
        const std::size_t esc = joined.find("Esc");
        // Only the first "Esc" is removed, so the Latin-letter count then allows the key's name
        // exactly once.
        if (esc != std::string::npos) joined.erase(esc, 3);
        const auto latin = [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)) != 0; };
        EXPECT_EQ(std::count_if(joined.begin(), joined.end(), latin), 0) << canvas.text();
    }
}

} // namespace
