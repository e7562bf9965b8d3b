/*
 * Feeds mouse, key, text and wheel input to an immediate-mode UI and checks what comes out: the
 * list of draw commands, the callers' own values and the state kept in the context. The fixture
 * gives each test one fresh context. A test records input first, then runs a frame that declares
 * its widgets again, and only then reads the commands of that frame. Expected positions are worked
 * out by hand from the window's rectangle and the default style. The death tests check that misuse
 * of the stacks and of the container pool ends the process with a failed assertion.
 */
#include "ui/ui.h"

#include "core/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Default style: padding 5, spacing 4, text 8 px per character and 10 px high, so the
// default item height is 20.
class Ui : public ::testing::Test {
  protected:
    // Google Test builds a new fixture for every test, so focus, scroll positions and open windows
    // never carry over from one test to the next.
    std::unique_ptr<UiContext> owned = std::make_unique<UiContext>();
    // Must stay declared after owned: members are initialised in declaration order, and this
    // reference is bound to the object owned points to.
    UiContext& ctx = *owned;
    static constexpr UiRect WIN = {10, 20, 400, 300};

    void SetUp() override {
        // Plain text, so that no colour codes can come between the words the death tests match in
        // the log output.
        log_set_console_colours(false);
        ui_init(ctx);
    }
    // One frame with a plain window (no title, frame or scrollbars) at WIN.
    void frame(const std::function<void(UiContext&)>& body, int opt = 0) {
        // The body runs between the window's begin and end, so its layout calls work in the
        // window's content area. The options given are added to those that strip the window bare.
        ui_begin(ctx);
        // The end call belongs inside the branch: a window that reports 0 is closed and must not
        // be ended.
        if (ui_begin_window(ctx, "W", WIN, UI_OPT_NOTITLE | UI_OPT_NOFRAME | opt)) {
            body(ctx);
            ui_end_window(ctx);
        }
        ui_end(ctx);
    }
    // The input helpers only record events. Widgets react when the next frame declares them, so a
    // test has to run a frame before it checks the effect.
    void move(int x, int y) { ui_input_mousemove(ctx, x, y); }
    void press(int x, int y) { ui_input_mousedown(ctx, x, y, UI_MOUSE_LEFT); }
    void release(int x, int y) { ui_input_mouseup(ctx, x, y, UI_MOUSE_LEFT); }
    // Down and up are both recorded before the frame runs, and the frame still has to see the
    // press although the key is up again by then.
    void key(int k) {
        ui_input_keydown(ctx, k);
        ui_input_keyup(ctx, k);
    }
    // Keeps the drawing order, so a later element lies above an earlier one. The pointers refer to
    // the commands of the last frame; use them before the next frame is run.
    std::vector<const UiCommand*> of_type(int type) {
        std::vector<const UiCommand*> out;
        for (const UiCommand& c : ui_commands(ctx))
            if (c.type == type) out.push_back(&c);
        return out;
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const UiCommand* c : of_type(UI_COMMAND_TEXT)) out.push_back(c->text);
        return out;
    }
    // Gives the first match in drawing order, or null if the text was not drawn. Tests use the
    // null to show that something is hidden.
    const UiCommand* text(const std::string& t) {
        for (const UiCommand* c : of_type(UI_COMMAND_TEXT))
            if (c->text == t) return c;
        return nullptr;
    }
};

} // namespace

TEST_F(Ui, RowColumnsCountNegativeWidthsFromTheRightEdge) {
    std::vector<UiRect> got;
    frame([&](UiContext& c) {
        // A negative width -n ends n - 1 px before the right edge at 15 + 390 = 405. The second
        // cell starts at 15 + 100 + 4 = 119, so -50 gives 405 - 49 - 119 = 237 px. The third
        // starts at 119 + 237 + 4 = 360 and -1 leaves it 45.
        int widths[] = {100, -50, -1};
        ui_layout_row(c, 3, widths, 0);
        for (int i = 0; i < 3; i++) got.push_back(ui_layout_next(c));
        // Two widths but three cells are taken: the third reuses the first width one row down, at
        // y 49 + 12 + 4 = 65.
        int zero[] = {0, 30};
        ui_layout_row(c, 2, zero, 12);
        for (int i = 0; i < 3; i++) got.push_back(ui_layout_next(c)); // wraps to a new row
        int full = -1;
        // The row starts at 65 + 12 + 4 = 81, and height -1 takes what is left down to 315, which
        // is 234.
        ui_layout_row(c, 1, &full, -1);
        got.push_back(ui_layout_next(c));
    });
    // Layout body: the window inset by the padding, {15, 25, 390, 290}.
    std::vector<UiRect> want = {
        {15, 25, 100, 20}, {119, 25, 237, 20}, // ends 49 px before the right edge
        {360, 25, 45, 20},                     // up to the edge (15 + 390)
        {15, 49, 78, 12},  {97, 49, 30, 12},   // 0: default width 68 + 2 * padding
        {15, 65, 78, 12},  {15, 81, 390, 234}, // height -1: down to the bottom (25 + 290)
    };
    EXPECT_EQ(got.size(), want.size());
    // A wrong size does not stop the test, so the loop is bounded by both vectors.
    for (size_t i = 0; i < want.size() && i < got.size(); i++) {
        EXPECT_EQ(got[i].x, want[i].x) << i;
        EXPECT_EQ(got[i].y, want[i].y) << i;
        EXPECT_EQ(got[i].w, want[i].w) << i;
        EXPECT_EQ(got[i].h, want[i].h) << i;
    }
}

