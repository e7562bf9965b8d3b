// The screens' use of the UI toolkit: context creation, the wipe on every switch
// (default style with our three colours), the frame with metrics from the window
// height, and the walk over the command list the 2D pass draws.
#pragma once

#include <cstdint>

struct UiContext;

UiContext* hud_ui_create();
// Clears the whole context and installs the default style with our colours and the
// fonts' text measure (the toolkit's own while no font is loaded).
void hud_ui_reset(UiContext* ui);
// Style metrics scale with the window height: sy = height / 600.
void hud_ui_begin(UiContext* ui, float sy);
void hud_ui_end(UiContext* ui);

struct HudUiMetrics {
    int padding, spacing, title_height, scrollbar_size, thumb_size;
};
HudUiMetrics hud_ui_metrics(float sy);

enum HudUiCommandKind {
    HUD_UI_CLIP,
    HUD_UI_RECT,
    HUD_UI_TEXT,
    HUD_UI_ICON,
};

// One drawing command, in the UI's pixels from the top-left.
struct HudUiCommand {
    int kind;
    int x, y, w, h;
    uint8_t colour[4];
    int icon;
    const char* text; // HUD_UI_TEXT only, valid during the walk
};

// Icon ids from 63 up are flags: 63 the neutral one, 64 + k country k of the table.
constexpr int HUD_UI_FLAG_NEUTRAL = 63;
constexpr int HUD_UI_FLAG_FIRST = 64;
// The images of the toolkit's check mark and header icons and of the join and refresh
// buttons (16, 17), drawn square; none for any other id.
struct Texture;
Texture* hud_ui_icon(int id, bool* square);

// News images: icon 32 + i is news entry i's image, uploaded when the news arrives.
constexpr int HUD_UI_NEWS_FIRST = 32;
struct NewsItem;
void hud_news_image(int index, const NewsItem& item);
// The texture of entry i, or none before its image arrived.
Texture* hud_news_texture(int index);

// Calls draw for every command of the last frame, in order.
void hud_ui_walk(UiContext* ui, void (*draw)(const HudUiCommand& cmd, void* user), void* user);

// For the end-to-end tests and developers ("[debug] log_ui"): after a frame whose texts
// moved or changed, every text command of it goes to the log with its box, so a test can
// click a widget by its label.
extern bool hud_ui_log_layout;
void hud_ui_log_texts(UiContext* ui);
