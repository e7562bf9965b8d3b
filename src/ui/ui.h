// A small immediate-mode UI toolkit for the menu screens. No OpenGL here: a frame
// turns layout calls and the input fed in since the last frame into a command list
// (clip, rectangle, text, icon) that the 2D pass draws.
//
// Per frame:
//   ui_input_*(...)          from the window callbacks, any time between frames
//   ui_begin(ctx)
//   if (ui_begin_window(ctx, "Main", rect, opt)) { ...widgets...; ui_end_window(ctx); }
//   ui_end(ctx)              every stack must be back to empty here
//   for (const UiCommand& c : ui_commands(ctx)) ...draw...
//
// Coordinates are pixels from the top-left. Widgets take the next cell of the layout:
// ui_layout_row(ctx, n, widths, height) starts a row of n columns; a width > 0 is
// pixels, 0 the default width, < 0 counts from the right edge (-1: up to the edge,
// -k: ends k - 1 pixels before it); a height of 0 is the default item height
// (ui_item_height), < 0 reaches down to the bottom by the same rule. Widgets report
// UI_RES_* bits. Widget ids hash their label (buttons, headers, windows, panels) or the
// address of the value they edit (text box, slider, number, check box) under the id
// stack, so equal labels in different ui_push_id scopes do not clash.
//
// Misuse of the fixed-size stacks ends the program:
//   "Fatal error: <file>:<line>: assertion '<check>' failed".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

using UiId = uint32_t;
using UiFont = const void*;