TEST_F(Ui, ColumnsNestALayoutInOneCell) {
    UiRect a{}, b{}, after{};
    frame([&](UiContext& c) {
        int widths[] = {120, -1};
        ui_layout_row(c, 2, widths, 0);
        ui_layout_begin_column(c);
        // Inside the column, width -1 is measured against the column's 120 px cell and not against
        // the window.
        ui_layout_row(c, 1, &widths[1], 30);
        a = ui_layout_next(c);
        b = ui_layout_next(c);
        ui_layout_end_column(c);
        // Takes the outer row's second cell. The value compared below is the one from the
        // following row.
        after = ui_layout_next(c);
        ui_layout_row(c, 1, &widths[1], 0);
        after = ui_layout_next(c);
    });
    EXPECT_EQ(a, (UiRect{15, 25, 120, 30}));
    EXPECT_EQ(b, (UiRect{15, 59, 120, 30}));
    // The next row starts below the column's content, not the cell's 20 px.
    EXPECT_EQ(after, (UiRect{15, 93, 390, 20}));
}

TEST_F(Ui, ButtonDrawsAndReportsAClick) {
    int clicks = 0;
    // The same body runs in every frame. What the button remembers between frames, such as hover
    // and press, lives in the context.
    auto ui = [&](UiContext& c) {
        int w = 100;
        ui_layout_row(c, 1, &w, 0);
        if (ui_button(c, "Join", 0, UI_OPT_ALIGNCENTER) & UI_RES_SUBMIT) clicks++;
    };
    frame(ui);
    std::vector<const UiCommand*> rects = of_type(UI_COMMAND_RECT);
    ASSERT_FALSE(rects.empty());
    // The window is drawn without a frame, so the first rectangle is the button's own.
    EXPECT_EQ(rects[0]->rect, (UiRect{15, 25, 100, 20}));
    EXPECT_EQ(rects[0]->color, ctx.style.colors[UI_COLOR_BUTTON]);
    const UiCommand* t = text("Join");
    ASSERT_NE(t, nullptr);
    // Four characters of 8 px make 32, which leaves 34 px on either side within the 100.
    EXPECT_EQ(t->pos.x, 15 + (100 - 32) / 2) << "centred";
    EXPECT_EQ(t->pos.y, 25 + 5);
    EXPECT_EQ(t->color, (UiColor{230, 230, 230, 255}));

    move(50, 30);
    frame(ui);
    EXPECT_EQ(of_type(UI_COMMAND_RECT)[0]->color, ctx.style.colors[UI_COLOR_BUTTONHOVER]);
    press(50, 30);
    frame(ui);
    // The click is reported in the frame that sees the press, not at the release.
    EXPECT_EQ(clicks, 1);
    frame(ui);
    release(50, 30);
    frame(ui);
    EXPECT_EQ(clicks, 1) << "holding or releasing is no second click";

    // The button spans x 15 to 115, so x 200 misses it.
    press(200, 30); // outside
    frame(ui);
    release(200, 30);
    frame(ui);
    EXPECT_EQ(clicks, 1);

    // A cursor that jumps and presses within one frame still clicks.
    ui_input_mousedown(ctx, 20, 40, UI_MOUSE_LEFT);
    frame(ui);
    EXPECT_EQ(clicks, 2);
}

