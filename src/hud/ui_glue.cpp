/*
 * Takes a UI context through its life: a reset installs the measure callbacks and colours, begin
 * sets the metrics for the window height and opens the frame, end closes it, and the walk then
 * hands the command list to a draw callback. The metrics are written again on every begin, so a
 * resized window or a fresh reset needs no extra step. News images are kept apart from the
 * contexts, in one static array of textures filled and read by entry index.
 */
#include "hud/ui_glue.h"

#include "core/log.h"
#include "front/documents.h"
#include "gfx/font.h"
#include "gfx/texture.h"
#include "ui/ui.h"

#include "core/text.h"

#include <map>
#include <new>
#include <string>

namespace {

// Both measure callbacks ask here, so width and height change over from the toolkit's own measure
// to the loaded font together.
bool fonts_ready() {
    return font_find(static_cast<float>(ui_text_height())) != nullptr;
}

int measure_width(UiFont font, const char* text, int len) {
    if (!fonts_ready()) return ui_default_text_width(font, text, len);
    if (len == 0) return 0;
    return ui_text_width(text, len);
}

int measure_height(UiFont font) {
    return fonts_ready() ? ui_text_height() : ui_default_text_height(font);
}

} // namespace

// At sy = 1 the padding is 5, the spacing 4 and the title 24; at sy = 2 they are 15, 12 and 72.
// The casts drop fractions, and these three reach zero at sy = 0.5.
HudUiMetrics hud_ui_metrics(float sy) {
    HudUiMetrics m;
    m.padding = static_cast<int>(sy * 10 - 5);
    m.spacing = static_cast<int>(sy * 8 - 4);
    m.title_height = static_cast<int>(sy * 48 - 24);
    m.scrollbar_size = static_cast<int>(sy * 12);
    m.thumb_size = static_cast<int>(sy * 8);
    return m;
}

UiContext* hud_ui_create() {
    UiContext* ui = new (std::nothrow) UiContext();
    if (!ui) CW_ALLOC_FAILED();
    hud_ui_reset(ui);
    return ui;
}

void hud_ui_reset(UiContext* ui) {
    if (!ui) return;
    // Has to come before the assignments below, which replace parts of the default style it
    // installs.
    ui_init(*ui);
    ui->text_width = measure_width;
    ui->text_height = measure_height;
    ui->style.colors[UI_COLOR_PANELBG] = ui_color_packed(0xC00A0A0A);
    ui->style.colors[UI_COLOR_BUTTONHOVER] = ui_color_packed(0xFF465F5F);
    ui->style.colors[UI_COLOR_SCROLLTHUMB] = ui_color_packed(0xFF808080);
}

void hud_ui_begin(UiContext* ui, float sy) {
    HudUiMetrics m = hud_ui_metrics(sy);
    ui->style.padding = m.padding;
    ui->style.spacing = m.spacing;
    ui->style.title_height = m.title_height;
    ui->style.scrollbar_size = m.scrollbar_size;
    ui->style.thumb_size = m.thumb_size;
    ui_begin(*ui);
}

void hud_ui_end(UiContext* ui) {
    ui_end(*ui);
}

void hud_ui_walk(UiContext* ui, void (*draw)(const HudUiCommand& cmd, void* user), void* user) {
    if (!ui) return;
    for (const UiCommand& c : ui_commands(*ui)) {
        HudUiCommand cmd = {};
        switch (c.type) {
        case UI_COMMAND_CLIP:
            cmd.kind = HUD_UI_CLIP;
            break;
        case UI_COMMAND_RECT:
            cmd.kind = HUD_UI_RECT;
            break;
        case UI_COMMAND_TEXT:
            cmd.kind = HUD_UI_TEXT;
            break;
        case UI_COMMAND_ICON:
            cmd.kind = HUD_UI_ICON;
            break;
        // A command type without a HUD_UI kind is passed over, so draw sees only the four kinds
        // above.
        default:
            continue;
        }
        // Text is placed by pos, everything else by its rect; the size comes from the rect in
        // either case.
        cmd.x = c.type == UI_COMMAND_TEXT ? c.pos.x : c.rect.x;
        cmd.y = c.type == UI_COMMAND_TEXT ? c.pos.y : c.rect.y;
        cmd.w = c.rect.w;
        cmd.h = c.rect.h;
        cmd.colour[0] = c.color.r;
        cmd.colour[1] = c.color.g;
        cmd.colour[2] = c.color.b;
        cmd.colour[3] = c.color.a;
        cmd.icon = c.icon;
        cmd.text = c.text.c_str();
        draw(cmd, user);
    }
}

Texture* hud_ui_icon(int id, bool* square) {
    Texture* t = nullptr;
    switch (id) {
    case UI_ICON_CHECK:
        t = &textures.ui_box_check;
        break;
    case UI_ICON_COLLAPSED:
        t = &textures.ui_collapsed;
        break;
    case UI_ICON_EXPANDED:
        t = &textures.ui_expanded;
        break;
    case 16:
        t = &textures.ui_join;
        break;
    case 17:
        t = &textures.ui_reload;
        break;
    default:
        // An unknown id leaves *square as the caller set it.
        return nullptr;
    }
    if (square) *square = true;
    return t;
}

namespace {

Texture g_news[DOC_NEWS_MAX];

} // namespace

void hud_news_image(int index, const NewsItem& item) {
    if (index < 0 || index >= int(DOC_NEWS_MAX)) return;
    size_t need = size_t(item.width) * item.height * 4;
    // The upload reads need bytes, so a short buffer is refused; a 64 by 64 image needs 16384. A
    // refused image leaves the entry's earlier texture in place.
    if (item.width == 0 || item.height == 0 || item.rgba.size() < need) return;
    texture_create(&g_news[index], int(item.width), int(item.height), item.rgba.data());
    texture_filter_linear(g_news[index].id);
}

Texture* hud_news_texture(int index) {
    if (index < 0 || index >= int(DOC_NEWS_MAX) || !g_news[index].id) return nullptr;
    return &g_news[index];
}

bool hud_ui_log_layout = false;

void hud_ui_log_texts(UiContext* ui) {
    if (!hud_ui_log_layout || !ui) return;
    // Kept per context, so that screens drawn in turn are not compared with one another.
    static std::map<UiContext*, std::string> last;
    std::string layout;
    for (const UiCommand& c : ui_commands(*ui)) {
        if (c.type != UI_COMMAND_TEXT) continue;
        char line[160];
        snprintf(line, sizeof line, "ui text \"%s\" at %d %d %d %d\n",
                 text_printable(c.text.substr(0, 80)).c_str(), c.rect.x, c.rect.y, c.rect.w,
                 c.rect.h);
        layout += line;
    }
    if (layout == last[ui]) return;
    last[ui] = layout;
    log_info("ui frame %d", ui->frame);
    size_t start = 0;
    // At most 600 lines go to the log for one frame, though the comparison above covers the whole
    // layout.
    for (int n = 0; n < 600 && start < layout.size(); n++) {
        size_t end = layout.find('\n', start);
        log_info("%s", layout.substr(start, end - start).c_str());
        start = end + 1;
    }
}