struct UiVec2 {
    int x, y;
};
struct UiRect {
    int x, y, w, h;
};
struct UiColor {
    uint8_t r, g, b, a;
};
inline bool operator==(const UiRect& a, const UiRect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}
inline bool operator==(const UiColor& a, const UiColor& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
// A colour packed with red in the lowest byte and alpha in the highest.
inline UiColor ui_color_packed(uint32_t c) {
    return {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
}

enum UiCommandType {
    UI_COMMAND_CLIP = 1, // rect: scissor for the commands that follow
    UI_COMMAND_RECT = 2, // rect filled with color
    UI_COMMAND_TEXT = 3, // text at pos (top-left) in color and font
    UI_COMMAND_ICON = 4, // icon id drawn into rect in color
};

struct UiCommand {
    int type;
    UiRect rect; // clip, rect, icon; text: its measured box
    UiColor color;
    UiVec2 pos;
    UiFont font;
    int icon;
    std::string text;
};

// Icon ids the toolkit draws itself; the screens' icon callbacks supply the images.
enum UiIcon {
    UI_ICON_CLOSE = 1,
    UI_ICON_CHECK = 2,
    UI_ICON_COLLAPSED = 3,
    UI_ICON_EXPANDED = 4,
};

enum UiResult {
    UI_RES_ACTIVE = 1, // window open / header expanded
    UI_RES_SUBMIT = 2, // button clicked / Enter in a text box
    UI_RES_CHANGE = 4, // value changed
};

enum UiOption {
    UI_OPT_ALIGNCENTER = 1 << 0,
    UI_OPT_ALIGNRIGHT = 1 << 1,
    UI_OPT_NOINTERACT = 1 << 2,
    UI_OPT_NOFRAME = 1 << 3,
    UI_OPT_NORESIZE = 1 << 4, // windows have fixed rectangles; kept for callers' clarity
    UI_OPT_NOSCROLL = 1 << 5,
    UI_OPT_NOCLOSE = 1 << 6,
    UI_OPT_NOTITLE = 1 << 7,
    UI_OPT_HOLDFOCUS = 1 << 8,
    UI_OPT_AUTOSIZE = 1 << 9,
    UI_OPT_POPUP = 1 << 10,
    UI_OPT_CLOSED = 1 << 11, // header: starts collapsed; window: starts closed
};

enum UiMouse {
    UI_MOUSE_LEFT = 1,
    UI_MOUSE_RIGHT = 2,
    UI_MOUSE_MIDDLE = 4,
};

enum UiKey {
    UI_KEY_SHIFT = 1,
    UI_KEY_CTRL = 2,
    UI_KEY_ALT = 4,
    UI_KEY_BACKSPACE = 8,
    UI_KEY_RETURN = 16,
};

enum UiColorId {
    UI_COLOR_TEXT,
    UI_COLOR_BORDER,
    UI_COLOR_WINDOWBG,
    UI_COLOR_TITLEBG,
    UI_COLOR_TITLETEXT,
    UI_COLOR_PANELBG,
    UI_COLOR_BUTTON,
    UI_COLOR_BUTTONHOVER,
    UI_COLOR_BUTTONFOCUS,
    UI_COLOR_BASE,
    UI_COLOR_BASEHOVER,
    UI_COLOR_BASEFOCUS,
    UI_COLOR_SCROLLBASE,
    UI_COLOR_SCROLLTHUMB,
    UI_COLOR_MAX,
};

struct UiStyle {
    UiFont font;
    UiVec2 size; // default item width and content height
    int padding;
    int spacing;
    int indent;
    int title_height;
    int scrollbar_size;
    int thumb_size;
    UiColor colors[UI_COLOR_MAX];
};

// The toolkit's default style (text colour 230, 230, 230, 255).
UiStyle ui_default_style();

constexpr int UI_STACK_CONTAINERS = 32;
constexpr int UI_STACK_ROOTS = 16;
constexpr int UI_STACK_CLIPS = 32;
constexpr int UI_STACK_IDS = 32;
constexpr int UI_STACK_LAYOUTS = 16;
constexpr int UI_POOL_CONTAINERS = 48;
constexpr int UI_POOL_TREENODES = 48;
constexpr int UI_MAX_WIDTHS = 16;
constexpr size_t UI_INPUT_TEXT = 32;        // bytes, with the terminator
constexpr size_t UI_MAX_COMMANDS = 1 << 16; // per window; more are dropped

template <typename T, int N> struct UiStack {
    int count = 0;
    T items[N]{};
};

struct UiLayout {
    UiRect body;
    UiVec2 position;
    UiVec2 size;
    UiVec2 max;
    int widths[UI_MAX_WIDTHS];
    int items;
    int item_index;
    int next_row;
    int indent;
};

// A window, popup or panel. Windows and popups are roots with their own commands.
struct UiContainer {
    std::vector<UiCommand> commands;
    UiRect rect;
    UiRect body;
    UiVec2 content_size;
    UiVec2 scroll;
    UiRect emitted_clip; // last clip written into commands
    int zindex;
    bool open;
};

struct UiPoolItem {
    UiId id;
    int last_update;
};

struct UiContext {
    // Text measuring; the defaults measure a fixed-width font (ui_default_text_*).
    int (*text_width)(UiFont font, const char* text, int len); // len < 0: up to the 0
    int (*text_height)(UiFont font);
    UiStyle style;

    UiId hover, focus, last_id;
    UiRect last_rect; // the last widget's rectangle
    int last_zindex;
    bool updated_focus;
    bool press_taken; // a widget took this frame's press
    int frame;
    UiContainer* hover_root;
    UiContainer* next_hover_root;
    UiContainer* scroll_target;
    char number_edit_buf[128];
    UiId number_edit;

    UiStack<UiContainer*, UI_STACK_CONTAINERS> container_stack;
    UiStack<UiContainer*, UI_STACK_ROOTS> root_stack;
    UiStack<UiContainer*, UI_STACK_CONTAINERS> root_list;
    UiStack<UiRect, UI_STACK_CLIPS> clip_stack;
    UiStack<UiId, UI_STACK_IDS> id_stack;
    UiStack<UiLayout, UI_STACK_LAYOUTS> layout_stack;

    UiPoolItem container_pool[UI_POOL_CONTAINERS];
    UiContainer containers[UI_POOL_CONTAINERS];
    UiPoolItem treenode_pool[UI_POOL_TREENODES];

    UiVec2 mouse_pos, last_mouse_pos, mouse_delta, scroll_delta;
    int mouse_down, mouse_pressed;
    int key_down, key_pressed;
    char input_text[UI_INPUT_TEXT];

    std::vector<UiCommand> commands; // the frame's output, back to front
};

int ui_default_text_width(UiFont font, const char* text, int len); // 8 px per character
int ui_default_text_height(UiFont font);                           // 10 px

// Wipes every state (containers, focus, input) and installs the default style and
// text measure. A screen switch calls this; set text_width/text_height afterwards.
void ui_init(UiContext& ctx);

// Input, applied to the next frame.
void ui_input_mousemove(UiContext& ctx, int x, int y);
void ui_input_mousedown(UiContext& ctx, int x, int y, int button); // UI_MOUSE_* bits
void ui_input_mouseup(UiContext& ctx, int x, int y, int button);
void ui_input_scroll(UiContext& ctx, int x, int y); // adds to the frame's scroll delta
void ui_input_keydown(UiContext& ctx, int key);     // UI_KEY_* bits; repeats too
void ui_input_keyup(UiContext& ctx, int key);
// Appends UTF-8 text; what does not fit the 31 free bytes is dropped at a character
// boundary.
void ui_input_text(UiContext& ctx, const char* text);

void ui_begin(UiContext& ctx);
void ui_end(UiContext& ctx);
// The commands of the last finished frame, windows back to front.
std::span<const UiCommand> ui_commands(const UiContext& ctx);

// Ids.
UiId ui_get_id(UiContext& ctx, const void* data, size_t size);
UiId ui_get_id(UiContext& ctx, const char* text); // hashes the text's bytes
void ui_push_id(UiContext& ctx, const void* data, size_t size);
void ui_push_id(UiContext& ctx, const char* text);
void ui_pop_id(UiContext& ctx);
void ui_set_focus(UiContext& ctx, UiId id);

// Windows have the rectangle given each frame. Returns UI_RES_ACTIVE while open;
// only then call ui_end_window.
int ui_begin_window(UiContext& ctx, const char* title, UiRect rect, int opt = 0);
void ui_end_window(UiContext& ctx);
// Opens the popup at the mouse position; a press outside it closes it.
void ui_open_popup(UiContext& ctx, const char* name);
int ui_begin_popup(UiContext& ctx, const char* name);
void ui_end_popup(UiContext& ctx);
// A scrolling region in the next layout cell.
void ui_begin_panel(UiContext& ctx, const char* name, int opt = 0);
void ui_end_panel(UiContext& ctx);
// Window or popup by name (under the current id stack), or null when never shown.
UiContainer* ui_get_container(UiContext& ctx, const char* name);
UiContainer* ui_get_current_container(UiContext& ctx);
void ui_bring_to_front(UiContext& ctx, UiContainer* cnt);

// Layout.
void ui_layout_row(UiContext& ctx, int items, const int* widths, int height);
void ui_layout_begin_column(UiContext& ctx);
void ui_layout_end_column(UiContext& ctx);
UiRect ui_layout_next(UiContext& ctx);
// Right after ui_layout_row: the rectangle that row covers, from its first cell to the
// body's right edge (to draw behind a row before its widgets).
UiRect ui_layout_row_rect(UiContext& ctx);
// Default row height: max(style.size.y, text height) + 2 * padding.
int ui_item_height(const UiContext& ctx);

// Widgets.
int ui_button(UiContext& ctx, const char* label, int icon = 0, int opt = 0);
void ui_label(UiContext& ctx, const char* text);
void ui_text(UiContext& ctx, const char* text); // wrapped at word boundaries and '\n'
int ui_header(UiContext& ctx, const char* label, int opt = 0); // expanded unless CLOSED
// Edits a 0-terminated text in buf of size bytes (never written past size - 1 bytes).
int ui_textbox(UiContext& ctx, char* buf, size_t size, int opt = 0);
int ui_slider(UiContext& ctx, float* value, float low, float high, float step = 0,
              const char* fmt = "%.2f", int opt = 0);
// Dragging adds mouse motion x step; Shift + left click edits the number as text.
int ui_number(UiContext& ctx, float* value, float step, const char* fmt = "%.2f", int opt = 0);
int ui_checkbox(UiContext& ctx, const char* label, int* state);

// Drawing into the current window, clipped to the current clip rectangle.
void ui_push_clip(UiContext& ctx, UiRect rect);
void ui_pop_clip(UiContext& ctx);
void ui_draw_rect(UiContext& ctx, UiRect rect, UiColor color);
void ui_draw_text(UiContext& ctx, UiFont font, const char* text, int len, UiVec2 pos,
                  UiColor color);
void ui_draw_icon(UiContext& ctx, int icon, UiRect rect, UiColor color);
// Text inside rect, vertically centred, aligned by UI_OPT_ALIGN*.
void ui_draw_control_text(UiContext& ctx, const char* text, UiRect rect, int color_id, int opt);