TEST_F(Ui, ButtonOptions) {
    int clicks = 0;
    auto ui = [&](UiContext& c) {
        int w[] = {100, 100, 100};
        ui_layout_row(c, 3, w, 0);
        // The two buttons add 1 and 10, so the sum tells which one fired: 10 means a single click
        // on the second and none on the first.
        if (ui_button(c, "Servers", 0, UI_OPT_NOINTERACT | UI_OPT_ALIGNRIGHT)) clicks++;
        if (ui_button(c, "", 63, UI_OPT_NOFRAME)) clicks += 10;
        ui_button(c, "Refresh", 17, UI_OPT_ALIGNRIGHT);
    };
    move(20, 30);
    frame(ui);
    press(20, 30);
    frame(ui);
    EXPECT_EQ(clicks, 0) << "non-interactive";
    release(20, 30);
    press(150, 30);
    frame(ui);
    EXPECT_EQ(clicks, 10);
    const UiCommand* t = text("Servers");
    ASSERT_NE(t, nullptr);
    // Seven characters take 56 px, and the text ends one padding of 5 before the cell's right edge
    // at 115.
    EXPECT_EQ(t->pos.x, 15 + 100 - 56 - 5) << "right-aligned";
    std::vector<const UiCommand*> icons = of_type(UI_COMMAND_ICON);
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(icons[0]->icon, 63);
    EXPECT_EQ(icons[0]->rect, (UiRect{119, 25, 100, 20})) << "an icon alone fills the button";
    EXPECT_EQ(icons[1]->icon, 17);
    // Beside a label the icon gets only a narrow 10 px box instead of the whole button.
    EXPECT_EQ(icons[1]->rect.w, 10);
    // The cursor is still over this button, so the check also covers its hovered state.
    for (const UiCommand* r : of_type(UI_COMMAND_RECT))
        EXPECT_FALSE(r->rect.x == 119 && r->rect.w == 100) << "frameless";
}

TEST_F(Ui, IdStackKeepsEqualLabelsApart) {
    int a = 0, b = 0;
    auto ui = [&](UiContext& c) {
        int w = 100;
        ui_layout_row(c, 1, &w, 0);
        // Both buttons carry the label "Reset" and differ only in the id pushed around them. Each
        // push needs its pop before the frame ends.
        ui_push_id(c, "Forward");
        if (ui_button(c, "Reset")) a++;
        ui_pop_id(c);
        ui_push_id(c, "Jump");
        if (ui_button(c, "Reset")) b++;
        ui_pop_id(c);
    };
    // The second row starts at 25 + 20 + 4 = 49, so y 50 is just inside it.
    move(20, 50); // second button, one row down
    frame(ui);
    press(20, 50);
    frame(ui);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    // No id is pushed here, so this is the plain id of "x". The same call after the pop must give
    // it again.
    UiId outside = ui_get_id(ctx, "x");
    ui_push_id(ctx, "y");
    UiId inside = ui_get_id(ctx, "x");
    ui_pop_id(ctx);
    EXPECT_NE(outside, inside);
    EXPECT_EQ(outside, ui_get_id(ctx, "x"));
}

TEST_F(Ui, TextBoxEditsTheCallersBuffer) {
    // Eight bytes hold seven bytes of text and the terminating zero.
    char buf[8] = "ab";
    int last = 0;
    auto ui = [&](UiContext& c) {
        int w = 200;
        ui_layout_row(c, 1, &w, 0);
        last = ui_textbox(c, buf, sizeof buf);
    };
    // This text is gone after its frame: it does not turn up later when the box gets the focus.
    ui_input_text(ctx, "zz");
    frame(ui);
    EXPECT_STREQ(buf, "ab") << "no typing without focus";

    press(30, 30);
    frame(ui);
    release(30, 30);
    frame(ui);
    ui_input_text(ctx, "c\xC3\xA9"); // "cé"
    frame(ui);
    EXPECT_STREQ(buf, "abc\xC3\xA9");
    EXPECT_EQ(last, UI_RES_CHANGE);
    key(UI_KEY_BACKSPACE);
    frame(ui);
    EXPECT_STREQ(buf, "abc") << "backspace removes a whole character";

    // "abc" leaves room for four bytes, so "defg" goes in and the rest is dropped.
    ui_input_text(ctx, "defghijk");
    frame(ui);
    EXPECT_STREQ(buf, "abcdefg") << "never past the buffer";
    key(UI_KEY_BACKSPACE);
    frame(ui);
    ui_input_text(ctx, "\xC3\xA9"); // 2 bytes, 1 free: dropped, not split
    frame(ui);
    EXPECT_STREQ(buf, "abcdef");

    // The focused box shows the end of the text and a caret.
    const UiCommand* t = text("abcdef");
    ASSERT_NE(t, nullptr);
    bool caret = false;
    // The caret is a rectangle 1 px wide right behind the text, six characters of 8 px after its
    // start.
    for (const UiCommand* r : of_type(UI_COMMAND_RECT))
        if (r->rect.w == 1 && r->rect.x == t->pos.x + 48) caret = true;
    EXPECT_TRUE(caret);

    key(UI_KEY_RETURN);
    frame(ui);
    EXPECT_EQ(last, UI_RES_SUBMIT);
    ui_input_text(ctx, "x");
    frame(ui);
    EXPECT_STREQ(buf, "abcdef") << "Enter ends the editing";

    press(30, 30);
    frame(ui);
    // The release and the press elsewhere fall into the same frame, and the box must still lose
    // its focus.
    release(30, 30);
    press(300, 200); // elsewhere
    frame(ui);
    ui_input_text(ctx, "x");
    frame(ui);
    EXPECT_STREQ(buf, "abcdef") << "a click elsewhere ends the editing";
}

