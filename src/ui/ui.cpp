/*
 * An immediate-mode user interface: the program declares its windows and widgets anew each frame,
 * and the calls answer input and record draw commands. A frame is input calls, ui_begin, the
 * widgets, ui_end, then ui_commands for the drawing code. Widgets typically take a rectangle from
 * the top layout, hash an id, settle hover and focus in update_control and push commands to the
 * current root container; ui_end joins the roots in z order. Focus, scroll, window and header
 * state last between frames and are found by id, so an id must come out the same each frame.
 */
#include "ui/ui.h"

#include "core/log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define UI_CHECK(cond)                                                                             \
    do {                                                                                           \
        if (!(cond))                                                                               \
            log_fatal("Fatal error: %s:%d: assertion '%s' failed", __FILE_NAME__, __LINE__,        \
                      #cond);                                                                      \
    } while (0)

namespace {

constexpr UiRect UNCLIPPED = {0, 0, 0x1000000, 0x1000000};
// A negative size equals no real clip, because intersect never gives one below zero, so the first
// command of a container is preceded by a clip command.
constexpr UiRect NO_CLIP_YET = {0, 0, -1, -1};
constexpr UiId HASH_START = 2166136261u;

// Stacks have a fixed capacity N; a push past it, like a pop or top on an empty stack, fails the
// check instead of touching memory outside items.
template <typename T, int N> void stack_push(UiStack<T, N>& s, const T& v) {
    UI_CHECK(s.count < N);
    s.items[s.count++] = v;
}
template <typename T, int N> void stack_pop(UiStack<T, N>& s) {
    UI_CHECK(s.count > 0);
    s.count--;
}
template <typename T, int N> T& stack_top(UiStack<T, N>& s) {
    UI_CHECK(s.count > 0);
    return s.items[s.count - 1];
}

// A negative n shrinks: {10, 10, 100, 50} with -5 gives {15, 15, 90, 40}.
UiRect expand(UiRect r, int n) {
    return {r.x - n, r.y - n, r.w + 2 * n, r.h + 2 * n};
}

// Rectangles that do not meet give size 0 rather than a negative one: x 0 to 10 and x 20 to 25
// give x1 20, x2 10 and width 0.
UiRect intersect(UiRect a, UiRect b) {
    int x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
    int x2 = std::min(a.x + a.w, b.x + b.w), y2 = std::min(a.y + a.h, b.y + b.h);
    return {x1, y1, std::max(0, x2 - x1), std::max(0, y2 - y1)};
}

// The right and bottom edges are outside, so of two widgets that share an edge just one gets the
// mouse.
bool contains(UiRect r, UiVec2 p) {
    return p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h;
}

// 0: fully clipped, 1: partly visible, 2: fully inside.
int clip_test(UiRect clip, UiRect r) {
    if (r.w <= 0 || r.h <= 0) return 0;
    if (r.x >= clip.x + clip.w || r.x + r.w <= clip.x || r.y >= clip.y + clip.h ||
        r.y + r.h <= clip.y)
        return 0;
    if (r.x >= clip.x && r.x + r.w <= clip.x + clip.w && r.y >= clip.y &&
        r.y + r.h <= clip.y + clip.h)
        return 2;
    return 1;
}

// Goes on from h, which is how ids nest: the parent's id is the start value. Hashing "a" and then
// "b" under it equals hashing "ab" at once, so names in nested scopes must differ when joined,
// too.
UiId hash_bytes(UiId h, const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 16777619u;
    return h;
}

int pool_get(UiContext& ctx, UiPoolItem* pool, int n, UiId id) {
    for (int i = 0; i < n; i++)
        if (pool[i].id == id) return i;
    return -1;
}

// Takes the least recently used slot. Reusing a slot touched this frame would make two
// live containers share state, so running out is treated like a stack overflow.
int pool_init(UiContext& ctx, UiPoolItem* pool, int n, UiId id) {
    int best = 0;
    for (int i = 1; i < n; i++)
        if (pool[i].last_update < pool[best].last_update) best = i;
    // The id test lets unused slots be taken while frame is still 0, when no last_update can be
    // smaller.
    UI_CHECK(pool[best].last_update < ctx.frame || pool[best].id == 0);
    pool[best].id = id;
    pool[best].last_update = ctx.frame;
    return best;
}

void pool_update(UiContext& ctx, UiPoolItem* pool, int i) {
    pool[i].last_update = ctx.frame;
}

UiContainer* current_root(UiContext& ctx) {
    return stack_top(ctx.root_stack);
}

bool in_hover_root(UiContext& ctx) {
    return ctx.root_stack.count > 0 && ctx.hover_root == current_root(ctx);
}

// The clip test keeps parts of a widget scrolled out of view from reacting, and the root test does
// the same for windows that lie beneath another.
bool mouse_over(UiContext& ctx, UiRect r) {
    return contains(r, ctx.mouse_pos) && contains(stack_top(ctx.clip_stack), ctx.mouse_pos) &&
           in_hover_root(ctx);
}

// Answers null when the root's list is full or bounds are wholly clipped, so callers must test it,
// then fill the remaining fields before pushing anything else.
UiCommand* push_command(UiContext& ctx, int type, UiRect bounds) {
    UiContainer* root = current_root(ctx);
    if (root->commands.size() >= UI_MAX_COMMANDS) return nullptr;
    UiRect clip = stack_top(ctx.clip_stack);
    int test = clip_test(clip, bounds);
    if (test == 0) return nullptr;
    // A command that fits inside needs no cutting and asks for UNCLIPPED, so a run of such
    // commands shares one clip command; a new one is emitted only when the needed clip differs
    // from the last.
    UiRect need = test == 2 ? UNCLIPPED : clip;
    if (!(root->emitted_clip == need)) {
        UiCommand c{};
        c.type = UI_COMMAND_CLIP;
        c.rect = need;
        root->commands.push_back(std::move(c));
        root->emitted_clip = need;
    }
    UiCommand c{};
    c.type = type;
    c.rect = bounds;
    root->commands.push_back(std::move(c));
    return &root->commands.back();
}

UiLayout& layout(UiContext& ctx) {
    return stack_top(ctx.layout_stack);
}

void push_layout(UiContext& ctx, UiRect body, UiVec2 scroll) {
    UiLayout l{};
    // Scrolling shifts the origin up and left: body.y 100 with scroll.y 30 lays items out from 70.
    l.body = {body.x - scroll.x, body.y - scroll.y, body.w, body.h};
    // Starts far below real coordinates so the first item sets it. With no items the content size
    // comes out negative and no scrollbar shows.
    l.max = {-0x1000000, -0x1000000};
    stack_push(ctx.layout_stack, l);
    ui_layout_row(ctx, 1, nullptr, 0);
}

// Null comes back only for an id without a slot asked for with UI_OPT_CLOSED, which is how a popup
// that was never opened is skipped.
UiContainer* get_container(UiContext& ctx, UiId id, int opt) {
    int idx = pool_get(ctx, ctx.container_pool, UI_POOL_CONTAINERS, id);
    if (idx >= 0) {
        // A closed container asked for with UI_OPT_CLOSED is not refreshed, so its slot ages and
        // can be given to another id.
        if (ctx.containers[idx].open || !(opt & UI_OPT_CLOSED))
            pool_update(ctx, ctx.container_pool, idx);
        return &ctx.containers[idx];
    }
    if (opt & UI_OPT_CLOSED) return nullptr;
    idx = pool_init(ctx, ctx.container_pool, UI_POOL_CONTAINERS, id);
    UiContainer* cnt = &ctx.containers[idx];
    cnt->commands.clear();
    cnt->rect = cnt->body = {0, 0, 0, 0};
    cnt->content_size = cnt->scroll = {0, 0};
    cnt->emitted_clip = NO_CLIP_YET;
    cnt->open = true;
    ui_bring_to_front(ctx, cnt);
    return cnt;
}

void draw_frame(UiContext& ctx, UiRect rect, int color_id) {
    ui_draw_rect(ctx, rect, ctx.style.colors[color_id]);
    if (color_id == UI_COLOR_SCROLLBASE || color_id == UI_COLOR_SCROLLTHUMB ||
        color_id == UI_COLOR_TITLEBG)
        return;
    UiColor border = ctx.style.colors[UI_COLOR_BORDER];
    if (border.a == 0) return;
    // The border lies one pixel outside rect: {10, 10, 20, 10} gives r {9, 9, 22, 12}. The
    // horizontal lines stop short of the corners, which the vertical ones cover, so no pixel is
    // painted twice.
    UiRect r = expand(rect, 1);
    ui_draw_rect(ctx, {r.x + 1, r.y, r.w - 2, 1}, border);
    ui_draw_rect(ctx, {r.x + 1, r.y + r.h - 1, r.w - 2, 1}, border);
    ui_draw_rect(ctx, {r.x, r.y, 1, r.h}, border);
    ui_draw_rect(ctx, {r.x + r.w - 1, r.y, 1, r.h}, border);
}

void draw_control_frame(UiContext& ctx, UiId id, UiRect rect, int color_id, int opt) {
    if (opt & UI_OPT_NOFRAME) return;
    // Relies on the colour ids lying in the order normal, hover, focus; focus wins when both hold.
    color_id += ctx.focus == id ? 2 : ctx.hover == id ? 1 : 0;
    draw_frame(ctx, rect, color_id);
}

void update_control(UiContext& ctx, UiId id, UiRect rect, int opt) {
    bool over = mouse_over(ctx, rect);
    // Marks the focused widget as still declared; without it ui_end drops the focus. It stands
    // before the UI_OPT_NOINTERACT exit so that such a widget keeps its focus too.
    if (ctx.focus == id) ctx.updated_focus = true;
    if (opt & UI_OPT_NOINTERACT) return;
    // A press counts even when the cursor arrived in the same frame, but only one
    // widget takes it.
    if (over && (!ctx.mouse_down || (ctx.mouse_pressed && !ctx.press_taken))) ctx.hover = id;
    if (ctx.focus == id) {
        if (ctx.mouse_pressed && !over) ui_set_focus(ctx, 0);
        // Releasing the button ends the focus of buttons and sliders; text fields pass
        // UI_OPT_HOLDFOCUS to keep it while typing.
        if (!ctx.mouse_down && !(opt & UI_OPT_HOLDFOCUS)) ui_set_focus(ctx, 0);
    }
    if (ctx.hover == id) {
        // Hover may be a frame old: a press that landed elsewhere is not ours.
        if (ctx.mouse_pressed && over && !ctx.press_taken) {
            ui_set_focus(ctx, id);
            ctx.press_taken = true;
        } else if (!over) {
            ctx.hover = 0;
        }
    }
}

void push_container_body(UiContext& ctx, UiContainer* cnt, UiRect body, int opt);

void begin_root_container(UiContext& ctx, UiContainer* cnt) {
    stack_push(ctx.container_stack, cnt);
    stack_push(ctx.root_list, cnt);
    stack_push(ctx.root_stack, cnt);
    cnt->commands.clear();
    cnt->emitted_clip = NO_CLIP_YET;
    // Remembers the topmost root under the mouse for ui_end, which raises it on a press.
    if (contains(cnt->rect, ctx.mouse_pos) &&
        (!ctx.next_hover_root || cnt->zindex > ctx.next_hover_root->zindex))
        ctx.next_hover_root = cnt;
    // A root starts from the whole region, so a popup begun inside a window is not cut by that
    // window's clip.
    stack_push(ctx.clip_stack, UNCLIPPED);
}

void pop_container(UiContext& ctx) {
    UiContainer* cnt = stack_top(ctx.container_stack);
    UiLayout& l = layout(ctx);
    // Both terms carry the same scroll offset, so the size does not depend on the scroll position.
    // It must be read before the layout is popped, and it steers scrollbars and autosizing in the
    // next frame.
    cnt->content_size = {l.max.x - l.body.x, l.max.y - l.body.y};
    stack_pop(ctx.container_stack);
    stack_pop(ctx.layout_stack);
    ui_pop_id(ctx);
}

void end_root_container(UiContext& ctx) {
    ui_pop_clip(ctx);
    pop_container(ctx);
    stack_pop(ctx.root_stack);
}

// One scroll axis: y when vertical, else x.
void scrollbar(UiContext& ctx, UiContainer* cnt, UiRect body, UiVec2 cs, bool vertical) {
    int content = vertical ? cs.y : cs.x;
    int view = vertical ? body.h : body.w;
    int& scroll = vertical ? cnt->scroll.y : cnt->scroll.x;
    int max_scroll = content - view;
    if (max_scroll > 0 && view > 0) {
        int sz = ctx.style.scrollbar_size;
        UiRect base = vertical ? UiRect{body.x + body.w, body.y, sz, body.h}
                               : UiRect{body.x, body.y + body.h, body.w, sz};
        // The same two names serve each container because the container's own id is on the id
        // stack by now.
        UiId id = ui_get_id(ctx, vertical ? "!scrollbary" : "!scrollbarx");
        update_control(ctx, id, base, 0);
        if (ctx.focus == id && (ctx.mouse_down & UI_MOUSE_LEFT)) {
            int delta = vertical ? ctx.mouse_delta.y : ctx.mouse_delta.x;
            int len = vertical ? base.h : base.w;
            // Moves the content by the share of the track the mouse covered: 10 pixels on a track
            // of 100 with content 300 scroll by 30. The wider product avoids int overflow.
            scroll += static_cast<int>(static_cast<long long>(delta) * content / len);
        }
        // Also reins in the wheel steps ui_end added unchecked and a scroll left over from longer
        // content.
        scroll = std::clamp(scroll, 0, max_scroll);
        draw_frame(ctx, base, UI_COLOR_SCROLLBASE);
        UiRect thumb = base;
        if (vertical) {
            // With a track of 100 and content 300 the thumb is 33 high; at scroll 200 of 200 it
            // moves down by 67 and ends flush with the track.
            thumb.h = std::max(ctx.style.thumb_size, base.h * body.h / content);
            thumb.y +=
                static_cast<int>(static_cast<long long>(scroll) * (base.h - thumb.h) / max_scroll);
        } else {
            thumb.w = std::max(ctx.style.thumb_size, base.w * body.w / content);
            thumb.x +=
                static_cast<int>(static_cast<long long>(scroll) * (base.w - thumb.w) / max_scroll);
        }
        draw_frame(ctx, thumb, UI_COLOR_SCROLLTHUMB);
        // Containers declared later overwrite this, so a scrollable panel inside a scrollable
        // window gets the wheel.
        if (mouse_over(ctx, body)) ctx.scroll_target = cnt;
    } else {
        scroll = 0;
    }
}

void push_container_body(UiContext& ctx, UiContainer* cnt, UiRect body, int opt) {
    if (!(opt & UI_OPT_NOSCROLL)) {
        int sz = ctx.style.scrollbar_size;
        // Uses the size measured last time, since this frame's items are not laid out yet.
        UiVec2 cs = {cnt->content_size.x + ctx.style.padding * 2,
                     cnt->content_size.y + ctx.style.padding * 2};
        ui_push_clip(ctx, body);
        // The vertical bar takes its width first, which can call for the horizontal one: a 100 by
        // 100 body with content 95 by 150 and bars of 12 shrinks to 88 wide, then to 88 high.
        if (cs.y > body.h) body.w -= sz;
        if (cs.x > body.w) body.h -= sz;
        scrollbar(ctx, cnt, body, cs, true);
        scrollbar(ctx, cnt, body, cs, false);
        ui_pop_clip(ctx);
    } else {
        cnt->scroll = {0, 0};
    }
    push_layout(ctx, expand(body, -ctx.style.padding), cnt->scroll);
    cnt->body = body;
}

// A 0 return leaves the stacks untouched, so the matching end call must be skipped then.
int begin_window(UiContext& ctx, const char* title, const UiRect* rect, int opt) {
    UiId id = ui_get_id(ctx, title);
    UiContainer* cnt = get_container(ctx, id, opt);
    if (!cnt || !cnt->open) return 0;
    stack_push(ctx.id_stack, id);
    if (rect) cnt->rect = *rect;
    begin_root_container(ctx, cnt);
    UiRect r = cnt->rect;
    UiRect body = r;

    if (!(opt & UI_OPT_NOFRAME)) draw_frame(ctx, r, UI_COLOR_WINDOWBG);
    if (!(opt & UI_OPT_NOTITLE)) {
        UiRect tr = {r.x, r.y, r.w, ctx.style.title_height};
        draw_frame(ctx, tr, UI_COLOR_TITLEBG);
        ui_draw_control_text(ctx, title, tr, UI_COLOR_TITLETEXT, opt);
        // The close box before the title bar, which it lies on.
        if (!(opt & UI_OPT_NOCLOSE)) {
            UiId cid = ui_get_id(ctx, "!close");
            UiRect cr = {tr.x + tr.w - tr.h, tr.y, tr.h, tr.h};
            ui_draw_icon(ctx, UI_ICON_CLOSE, cr, ctx.style.colors[UI_COLOR_TITLETEXT]);
            update_control(ctx, cid, cr, opt);
            if ((ctx.mouse_pressed & UI_MOUSE_LEFT) && cid == ctx.focus) cnt->open = false;
        }
        update_control(ctx, ui_get_id(ctx, "!title"), tr, opt);
        body.y += tr.h;
        body.h -= tr.h;
    }

    push_container_body(ctx, cnt, body, opt);

    if (opt & UI_OPT_AUTOSIZE) {
        UiRect inner = layout(ctx).body;
        // The difference is what surrounds the content: a popup 1 wide with padding 5 has an inner
        // width of -9, so content 80 gives 80 + 10 = 90. The frame is drawn already, so the new
        // size shows from the next one.
        cnt->rect.w = cnt->content_size.x + (cnt->rect.w - inner.w);
        cnt->rect.h = cnt->content_size.y + (cnt->rect.h - inner.h);
    }
    // A press anywhere but on the popup closes it (it still finishes this frame).
    if ((opt & UI_OPT_POPUP) && ctx.mouse_pressed && ctx.hover_root != cnt) cnt->open = false;

    ui_push_clip(ctx, cnt->body);
    return UI_RES_ACTIVE;
}

// Bytes of the form 10xxxxxx follow a lead byte and never start a character.
bool utf8_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// How many bytes of text fit in room bytes without splitting a UTF-8 sequence.
size_t utf8_fit(const char* text, size_t len, size_t room) {
    if (len <= room) return len;
    // text[n] is the first byte left out; while it is a continuation byte the cut lies within a
    // character. For the bytes 61 C3 A9 and room 2, n goes from 2 to 1 and the half character is
    // dropped.
    size_t n = room;
    while (n > 0 && utf8_continuation(text[n])) n--;
    return n;
}

int textbox_raw(UiContext& ctx, char* buf, size_t size, UiId id, UiRect r, int opt) {
    int res = 0;
    if (!buf || size == 0) return 0;
    update_control(ctx, id, r, opt | UI_OPT_HOLDFOCUS);
    size_t len = strnlen(buf, size);
    // No terminator within size bytes: one is written into the last byte, because the text calls
    // below read up to a terminator.
    if (len == size) {
        len = utf8_fit(buf, size - 1, size - 1);
        buf[len] = 0;
    }
    if (ctx.focus == id) {
        size_t in = strlen(ctx.input_text);
        size_t n = utf8_fit(ctx.input_text, in, size - 1 - len);
        if (n > 0) {
            memcpy(buf + len, ctx.input_text, n);
            len += n;
            buf[len] = 0;
            res |= UI_RES_CHANGE;
        }
        // Removes a whole character: the continuation bytes first, then the lead byte.
        if ((ctx.key_pressed & UI_KEY_BACKSPACE) && len > 0) {
            while (len > 0 && utf8_continuation(buf[len - 1])) len--;
            if (len > 0) len--;
            buf[len] = 0;
            res |= UI_RES_CHANGE;
        }
        if (ctx.key_pressed & UI_KEY_RETURN) {
            ui_set_focus(ctx, 0);
            res |= UI_RES_SUBMIT;
        }
    }

    draw_control_frame(ctx, id, r, UI_COLOR_BASE, opt);
    if (ctx.focus == id) {
        UiColor color = ctx.style.colors[UI_COLOR_TEXT];
        UiFont font = ctx.style.font;
        int tw = ctx.text_width(font, buf, -1);
        int th = ctx.text_height(font);
        // Keep the end of the text and the caret in view.
        int ofx = r.w - ctx.style.padding - tw - 1;
        // Width 100, padding 5: text of 40 gives ofx 54 and starts at 5; text of 200 gives -106,
        // which puts the caret at 94, just before the right padding.
        int tx = r.x + std::min(ofx, ctx.style.padding);
        int ty = r.y + (r.h - th) / 2;
        ui_push_clip(ctx, r);
        ui_draw_text(ctx, font, buf, -1, {tx, ty}, color);
        ui_draw_rect(ctx, {tx + tw, ty, 1, th}, color);
        ui_pop_clip(ctx);
    } else {
        ui_draw_control_text(ctx, buf, r, UI_COLOR_TEXT, opt);
    }
    return res;
}

// Shift + click turns a slider or number field into a text field until Enter or a
// click elsewhere; the text is then read as a number.
bool number_textbox(UiContext& ctx, float* value, UiRect r, UiId id) {
    if ((ctx.mouse_pressed & UI_MOUSE_LEFT) && (ctx.key_down & UI_KEY_SHIFT) && ctx.hover == id) {
        ctx.number_edit = id;
        snprintf(ctx.number_edit_buf, sizeof ctx.number_edit_buf, "%.6g", *value);
    }
    if (ctx.number_edit == id) {
        int res = textbox_raw(ctx, ctx.number_edit_buf, sizeof ctx.number_edit_buf, id, r, 0);
        if ((res & UI_RES_SUBMIT) || ctx.focus != id) {
            // Text without a leading number reads as 0, while inf and nan leave the old value in
            // place.
            float v = static_cast<float>(strtod(ctx.number_edit_buf, nullptr));
            if (std::isfinite(v)) *value = v;
            ctx.number_edit = 0;
        } else {
            // True tells the widget that the text field was drawn in its place. When editing ends,
            // false lets it draw itself with the new value in the same frame.
            return true;
        }
    }
    return false;
}

} // namespace

UiStyle ui_default_style() {
    UiStyle s{};
    s.font = nullptr;
    s.size = {68, 10};
    s.padding = 5;
    s.spacing = 4;
    s.indent = 24;
    s.title_height = 24;
    s.scrollbar_size = 12;
    s.thumb_size = 8;
    s.colors[UI_COLOR_TEXT] = {230, 230, 230, 255};
    s.colors[UI_COLOR_BORDER] = {25, 25, 25, 255};
    s.colors[UI_COLOR_WINDOWBG] = {50, 50, 50, 255};
    s.colors[UI_COLOR_TITLEBG] = {25, 25, 25, 255};
    s.colors[UI_COLOR_TITLETEXT] = {240, 240, 240, 255};
    s.colors[UI_COLOR_PANELBG] = {0, 0, 0, 0};
    s.colors[UI_COLOR_BUTTON] = {75, 75, 75, 255};
    s.colors[UI_COLOR_BUTTONHOVER] = {95, 95, 95, 255};
    s.colors[UI_COLOR_BUTTONFOCUS] = {115, 115, 115, 255};
    s.colors[UI_COLOR_BASE] = {30, 30, 30, 255};
    s.colors[UI_COLOR_BASEHOVER] = {35, 35, 35, 255};
    s.colors[UI_COLOR_BASEFOCUS] = {40, 40, 40, 255};
    s.colors[UI_COLOR_SCROLLBASE] = {43, 43, 43, 255};
    s.colors[UI_COLOR_SCROLLTHUMB] = {30, 30, 30, 255};
    return s;
}

// Counts characters, not bytes, at 8 pixels each: the three bytes of an a and an é give 16. A
// negative len means up to the terminator.
int ui_default_text_width(UiFont, const char* text, int len) {
    if (!text) return 0;
    size_t n = len < 0 ? strlen(text) : static_cast<size_t>(len);
    int chars = 0;
    for (size_t i = 0; i < n; i++)
        if (!utf8_continuation(text[i])) chars++;
    return chars * 8;
}

int ui_default_text_height(UiFont) {
    return 10;
}

// Overwrites the text callbacks and the style, so a program sets its own after this call.
void ui_init(UiContext& ctx) {
    ctx.text_width = ui_default_text_width;
    ctx.text_height = ui_default_text_height;
    ctx.style = ui_default_style();
    ctx.hover = ctx.focus = ctx.last_id = 0;
    ctx.last_rect = {0, 0, 0, 0};
    ctx.last_zindex = 0;
    ctx.updated_focus = false;
    ctx.press_taken = false;
    ctx.frame = 0;
    ctx.hover_root = ctx.next_hover_root = ctx.scroll_target = nullptr;
    ctx.number_edit_buf[0] = 0;
    ctx.number_edit = 0;
    ctx.container_stack.count = ctx.root_stack.count = ctx.root_list.count = 0;
    ctx.clip_stack.count = ctx.id_stack.count = ctx.layout_stack.count = 0;
    for (UiPoolItem& p : ctx.container_pool) p = {0, 0};
    for (UiPoolItem& p : ctx.treenode_pool) p = {0, 0};
    for (UiContainer& c : ctx.containers) {
        c.commands.clear();
        c.rect = c.body = {0, 0, 0, 0};
        c.content_size = c.scroll = {0, 0};
        c.emitted_clip = NO_CLIP_YET;
        c.zindex = 0;
        c.open = false;
    }
    ctx.mouse_pos = ctx.last_mouse_pos = ctx.mouse_delta = ctx.scroll_delta = {0, 0};
    ctx.mouse_down = ctx.mouse_pressed = ctx.key_down = ctx.key_pressed = 0;
    ctx.input_text[0] = 0;
    ctx.commands.clear();
}

void ui_input_mousemove(UiContext& ctx, int x, int y) {
    ctx.mouse_pos = {x, y};
}

void ui_input_mousedown(UiContext& ctx, int x, int y, int button) {
    ui_input_mousemove(ctx, x, y);
    ctx.mouse_down |= button;
    // Kept until ui_end even if the button goes up first, so a click shorter than a frame is not
    // lost.
    ctx.mouse_pressed |= button;
}

void ui_input_mouseup(UiContext& ctx, int x, int y, int button) {
    ui_input_mousemove(ctx, x, y);
    ctx.mouse_down &= ~button;
}

void ui_input_scroll(UiContext& ctx, int x, int y) {
    // Bounded so a flood of wheel events cannot overflow the scroll offsets.
    constexpr int LIMIT = 1 << 20;
    // Each step is bounded before the addition, so the sum stays within twice the limit and fits
    // an int.
    ctx.scroll_delta.x =
        std::clamp(ctx.scroll_delta.x + std::clamp(x, -LIMIT, LIMIT), -LIMIT, LIMIT);
    ctx.scroll_delta.y =
        std::clamp(ctx.scroll_delta.y + std::clamp(y, -LIMIT, LIMIT), -LIMIT, LIMIT);
}

void ui_input_keydown(UiContext& ctx, int key) {
    ctx.key_down |= key;
    ctx.key_pressed |= key;
}

void ui_input_keyup(UiContext& ctx, int key) {
    ctx.key_down &= ~key;
}

void ui_input_text(UiContext& ctx, const char* text) {
    if (!text) return;
    // Text from several events adds up until ui_end empties it; what no longer fits is dropped on
    // a character boundary.
    size_t len = strnlen(ctx.input_text, sizeof ctx.input_text - 1);
    size_t n = utf8_fit(text, strlen(text), sizeof ctx.input_text - 1 - len);
    memcpy(ctx.input_text + len, text, n);
    ctx.input_text[len + n] = 0;
}

void ui_begin(UiContext& ctx) {
    if (!ctx.text_width) ctx.text_width = ui_default_text_width;
    if (!ctx.text_height) ctx.text_height = ui_default_text_height;
    // The window under the mouse now, from where last frame's windows stood, so that a
    // press right after a jump of the cursor reaches the window it lands on.
    UiContainer* hover = nullptr;
    for (int i = 0; i < ctx.root_list.count; i++) {
        UiContainer* c = ctx.root_list.items[i];
        if (c->open && contains(c->rect, ctx.mouse_pos) && (!hover || c->zindex > hover->zindex))
            hover = c;
    }
    ctx.hover_root = hover;
    // Emptied only after the loop above has read last frame's roots.
    ctx.root_list.count = 0;
    ctx.press_taken = false;
    ctx.scroll_target = nullptr;
    ctx.next_hover_root = nullptr;
    ctx.mouse_delta = {ctx.mouse_pos.x - ctx.last_mouse_pos.x,
                       ctx.mouse_pos.y - ctx.last_mouse_pos.y};
    ctx.frame++;
}

void ui_end(UiContext& ctx) {
    UI_CHECK(ctx.container_stack.count == 0);
    UI_CHECK(ctx.clip_stack.count == 0);
    UI_CHECK(ctx.id_stack.count == 0);
    UI_CHECK(ctx.layout_stack.count == 0);
    UI_CHECK(ctx.root_stack.count == 0);

    if (ctx.scroll_target) {
        // Added without limits here; scrollbar clamps it when the container is next declared.
        ctx.scroll_target->scroll.x += ctx.scroll_delta.x;
        ctx.scroll_target->scroll.y += ctx.scroll_delta.y;
    }
    // No widget claimed the focus this frame, so its owner was not declared and must not keep it.
    if (!ctx.updated_focus) ctx.focus = 0;
    ctx.updated_focus = false;

    // A press on a window brings it to the front.
    if (ctx.mouse_pressed && ctx.next_hover_root && ctx.next_hover_root->zindex < ctx.last_zindex &&
        ctx.next_hover_root->zindex >= 0)
        ui_bring_to_front(ctx, ctx.next_hover_root);

    ctx.key_pressed = 0;
    ctx.input_text[0] = 0;
    ctx.mouse_pressed = 0;
    ctx.scroll_delta = {0, 0};
    ctx.last_mouse_pos = ctx.mouse_pos;

    UiContainer** begin = ctx.root_list.items;
    UiContainer** end = begin + ctx.root_list.count;
    // Back to front, so later commands paint over earlier ones; equal z keeps the order of
    // declaration.
    std::stable_sort(begin, end, [](const UiContainer* a, const UiContainer* b) {
        return a->zindex < b->zindex;
    });
    ctx.commands.clear();
    for (UiContainer** c = begin; c != end; ++c)
        for (UiCommand& cmd : (*c)->commands) ctx.commands.push_back(std::move(cmd));
}

// Valid until the next ui_end or ui_init, which rebuild or empty the list.
std::span<const UiCommand> ui_commands(const UiContext& ctx) {
    return ctx.commands;
}

UiId ui_get_id(UiContext& ctx, const void* data, size_t size) {
    // The same name gives different ids in different windows, since the top of the id stack seeds
    // the hash.
    UiId start = ctx.id_stack.count > 0 ? ctx.id_stack.items[ctx.id_stack.count - 1] : HASH_START;
    UiId id = hash_bytes(start, data, size);
    ctx.last_id = id;
    return id;
}

UiId ui_get_id(UiContext& ctx, const char* text) {
    return ui_get_id(ctx, text ? text : "", text ? strlen(text) : 0);
}

void ui_push_id(UiContext& ctx, const void* data, size_t size) {
    stack_push(ctx.id_stack, ui_get_id(ctx, data, size));
}

void ui_push_id(UiContext& ctx, const char* text) {
    stack_push(ctx.id_stack, ui_get_id(ctx, text));
}

void ui_pop_id(UiContext& ctx) {
    stack_pop(ctx.id_stack);
}

// Setting the flag keeps ui_end from clearing a focus set in this frame; the widget has to be
// declared in the next one to keep it.
void ui_set_focus(UiContext& ctx, UiId id) {
    ctx.focus = id;
    ctx.updated_focus = true;
}

// The rectangle is applied on each call, so the caller's value decides where the window stands.
int ui_begin_window(UiContext& ctx, const char* title, UiRect rect, int opt) {
    return begin_window(ctx, title, &rect, opt);
}

void ui_end_window(UiContext& ctx) {
    ui_pop_clip(ctx);
    end_root_container(ctx);
}

// The name is hashed under the current id stack, so call this in the same id scope as
// ui_begin_popup; elsewhere the two ids differ and the popup does not show.
void ui_open_popup(UiContext& ctx, const char* name) {
    UiContainer* cnt = get_container(ctx, ui_get_id(ctx, name), 0);
    // Counts the popup as hovered at once; otherwise the press that opened it would close it in
    // begin_window.
    ctx.hover_root = ctx.next_hover_root = cnt;
    cnt->rect = {ctx.mouse_pos.x, ctx.mouse_pos.y, 1, 1};
    cnt->open = true;
    ui_bring_to_front(ctx, cnt);
}

int ui_begin_popup(UiContext& ctx, const char* name) {
    int opt = UI_OPT_POPUP | UI_OPT_AUTOSIZE | UI_OPT_NORESIZE | UI_OPT_NOSCROLL | UI_OPT_NOTITLE |
              UI_OPT_CLOSED;
    return begin_window(ctx, name, nullptr, opt);
}

void ui_end_popup(UiContext& ctx) {
    ui_end_window(ctx);
}

// A panel sits in a layout cell of its window and draws into that window's command list; it does
// not become a root.
void ui_begin_panel(UiContext& ctx, const char* name, int opt) {
    ui_push_id(ctx, name);
    // last_id is the id just pushed. UI_OPT_CLOSED is masked out so get_container cannot answer
    // null.
    UiContainer* cnt = get_container(ctx, ctx.last_id, opt & ~UI_OPT_CLOSED);
    cnt->rect = ui_layout_next(ctx);
    if (!(opt & UI_OPT_NOFRAME)) draw_frame(ctx, cnt->rect, UI_COLOR_PANELBG);
    stack_push(ctx.container_stack, cnt);
    push_container_body(ctx, cnt, cnt->rect, opt);
    ui_push_clip(ctx, cnt->body);
}

void ui_end_panel(UiContext& ctx) {
    ui_pop_clip(ctx);
    pop_container(ctx);
}

UiContainer* ui_get_container(UiContext& ctx, const char* name) {
    UiId id = ui_get_id(ctx, name);
    int idx = pool_get(ctx, ctx.container_pool, UI_POOL_CONTAINERS, id);
    return idx >= 0 ? &ctx.containers[idx] : nullptr;
}

UiContainer* ui_get_current_container(UiContext& ctx) {
    return stack_top(ctx.container_stack);
}

void ui_bring_to_front(UiContext& ctx, UiContainer* cnt) {
    if (cnt) cnt->zindex = ++ctx.last_zindex;
}

void ui_layout_row(UiContext& ctx, int items, const int* widths, int height) {
    UI_CHECK(items >= 0 && items <= UI_MAX_WIDTHS);
    UiLayout& l = layout(ctx);
    // Null widths keep those of the row before, which is how ui_layout_next repeats a row when it
    // is full.
    if (widths) memcpy(l.widths, widths, sizeof(int) * static_cast<size_t>(items));
    l.items = items;
    l.position = {l.indent, l.next_row};
    l.size.y = height;
    l.item_index = 0;
}

void ui_layout_begin_column(UiContext& ctx) {
    push_layout(ctx, ui_layout_next(ctx), {0, 0});
}

void ui_layout_end_column(UiContext& ctx) {
    // A copy, since the column's slot is released before its values are merged into the parent.
    UiLayout b = layout(ctx);
    stack_pop(ctx.layout_stack);
    UiLayout& a = layout(ctx);
    a.position.x = std::max(a.position.x, b.position.x + b.body.x - a.body.x);
    // Positions are relative to their own body, so they are rebased: next_row 60 in a body at 50
    // becomes 100 in a parent at 10.
    a.next_row = std::max(a.next_row, b.next_row + b.body.y - a.body.y);
    a.max.x = std::max(a.max.x, b.max.x);
    a.max.y = std::max(a.max.y, b.max.y);
}

UiRect ui_layout_row_rect(UiContext& ctx) {
    const UiLayout& l = layout(ctx);
    int h = l.size.y;
    if (h == 0) h = ui_item_height(ctx);
    if (h < 0) h += l.body.h - l.position.y + 1;
    return {l.body.x + l.position.x, l.body.y + l.position.y, l.body.w - l.position.x, h};
}

int ui_item_height(const UiContext& ctx) {
    int th = ctx.text_height ? ctx.text_height(ctx.style.font) : 0;
    return std::max(ctx.style.size.y, th) + 2 * ctx.style.padding;
}

UiRect ui_layout_next(UiContext& ctx) {
    UiLayout& l = layout(ctx);
    const UiStyle& style = ctx.style;
    if (l.item_index == l.items) ui_layout_row(ctx, l.items, nullptr, l.size.y);
    UiRect res;
    res.x = l.position.x;
    res.y = l.position.y;
    res.w = l.items > 0 ? l.widths[l.item_index] : l.size.x;
    res.h = l.size.y;
    if (res.w == 0) res.w = style.size.x + style.padding * 2;
    if (res.h == 0) res.h = ui_item_height(ctx);
    // Negative sizes count from the far edge: with body width 200 at x 72, -1 gives 128 and
    // reaches the edge, and -11 stops 10 pixels short.
    if (res.w < 0) res.w += l.body.w - res.x + 1;
    if (res.h < 0) res.h += l.body.h - res.y + 1;
    l.item_index++;
    l.position.x += res.w + style.spacing;
    l.next_row = std::max(l.next_row, res.y + res.h + style.spacing);
    // Row positions are relative to the body; the result and max are in screen coordinates.
    res.x += l.body.x;
    res.y += l.body.y;
    l.max.x = std::max(l.max.x, res.x + res.w);
    l.max.y = std::max(l.max.y, res.y + res.h);
    ctx.last_rect = res;
    return res;
}

int ui_button(UiContext& ctx, const char* label, int icon, int opt) {
    int res = 0;
    // Without a label the icon number is the id, so two such buttons with one icon in the same
    // scope need ui_push_id around them.
    UiId id = label && *label ? ui_get_id(ctx, label) : ui_get_id(ctx, &icon, sizeof icon);
    UiRect r = ui_layout_next(ctx);
    update_control(ctx, id, r, opt);
    // Reports on the press, not on the release.
    if ((ctx.mouse_pressed & UI_MOUSE_LEFT) && ctx.focus == id) res |= UI_RES_SUBMIT;
    draw_control_frame(ctx, id, r, UI_COLOR_BUTTON, opt);
    UiColor color = ctx.style.colors[UI_COLOR_TEXT];
    if (icon && !(label && *label)) {
        ui_draw_icon(ctx, icon, r, color);
    } else if (icon) {
        // Icon square just before the text, the pair aligned as one.
        int s = ctx.text_height(ctx.style.font);
        int tw = ctx.text_width(ctx.style.font, label, -1) + s + ctx.style.spacing;
        int x = r.x + ctx.style.padding;
        if (opt & UI_OPT_ALIGNCENTER)
            x = r.x + (r.w - tw) / 2;
        else if (opt & UI_OPT_ALIGNRIGHT)
            x = r.x + r.w - tw - ctx.style.padding;
        ui_push_clip(ctx, r);
        ui_draw_icon(ctx, icon, {x, r.y + (r.h - s) / 2, s, s}, color);
        ui_draw_text(ctx, ctx.style.font, label, -1,
                     {x + s + ctx.style.spacing, r.y + (r.h - s) / 2}, color);
        ui_pop_clip(ctx);
    } else if (label) {
        ui_draw_control_text(ctx, label, r, UI_COLOR_TEXT, opt);
    }
    return res;
}

void ui_label(UiContext& ctx, const char* text) {
    ui_draw_control_text(ctx, text ? text : "", ui_layout_next(ctx), UI_COLOR_TEXT, 0);
}

void ui_text(UiContext& ctx, const char* text) {
    if (!text) text = "";
    UiFont font = ctx.style.font;
    UiColor color = ctx.style.colors[UI_COLOR_TEXT];
    int width = -1;
    int space = ctx.text_width(font, " ", 1);
    ui_layout_begin_column(ctx);
    ui_layout_row(ctx, 1, &width, ctx.text_height(font));
    const char* p = text;
    for (;;) {
        UiRect r = ui_layout_next(ctx);
        // Whole words up to the width; a word wider than the line gets a line of its own.
        const char* q = p;
        const char* line_end = p;
        int w = 0;
        while (*q && *q != '\n') {
            const char* word = q;
            while (*q && *q != ' ' && *q != '\n') q++;
            int ww = ctx.text_width(font, word, static_cast<int>(q - word));
            // The line_end test accepts the first word whatever its width, so a long word cannot
            // stall the loop. In a width of 40 at 8 pixels a character, "abc de f" measures 24 + 8
            // + 16 = 48 at "de" and breaks there.
            if (line_end != p && w + ww > r.w) {
                q = word;
                break;
            }
            w += ww;
            // Set before the space is added, so a space at the break is not drawn.
            line_end = q;
            if (*q == ' ') {
                w += space;
                q++;
            }
        }
        ui_draw_text(ctx, font, p, static_cast<int>(line_end - p), {r.x, r.y}, color);
        if (*q == 0) break;
        p = *q == '\n' ? q + 1 : q;
    }
    ui_layout_end_column(ctx);
}

int ui_header(UiContext& ctx, const char* label, int opt) {
    UiId id = ui_get_id(ctx, label);
    int idx = pool_get(ctx, ctx.treenode_pool, UI_POOL_TREENODES, id);
    // The pool marks the headers toggled away from their starting state.
    bool toggled = idx >= 0;
    int width = -1;
    ui_layout_row(ctx, 1, &width, 0);
    UiRect r = ui_layout_next(ctx);
    update_control(ctx, id, r, 0);
    if ((ctx.mouse_pressed & UI_MOUSE_LEFT) && ctx.focus == id) toggled = !toggled;
    if (idx >= 0) {
        if (toggled)
            pool_update(ctx, ctx.treenode_pool, idx);
        else
            ctx.treenode_pool[idx] = {0, 0};
    } else if (toggled) {
        pool_init(ctx, ctx.treenode_pool, UI_POOL_TREENODES, id);
    }
    // A toggle reverses the starting state: with UI_OPT_CLOSED an untouched header is collapsed,
    // without it expanded.
    bool expanded = (opt & UI_OPT_CLOSED) ? toggled : !toggled;
    draw_control_frame(ctx, id, r, UI_COLOR_BUTTON, 0);
    ui_draw_icon(ctx, expanded ? UI_ICON_EXPANDED : UI_ICON_COLLAPSED, {r.x, r.y, r.h, r.h},
                 ctx.style.colors[UI_COLOR_TEXT]);
    // Takes off the padding that ui_draw_control_text adds again, so the label starts at the
    // icon's right edge.
    r.x += r.h - ctx.style.padding;
    r.w -= r.h - ctx.style.padding;
    ui_draw_control_text(ctx, label, r, UI_COLOR_TEXT, 0);
    return expanded ? UI_RES_ACTIVE : 0;
}

int ui_textbox(UiContext& ctx, char* buf, size_t size, int opt) {
    // The id comes from the address of the buffer, not its text, so the buffer must stay at one
    // address between frames.
    UiId id = ui_get_id(ctx, &buf, sizeof buf);
    UiRect r = ui_layout_next(ctx);
    return textbox_raw(ctx, buf, size, id, r, opt);
}

int ui_slider(UiContext& ctx, float* value, float low, float high, float step, const char* fmt,
              int opt) {
    int res = 0;
    // Taken before number_textbox, so a typed value also counts as a change.
    float last = *value;
    float v = last;
    UiId id = ui_get_id(ctx, &value, sizeof value);
    UiRect base = ui_layout_next(ctx);
    if (number_textbox(ctx, value, base, id)) return res;
    v = *value;
    update_control(ctx, id, base, opt);
    if (ctx.focus == id && ((ctx.mouse_down | ctx.mouse_pressed) & UI_MOUSE_LEFT) && base.w > 0) {
        // Range 0 to 10 on 200 pixels: a mouse 50 pixels in gives 2.5, which step 1 rounds to 3.
        v = low + static_cast<float>(ctx.mouse_pos.x - base.x) * (high - low) / base.w;
        if (step > 0) v = std::round(v / step) * step;
    }
    if (!std::isfinite(v)) v = low;
    // Comes after the snapping, which can overshoot: 10 with step 4 snaps to 12 and returns to 10.
    // The min and max allow low above high.
    v = std::clamp(v, std::min(low, high), std::max(low, high));
    *value = v;
    if (v != last) res |= UI_RES_CHANGE;

    draw_control_frame(ctx, id, base, UI_COLOR_BASE, opt);
    int w = ctx.style.thumb_size;
    // Equal bounds would divide by zero, so the thumb stays at the left.
    int x = high != low ? static_cast<int>((v - low) * (base.w - w) / (high - low)) : 0;
    draw_control_frame(ctx, id, {base.x + x, base.y, w, base.h}, UI_COLOR_BUTTON, opt);
    if (fmt && *fmt) {
        char buf[128];
        snprintf(buf, sizeof buf, fmt, static_cast<double>(v));
        ui_draw_control_text(ctx, buf, base, UI_COLOR_TEXT, UI_OPT_ALIGNCENTER);
    }
    return res;
}

int ui_number(UiContext& ctx, float* value, float step, const char* fmt, int opt) {
    int res = 0;
    UiId id = ui_get_id(ctx, &value, sizeof value);
    UiRect base = ui_layout_next(ctx);
    float last = *value;
    if (number_textbox(ctx, value, base, id)) return res;
    if (*value != last) res |= UI_RES_CHANGE;
    update_control(ctx, id, base, opt);
    if (ctx.focus == id && (ctx.mouse_down & UI_MOUSE_LEFT)) {
        // Dragging is relative: 3 pixels with step 0.5 add 1.5, and no range limits the value.
        float v = *value + static_cast<float>(ctx.mouse_delta.x) * step;
        if (std::isfinite(v)) *value = v;
    }
    if (*value != last) res |= UI_RES_CHANGE;
    draw_control_frame(ctx, id, base, UI_COLOR_BASE, opt);
    char buf[128];
    snprintf(buf, sizeof buf, fmt ? fmt : "%.2f", static_cast<double>(*value));
    ui_draw_control_text(ctx, buf, base, UI_COLOR_TEXT, UI_OPT_ALIGNCENTER);
    return res;
}

int ui_checkbox(UiContext& ctx, const char* label, int* state) {
    int res = 0;
    UiId id = ui_get_id(ctx, &state, sizeof state);
    UiRect r = ui_layout_next(ctx);
    UiRect box = {r.x, r.y, r.h, r.h};
    // The whole row reacts, label included, though the control frame is drawn around box alone.
    update_control(ctx, id, r, 0);
    if ((ctx.mouse_pressed & UI_MOUSE_LEFT) && ctx.focus == id) {
        *state = !*state;
        res |= UI_RES_CHANGE;
    }
    draw_control_frame(ctx, id, box, UI_COLOR_BASE, 0);
    if (*state) ui_draw_icon(ctx, UI_ICON_CHECK, box, ctx.style.colors[UI_COLOR_TEXT]);
    if (label && *label) {
        r = {r.x + box.w, r.y, r.w - box.w, r.h};
        ui_draw_control_text(ctx, label, r, UI_COLOR_TEXT, 0);
    }
    return res;
}

void ui_push_clip(UiContext& ctx, UiRect rect) {
    UiRect last = ctx.clip_stack.count > 0 ? stack_top(ctx.clip_stack) : UNCLIPPED;
    stack_push(ctx.clip_stack, intersect(rect, last));
}

void ui_pop_clip(UiContext& ctx) {
    stack_pop(ctx.clip_stack);
}

void ui_draw_rect(UiContext& ctx, UiRect rect, UiColor color) {
    // Cutting the rectangle here makes it fit the clip, so push_command asks for no narrower clip;
    // text and icons are not cut this way and may need one.
    UiRect r = intersect(rect, stack_top(ctx.clip_stack));
    if (r.w <= 0 || r.h <= 0) return;
    UiCommand* c = push_command(ctx, UI_COMMAND_RECT, r);
    if (c) c->color = color;
}

void ui_draw_text(UiContext& ctx, UiFont font, const char* text, int len, UiVec2 pos,
                  UiColor color) {
    if (!text) return;
    size_t n = len < 0 ? strlen(text) : static_cast<size_t>(len);
    UiRect bounds = {pos.x, pos.y, ctx.text_width(font, text, static_cast<int>(n)),
                     ctx.text_height(font)};
    UiCommand* c = push_command(ctx, UI_COMMAND_TEXT, bounds);
    if (!c) return;
    c->color = color;
    c->pos = pos;
    c->font = font;
    // Copies the text, because sliders and number fields pass a local buffer that is gone when the
    // commands are drawn.
    c->text.assign(text, n);
}

void ui_draw_icon(UiContext& ctx, int icon, UiRect rect, UiColor color) {
    UiCommand* c = push_command(ctx, UI_COMMAND_ICON, rect);
    if (!c) return;
    c->icon = icon;
    c->color = color;
}

void ui_draw_control_text(UiContext& ctx, const char* text, UiRect rect, int color_id, int opt) {
    if (!text) return;
    UiFont font = ctx.style.font;
    int tw = ctx.text_width(font, text, -1);
    int th = ctx.text_height(font);
    UiVec2 pos;
    if (opt & UI_OPT_ALIGNCENTER)
        pos.x = rect.x + (rect.w - tw) / 2;
    else if (opt & UI_OPT_ALIGNRIGHT)
        pos.x = rect.x + rect.w - tw - ctx.style.padding;
    else
        pos.x = rect.x + ctx.style.padding;
    pos.y = rect.y + (rect.h - th) / 2;
    // Text wider than its widget is cut at the widget's edge.
    ui_push_clip(ctx, rect);
    ui_draw_text(ctx, font, text, -1, pos, ctx.style.colors[color_id]);
    ui_pop_clip(ctx);
}
