// Dialogs 100 and 102 as terminals of 80 to 140 columns show them, and at the least room
// they can be shown in: every control lies inside the dialog, keeps its own cells a blank apart
// from the others on its rows, shows its whole text (with its marks), and stays a blank inside
// the frame of its group box; a terminal too narrow gets no layout at all. What is checked is
// what the painter draws.

#include "orvoset/resource_dialog.h"

#include "mfc/canvas.h"
#include "mfc/dialog_view.h"
#include "mfc/layout.h"
#include "mfc/painter.h"
#include "mfc/text_cells.h"
#include "tests/orvoset/utility_fixture.h"

namespace {

using namespace orvo::mfc;
using orvo::testing::UtilityTest;

std::string describe(const Window& control) {
    return std::string(kind_name(control.kind)) + " " + std::to_string(control.id) + " '" + control.text + "'";
}

bool shares_a_row(const CellRect& a, const CellRect& b) {
    return a.row < b.bottom() && b.row < a.bottom();
}

// Checks the dialog as drawn on a screen of rows x cols; returns whether it was shown.
bool check_screen(const DialogView& view, int rows, int cols) {
    const Window& dialog = *find_window(view.handle());
    const std::optional<DialogPlacement> placement = place_dialog(dialog, rows, cols);
    if (!placement) return false;
    MemoryCanvas canvas(rows, cols);
    paint_dialog(canvas, dialog, *placement, nullptr);
    const CellRect client = placement->client();

    std::vector<const Window*> controls;
    for (HWND child : dialog.children)
        controls.push_back(find_window(child));
    for (const Window* control : controls) {
        const CellRect cells = placement->on_screen(*control);
        SCOPED_TRACE(describe(*control));
        EXPECT_TRUE(client.contains(cells.row, cells.col) && client.contains(cells.bottom() - 1, cells.right() - 1));

        // The whole text, in the control's own cells.
        const std::string shown = canvas.text_at(cells.row, cells.col, cells.cols);
        if (control->kind == WindowKind::CheckBox || control->kind == WindowKind::PushButton ||
            control->kind == WindowKind::Static) {
            EXPECT_NE(shown.find(control->text), std::string::npos) << "shown: '" << shown << "'";
        }
        if (control->kind == WindowKind::CheckBox) {
            EXPECT_EQ(shown.rfind(control->check ? "[x]" : "[ ]", 0), 0u) << shown;
        }

        for (const Window* other : controls) {
            if (other == control) continue;
            const CellRect other_cells = placement->on_screen(*other);
            if (control->kind == WindowKind::GroupBox) {
                const bool inside = other_cells.row > cells.row && other_cells.bottom() < cells.bottom() &&
                                    other_cells.col > cells.col && other_cells.right() < cells.right();
                if (!inside) continue;
                // Not touching the frame: a blank column on either side.
                EXPECT_GE(other_cells.col, cells.col + 2) << describe(*other) << " touches the frame";
                EXPECT_LE(other_cells.right(), cells.right() - 2) << describe(*other) << " touches the frame";
                continue;
            }
            if (other->kind == WindowKind::GroupBox || !shares_a_row(cells, other_cells)) continue;
            // Apart by a blank column at least.
            EXPECT_TRUE(cells.right() < other_cells.col || other_cells.right() < cells.col)
                << describe(*other) << " touches or overlaps";
        }
    }
    return true;
}

// The terminals a person used, and the dialog's least room and one row or column less.
void check_terminals(const DialogView& view, const std::vector<int>& widths_that_show) {
    const Window& dialog = *find_window(view.handle());
    for (int cols : {80, 100, 120, 140}) {
        SCOPED_TRACE(std::to_string(cols) + " columns");
        const bool shown = check_screen(view, 40, cols);
        EXPECT_EQ(shown, std::find(widths_that_show.begin(), widths_that_show.end(), cols) != widths_that_show.end());
    }
    const CellRect least = minimum_frame(dialog);
    SCOPED_TRACE("the least room, " + std::to_string(least.cols) + " x " + std::to_string(least.rows));
    EXPECT_TRUE(check_screen(view, least.rows, least.cols));
    EXPECT_FALSE(place_dialog(dialog, least.rows, least.cols - 1));
    EXPECT_FALSE(place_dialog(dialog, least.rows - 1, least.cols));
}

class DialogLayout : public UtilityTest {
  protected:
    CResourceApp app_;
};

TEST_F(DialogLayout, EveryControlKeepsItsTextAndItsDistanceOnEveryTerminalThatShowsTheDialog) {
    CStringArray irqs, ios;
    irqs.Elements() = {"IRQ 15,15"};
    ios.Elements() = {"0x340-0x35F,832,32"};
    CDriverOptions options("orvont");
    CResourceDialog dialog(irqs, ios, options);
    dialog.m_strDriver = "orvont";
    dialog.m_strDeviceDescription = "Orvo-88 PCMCIA Sound/SCSI カード (SCSI)";
    dialog.m_nIrq = 15;
    dialog.m_nIoBase = 0x340;
    dialog.m_nIoLength = 32;
    driver_->inspect([](const DialogView& view) {
        EXPECT_EQ(view.text(IDC_IO_CURRENT), "現在の設定 ： 0x0340 - 0x0360"); // the longest label
        check_terminals(view, {120, 140});
        const Window& window = *find_window(view.handle());
        EXPECT_EQ(minimum_frame(window), (CellRect{0, 0, 34, 114}));

        // What a person saw at 120 columns, now: the ID boxes apart, the label whole.
        MemoryCanvas canvas(40, 120);
        paint_dialog(canvas, window, *place_dialog(window, 40, 120), nullptr);
        const std::string text = canvas.text();
        EXPECT_NE(text.find("│  [x]ID0 [x]ID1 [x]ID2 [x]ID3 [x]ID4 [x]ID5 [x]ID6 │"), std::string::npos) << text;
        EXPECT_NE(text.find("ユニークパラメータ ["), std::string::npos) << text;
        EXPECT_NE(text.find("│ [ ]自動設定"), std::string::npos) << text;
    });
    driver_->click(IDC_ABOUT);
    auto check_about = [](const DialogView& view) {
        EXPECT_EQ(view.template_id(), IDD_ABOUTBOX);
        check_terminals(view, {80, 100, 120, 140});
    };
    driver_->inspect(check_about);
    driver_->right_button(true).inspect(check_about); // the other line of 1054
    driver_->right_button(false);
    driver_->click(IDOK).click(IDCANCEL);
    dialog.DoModal();
}

TEST_F(DialogLayout, AutomaticLabelsAndChangedBoxesKeepTheLayoutSound) {
    // The labels of the current values saying automatic; then boxes checked and unchecked.
    CStringArray irqs, ios;
    irqs.Elements() = {"IRQ 5,5"};
    ios.Elements() = {"0x140-0x15F,320,32"};
    CDriverOptions options("orvont");
    CResourceDialog dialog(irqs, ios, options);
    dialog.m_strDriver = "orvont";
    dialog.m_nIrq = -1;
    dialog.m_nIoBase = -1;
    driver_->inspect([](const DialogView& view) { check_terminals(view, {120, 140}); });
    driver_->click(IDC_PARITY).click(IDC_BUS_MASTER).click(IDC_SYNCHRONOUS_ID0 + 6);
    driver_->inspect([](const DialogView& view) { check_terminals(view, {120, 140}); });
    driver_->click(IDCANCEL);
    dialog.DoModal();
}

} // namespace