TEST_F(Ui, TextInputHolds31Bytes) {
    std::string many(40, 'a');
    // No frame is run in this test, so the text of successive calls piles up in the context.
    ui_input_text(ctx, many.c_str());
    EXPECT_EQ(strlen(ctx.input_text), 31u);
    ui_init(ctx);
    ui_input_text(ctx, std::string(30, 'a').c_str());
    // 30 + 3 bytes would exceed 31, so the whole character is left out. The last byte stays free,
    // and the "b" that follows still fits.
    ui_input_text(ctx, "\xE2\x82\xAC"); // 3 bytes do not fit the last one
    EXPECT_EQ(strlen(ctx.input_text), 30u);
    ui_input_text(ctx, "b");
    EXPECT_EQ(strlen(ctx.input_text), 31u);
}

TEST_F(Ui, SliderFollowsTheMouseWithinItsRange) {
    float fov = 70;
    int res = 0;
    auto ui = [&](UiContext& c) {
        int w = 200;
        ui_layout_row(c, 1, &w, 0);
        res = ui_slider(c, &fov, 70, 100, 1, "%.2f");
    };
    frame(ui);
    EXPECT_NE(text("70.00"), nullptr);
    // 100 of the slider's 200 px is half the range: 70 + 0.5 * 30 = 85.
    press(15 + 100, 30);
    frame(ui);
    EXPECT_FLOAT_EQ(fov, 85);
    EXPECT_EQ(res, UI_RES_CHANGE);
    // 103 px give 85.45, which rounds to 85; the 107 px below give 86.05, which rounds to 86.
    move(15 + 103, 30); // held: keeps following, rounded to the step
    frame(ui);
    EXPECT_FLOAT_EQ(fov, 85);
    move(15 + 107, 30);
    frame(ui);
    EXPECT_FLOAT_EQ(fov, 86);
    move(500, 30);
    frame(ui);
    EXPECT_FLOAT_EQ(fov, 100) << "clamped";
    release(500, 30);
    frame(ui);
    EXPECT_NE(text("100.00"), nullptr);
    // 85.5 lies between two steps. With the mouse released the slider must leave the caller's
    // value as it is.
    fov = 85.5f;
    frame(ui);
    EXPECT_FLOAT_EQ(fov, 85.5f) << "the step applies only to dragging";
}

TEST_F(Ui, NumberDragsAndTakesTypedTextOnShiftClick) {
    float v = 1.5f;
    auto ui = [&](UiContext& c) {
        int w = 200;
        ui_layout_row(c, 1, &w, 0);
        ui_number(c, &v, 0.1f, "%.2f");
    };
    move(100, 30);
    frame(ui);
    press(100, 30);
    frame(ui);
    // Ten pixels at 0.1 each add 1.0 to 1.5. The check allows a small tolerance for float
    // rounding.
    move(110, 30);
    frame(ui);
    EXPECT_NEAR(v, 2.5f, 1e-5);
    release(110, 30);
    frame(ui);
    EXPECT_NE(text("2.50"), nullptr);

    // Shift has to be down when the press is handled, as this turns the drag into text editing.
    ui_input_keydown(ctx, UI_KEY_SHIFT);
    press(110, 30);
    frame(ui);
    ui_input_keyup(ctx, UI_KEY_SHIFT);
    release(110, 30);
    frame(ui);
    EXPECT_NE(text("2.5"), nullptr) << "the value as text";
    // "2.5" has three characters, and each backspace gets a frame of its own.
    for (int i = 0; i < 3; i++) {
        key(UI_KEY_BACKSPACE);
        frame(ui);
    }
    ui_input_text(ctx, "42");
    frame(ui);
    EXPECT_NEAR(v, 2.5f, 1e-5) << "not applied while typing";
    key(UI_KEY_RETURN);
    frame(ui);
    EXPECT_FLOAT_EQ(v, 42);
    // One more frame shows the committed number in the display format "%.2f" again.
    frame(ui);
    EXPECT_NE(text("42.00"), nullptr);
}

TEST_F(Ui, CheckBoxFlipsItsInt) {
    int state = 0;
    auto ui = [&](UiContext& c) {
        int w = 200;
        ui_layout_row(c, 1, &w, 0);
        ui_checkbox(c, "Show fps", &state);
    };
    frame(ui);
    EXPECT_TRUE(of_type(UI_COMMAND_ICON).empty());
    press(20, 30);
    frame(ui);
    EXPECT_EQ(state, 1);
    release(20, 30);
    frame(ui);
    ASSERT_EQ(of_type(UI_COMMAND_ICON).size(), 1u);
    EXPECT_EQ(of_type(UI_COMMAND_ICON)[0]->icon, UI_ICON_CHECK);
    // The mark sits in a square as wide as the 20 px row is high, at the left end of the cell.
    EXPECT_EQ(of_type(UI_COMMAND_ICON)[0]->rect, (UiRect{15, 25, 20, 20}));
    press(20, 30);
    frame(ui);
    EXPECT_EQ(state, 0);
}

TEST_F(Ui, HeadersStartExpandedAndKeepTheirStatePerLabel) {
    int all = 0, help = 0, closed = 0;
    auto ui = [&](UiContext& c) {
        // A header returns UI_RES_ACTIVE while expanded and 0 while collapsed; the caller uses
        // this to decide whether to declare the content below it.
        all = ui_header(c, "All settings");
        help = ui_header(c, "Help");
        closed = ui_header(c, "Later", UI_OPT_CLOSED);
    };
    frame(ui);
    EXPECT_EQ(all, UI_RES_ACTIVE);
    EXPECT_EQ(help, UI_RES_ACTIVE);
    EXPECT_EQ(closed, 0);
    std::vector<const UiCommand*> icons = of_type(UI_COMMAND_ICON);
    ASSERT_EQ(icons.size(), 3u);
    EXPECT_EQ(icons[0]->icon, UI_ICON_EXPANDED);
    EXPECT_EQ(icons[2]->icon, UI_ICON_COLLAPSED);

    // The header flips in the frame of the press: the value checked below comes from that frame,
    // before the release is handled.
    press(20, 30); // "All settings"
    frame(ui);
    release(20, 30);
    EXPECT_EQ(all, 0);
    for (int i = 0; i < 3; i++) frame(ui);
    EXPECT_EQ(all, 0) << "kept";
    EXPECT_EQ(help, UI_RES_ACTIVE);
    // Rows start at y 25, 49 and 73, so 78 falls on the third.
    press(20, 78); // "Later", third row
    frame(ui);
    release(20, 78);
    frame(ui);
    EXPECT_EQ(closed, UI_RES_ACTIVE);
    ui_init(ctx);
    frame(ui);
    EXPECT_EQ(all, UI_RES_ACTIVE) << "a wiped context starts over";
}

TEST_F(Ui, PanelScrollsClipsAndCulls) {
    UiContainer* panel = nullptr;
    auto ui = [&](UiContext& c) {
        int w = -1;
        ui_layout_row(c, 1, &w, 100);
        ui_begin_panel(c, "Servers");
        panel = ui_get_current_container(c);
        ui_layout_row(c, 1, &w, 0);
        for (int i = 0; i < 20; i++) {
            char row[16];
            snprintf(row, sizeof row, "row %d", i);
            ui_label(c, row);
        }
        ui_end_panel(c);
    };
    frame(ui);
    frame(ui); // the content size is known from the first frame
    ASSERT_NE(panel, nullptr);
    // Panel {15, 25, 390, 100}; rows every 24 px from y 30.
    EXPECT_EQ(panel->content_size.y, 20 * 24 - 4);
    EXPECT_EQ(panel->body.w, 390 - 12) << "room for the scrollbar";
    std::vector<std::string> shown = texts();
    EXPECT_EQ(shown.front(), "row 0");
    // Row 3 starts at 30 + 3 * 24 = 102. Row 4 would start at 126, below the panel's bottom at
    // 125.
    EXPECT_EQ(shown.back(), "row 3") << "rows below the panel are not drawn";
    bool thumb = false;
    for (const UiCommand* r : of_type(UI_COMMAND_RECT))
        if (r->color == ctx.style.colors[UI_COLOR_SCROLLTHUMB] && r->rect.x == 15 + 378)
            thumb = true;
    EXPECT_TRUE(thumb);
    // The wheel scrolls the container under the cursor, so the cursor has to be over the panel
    // first.
    move(100, 60);
    ui_input_scroll(ctx, 0, 60);
    frame(ui);
    frame(ui);
    EXPECT_EQ(panel->scroll.y, 60);
    // Rows now start at y 30 - 60; row 1 is out of view, row 2's text (23 .. 33) crosses
    // the panel's top (25) and is drawn after a clip to its visible part.
    EXPECT_EQ(texts().front(), "row 2");
    EXPECT_EQ(text("row 2")->pos.y, 30 - 60 + 48 + 5);
    const UiCommand* prev = nullptr;
    for (const UiCommand& c : ui_commands(ctx)) {
        if (c.type == UI_COMMAND_TEXT && c.text == "row 2") {
            ASSERT_NE(prev, nullptr);
            EXPECT_EQ(prev->type, UI_COMMAND_CLIP);
            // The clip is the row's cell, y 18 to 38, cut at the panel's top: 38 - 25 = 13 px
            // high. Its width is the 378 px body less 5 px padding on each side.
            EXPECT_EQ(prev->rect, (UiRect{20, 25, 368, 13}));
        }
        // Remembers the last clip or text, so a text drawn between the clip and row 2 would be
        // noticed.
        if (c.type == UI_COMMAND_CLIP || c.type == UI_COMMAND_TEXT) prev = &c;
    }
    // A fully visible row needs no clip: the clip before it covers everything.
    for (const UiCommand& c : ui_commands(ctx)) {
        if (c.type == UI_COMMAND_CLIP) prev = &c;
        if (c.type == UI_COMMAND_TEXT && c.text == "row 3") {
            EXPECT_GT(prev->rect.w, 100000);
        }
    }

    ui_input_scroll(ctx, 0, 100000);
    frame(ui);
    frame(ui);
    // The scrolling range counts the padding above and below the rows: 476 + 10 - 100 = 386. Row
    // 19 then ends at y 120, 5 px above the panel's bottom.
    EXPECT_EQ(panel->scroll.y, (20 * 24 - 4 + 10) - 100) << "clamped to the content";
    EXPECT_EQ(texts().back(), "row 19");
}

TEST_F(Ui, PopupOpensAtTheMouseAndClosesOnAClickElsewhere) {
    int shown = 0;
    UiContainer* popup = nullptr;
    auto ui = [&](UiContext& c) {
        int w = 40;
        ui_layout_row(c, 1, &w, 0);
        // Called only in the frame of the click; after that the popup stays open by itself until a
        // press elsewhere.
        if (ui_button(c, "?", 0, UI_OPT_ALIGNCENTER)) ui_open_popup(c, "Help");
        shown = ui_begin_popup(c, "Help");
        if (shown) {
            popup = ui_get_current_container(c);
            int tw = 80;
            ui_layout_row(c, 1, &tw, 0);
            ui_label(c, "sprint");
            ui_end_popup(c);
        }
    };
    frame(ui);
    EXPECT_EQ(shown, 0);
    press(20, 30);
    frame(ui);
    EXPECT_EQ(shown, UI_RES_ACTIVE);
    release(20, 30);
    // The popup takes its size from its content, so it gets further frames to settle before its
    // rectangle is checked.
    frame(ui);
    frame(ui);
    ASSERT_NE(popup, nullptr);
    // The 80 px label and the 20 px row, each with 5 px padding on both sides, give 90 by 30.
    EXPECT_EQ(popup->rect, (UiRect{20, 30, 90, 30})) << "at the mouse, sized to its content";
    // Drawn above the window: its text comes after the window's.
    std::vector<std::string> order = texts();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], "?");
    EXPECT_EQ(order[1], "sprint");
    const UiCommand* label = text("sprint");
    EXPECT_EQ(label->pos.x, 20 + 5 + 5);

    // This point is also on the "?" button, x 15 to 55 and y 25 to 45, but the popup lies above
    // it.
    press(50, 40); // inside the popup
    frame(ui);
    release(50, 40);
    frame(ui);
    EXPECT_EQ(shown, UI_RES_ACTIVE);
    press(300, 200); // elsewhere
    frame(ui);
    release(300, 200);
    frame(ui);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(text("sprint"), nullptr);
}

TEST_F(Ui, WindowTitleAndCloseBox) {
    int open = 0;
    // Does without the fixture's frame(), which always turns the title bar off.
    auto ui = [&] {
        ui_begin(ctx);
        open = ui_begin_window(ctx, "Disconnected from server", {100, 100, 300, 100});
        if (open) {
            ui_label(ctx, "Reason:");
            ui_end_window(ctx);
        }
        ui_end(ctx);
    };
    ui();
    EXPECT_EQ(open, UI_RES_ACTIVE);
    std::vector<const UiCommand*> rects = of_type(UI_COMMAND_RECT);
    ASSERT_FALSE(rects.empty());
    EXPECT_EQ(rects[0]->rect, (UiRect{100, 100, 300, 100}));
    EXPECT_EQ(rects[0]->color, ctx.style.colors[UI_COLOR_WINDOWBG]);
    ASSERT_NE(text("Disconnected from server"), nullptr);
    EXPECT_EQ(text("Reason:")->pos.y, 100 + 24 + 5 + 5) << "below the title bar";
    ASSERT_EQ(of_type(UI_COMMAND_ICON).size(), 1u);
    // The close box is a square as high as the 24 px title bar, at its right end: 100 + 300 - 24 =
    // 376.
    EXPECT_EQ(of_type(UI_COMMAND_ICON)[0]->rect, (UiRect{376, 100, 24, 24}));
    press(385, 110);
    ui();
    release(385, 110);
    ui();
    EXPECT_EQ(open, 0) << "closed by its close box";
}

TEST_F(Ui, MultiLineTextWrapsAtWords) {
    frame([](UiContext& c) {
        int w = 100;
        ui_layout_row(c, 1, &w, -1);
        // 100 px hold 12 characters.
        ui_text(c, "one two three four\n\nfive averyveryverylongword six");
    });
    // "one two three" would need 13 characters, one more than fits, so the line breaks before
    // "three". The 21-character word is wider than the cell and is kept whole on a line of its
    // own.
    std::vector<std::string> want = {"one two", "three four", "", "five", "averyveryverylongword",
                                     "six"};
    std::vector<std::string> got;
    for (const UiCommand* c : of_type(UI_COMMAND_TEXT)) got.push_back(c->text);
    want.erase(want.begin() + 2); // empty lines draw nothing
    EXPECT_EQ(got, want);
    // "six" is the sixth line at 10 + 4 px each. The empty line counts here although it draws
    // nothing.
    EXPECT_EQ(text("six")->pos.y, 25 + 5 * 14) << "one line every text height + spacing";
}

TEST_F(Ui, TextMeasureComesFromTheCallbacks) {
    // A negative length stands for the whole string, so the callback has to measure it itself.
    ctx.text_width = [](UiFont, const char* t, int len) {
        return 5 * (len < 0 ? static_cast<int>(strlen(t)) : len);
    };
    ctx.text_height = [](UiFont) { return 16; };
    // The taller font sets the height: 16 + 2 * 5 = 26.
    EXPECT_EQ(ui_item_height(ctx), 26) << "the font is taller than the default size";
    frame([](UiContext& c) {
        int w = 100;
        ui_layout_row(c, 1, &w, 0);
        ui_button(c, "Play", 0, UI_OPT_ALIGNCENTER);
    });
    const UiCommand* t = text("Play");
    ASSERT_NE(t, nullptr);
    // At 5 px per character "Play" is 20 px wide, which leaves 40 px on either side.
    EXPECT_EQ(t->pos.x, 15 + (100 - 20) / 2);
    EXPECT_EQ(t->pos.y, 25 + 5);
    EXPECT_EQ(t->rect.h, 16);
}

TEST_F(Ui, HostileNumbersDoNotBreakWidgets) {
    // Zero divided by zero gives a NaN, which compares false with everything, so a plain range
    // check could let it through.
    float v = 0, nan = 0.0f / 0.0f;
    frame([&](UiContext& c) {
        int w = 100;
        ui_layout_row(c, 1, &w, 0);
        ui_slider(c, &nan, 0, 10);
        // Low and high are equal, so the range has no width to divide by; the value still has to
        // land on 5.
        ui_slider(c, &v, 5, 5);
        ui_number(c, &v, 1, "%.0f");
    });
    EXPECT_FLOAT_EQ(nan, 0);
    EXPECT_FLOAT_EQ(v, 5);
    // Wheel floods saturate instead of overflowing.
    for (int i = 0; i < 4; i++) ui_input_scroll(ctx, 2147483647, -2147483647 - 1);
    EXPECT_GT(ctx.scroll_delta.x, 0);
    EXPECT_LT(ctx.scroll_delta.y, 0);
}

using UiDeathTest = Ui;

TEST_F(UiDeathTest, UnbalancedStacksAreFatal) {
    // Each block runs in a child process, so the broken context never reaches the parent, and the
    // next block starts from the clean one. The pattern leaves the assertion's line number open.
    EXPECT_EXIT(
        {
            ui_begin(ctx);
            ui_push_id(ctx, "left open");
            ui_end(ctx);
        },
        ::testing::ExitedWithCode(1),
        "Fatal error: ui.cpp:[0-9]+: assertion 'ctx.id_stack.count == 0' failed");
    // The loop runs to UI_STACK_IDS inclusive, one push more than the stack holds.
    EXPECT_EXIT(
        {
            ui_begin(ctx);
            for (int i = 0; i <= UI_STACK_IDS; i++) ui_push_id(ctx, "deep");
        },
        ::testing::ExitedWithCode(1), "Fatal error: ui.cpp:[0-9]+: assertion 's.count < N' failed");
    EXPECT_EXIT(
        {
            ui_begin(ctx);
            ui_pop_id(ctx);
        },
        ::testing::ExitedWithCode(1), "assertion 's.count > 0' failed");
    // The window is left open on purpose, so its container is still on the stack when the frame
    // ends.
    EXPECT_EXIT(
        {
            ui_begin(ctx);
            ui_begin_window(ctx, "W", WIN);
            ui_end(ctx);
        },
        ::testing::ExitedWithCode(1), "assertion 'ctx.container_stack.count == 0' failed");
}

TEST_F(Ui, TopWindowTakesTheClickAndAPressBringsAWindowForward) {
    int a = 0, b = 0;
    auto ui = [&] {
        ui_begin(ctx);
        int w = -1;
        if (ui_begin_window(ctx, "A", {0, 0, 200, 200}, UI_OPT_NOTITLE)) {
            // Width and height -1 make the button fill its window, so a click inside the padding
            // always lands on it.
            ui_layout_row(ctx, 1, &w, -1);
            if (ui_button(ctx, "a")) a++;
            ui_end_window(ctx);
        }
        if (ui_begin_window(ctx, "B", {100, 100, 200, 200}, UI_OPT_NOTITLE)) {
            ui_layout_row(ctx, 1, &w, -1);
            if (ui_button(ctx, "b")) b++;
            ui_end_window(ctx);
        }
        ui_end(ctx);
    };
    auto click = [&](int x, int y) {
        press(x, y);
        ui();
        release(x, y);
        ui();
    };
    ui();
    EXPECT_EQ(texts(), (std::vector<std::string>{"a", "b"})) << "the newer window on top";
    // The windows overlap from 100 to 200 in both directions, so this point lies in both and only
    // the upper one may take the click. The point 50, 50 lies in A alone.
    click(150, 150);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    click(50, 50);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(texts(), (std::vector<std::string>{"b", "a"})) << "A came forward";
    // The same point as the first click now goes to A, as the press before brought it to the top.
    click(150, 150);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
}

TEST_F(Ui, ScrollbarDragMovesTheContent) {
    UiContainer* panel = nullptr;
    auto ui = [&](UiContext& c) {
        int w = -1;
        ui_layout_row(c, 1, &w, 100);
        ui_begin_panel(c, "P");
        panel = ui_get_current_container(c);
        ui_layout_row(c, 1, &w, 0);
        for (int i = 0; i < 20; i++) ui_label(c, "x");
        ui_end_panel(c);
    };
    frame(ui);
    // The scrollbar needs the content's size, which is known only after the first frame.
    frame(ui);
    // Scrollbar at x 393 .. 405 over the panel's 100 px; content 486 px.
    move(398, 30);
    frame(ui);
    press(398, 30);
    frame(ui);
    move(398, 50);
    frame(ui);
    // Dragging is scaled by content over track: 20 px on a 100 px track over 486 px of content
    // move it by 97, rounded down.
    EXPECT_EQ(panel->scroll.y, 20 * 486 / 100);
    move(398, 1000);
    frame(ui);
    EXPECT_EQ(panel->scroll.y, 486 - 100) << "clamped";
}

TEST_F(UiDeathTest, TooManyLiveContainersIsFatal) {
    EXPECT_EXIT(
        {
            frame([](UiContext& c) {
                // Every panel has its own name and all are declared in one frame, so none can be
                // given up as unused to make room for the last.
                for (int i = 0; i < UI_POOL_CONTAINERS + 1; i++) {
                    char name[16];
                    snprintf(name, sizeof name, "p%d", i);
                    ui_begin_panel(c, name);
                    ui_end_panel(c);
                }
            });
        },
        ::testing::ExitedWithCode(1), "Fatal error: ui.cpp:[0-9]+: assertion");
}

TEST_F(Ui, OverlappingWidgetsShareOnePress) {
    int clicks = 0;
    auto ui = [&](UiContext& c) {
        // The middle width reaches back past the first cell, so the third overlaps it.
        int w[] = {100, -400, 100};
        ui_layout_row(c, 3, w, 0);
        if (ui_button(c, "one")) clicks++;
        // Takes the middle cell without a widget, so that "two" lands in the overlapping third.
        ui_layout_next(c);
        if (ui_button(c, "two")) clicks++;
    };
    frame(ui);
    // x 20 lies in both buttons. Only one of them may count the press.
    ui_input_mousedown(ctx, 20, 30, UI_MOUSE_LEFT);
    frame(ui);
    EXPECT_EQ(clicks, 1);
}
