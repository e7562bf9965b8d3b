/*
 * Turns a screen into OpenGL calls. screen_render_2d sets up a pixel projection, tiles the
 * background behind menus, lets the screen fill its UI context, then has draw_command carry out
 * the recorded commands. Those commands count y down from the top while the projection counts up
 * from the bottom, so positions are flipped with the window height carried in DrawTarget.
 * Scissoring is on only during that walk, and the depth test stays off afterwards.
 */
#include "hud/render2d.h"

#include "config/settings.h"
#include "core/clock.h"
#include "gfx/font.h"
#include "gfx/matrix_gl.h"
#include "gfx/texture.h"
#include "hud/menus.h"
#include "hud/screen.h"
#include "hud/ui_glue.h"

#include <GL/glew.h>

#include <algorithm>

namespace {

struct DrawTarget {
    int height;
    HudScreen* screen;
};

// Flags atlas: 14 columns of cells 0.0703125 × 0.046875; icon 63 is the neutral flag.
constexpr float FLAG_W = 0.0703125f, FLAG_H = 0.046875f;

void draw_icon(const HudUiCommand& cmd, const DrawTarget& target) {
    // The shorter side, so that a square icon fits a box of any shape.
    float s = static_cast<float>(std::min(cmd.w, cmd.h));
    float x = static_cast<float>(cmd.x), y = static_cast<float>(target.height - cmd.y);
    if (cmd.icon >= HUD_UI_FLAG_NEUTRAL) {
        float u = 0, v = 0.9375f;
        if (cmd.icon > HUD_UI_FLAG_NEUTRAL) {
            // For example, k = 17 is column 3 of row 1, so u = 0.2109375 and v = 0.046875. The
            // neutral flag has its own cell in column 0 at v = 0.9375, which is row 20.
            int k = cmd.icon - HUD_UI_FLAG_FIRST;
            u = static_cast<float>(k % 14) * FLAG_W;
            v = static_cast<float>(k / 14) * FLAG_H;
        }
        // A flag is two thirds as tall as it is wide and is lowered by a sixth to sit in the
        // middle: with s = 24 it is about 16 tall with 4 free above and below.
        texture_draw_region(&textures.ui_flags, x, y - s * 0.167f, s, s * 0.667f, u, v, FLAG_W,
                            FLAG_H);
    } else if (target.screen && target.screen->ui_icon) {
        // Stays false unless the screen's callback sets it, so an icon fills the whole box by
        // default. A null texture draws nothing.
        bool square = false;
        const Texture* t = target.screen->ui_icon(cmd.icon, &square);
        if (t)
            texture_draw_region(t, x, y, square ? s : static_cast<float>(cmd.w),
                                square ? s : static_cast<float>(cmd.h), 0, 0, 1, 1);
    }
    // Set again after the texture call so that later commands blend whatever state that call left.
    glEnable(GL_BLEND);
}

// y_top is the upper edge; the height is subtracted because y grows upwards here.
void fill_rect(float x, float y_top, float w, float h) {
    glBegin(GL_QUADS);
    glVertex2f(x, y_top);
    glVertex2f(x, y_top - h);
    glVertex2f(x + w, y_top - h);
    glVertex2f(x + w, y_top);
    glEnd();
}

void draw_command(const HudUiCommand& cmd, void* user) {
    const DrawTarget& target = *static_cast<DrawTarget*>(user);
    int height = target.height;
    switch (cmd.kind) {
    case HUD_UI_CLIP:
        // glScissor wants the lower left corner: in a 600 pixel high window, y = 100 and h = 50
        // give 450. A negative size would be a GL error and leave the previous clip in force,
        // whereas 0 clips everything away.
        glScissor(cmd.x, height - cmd.y - cmd.h, std::max(cmd.w, 0), std::max(cmd.h, 0));
        break;
    case HUD_UI_RECT:
        glColor4ubv(cmd.colour);
        // With texturing on, the fill would be mixed with whatever texture is bound.
        glDisable(GL_TEXTURE_2D);
        fill_rect(static_cast<float>(cmd.x), static_cast<float>(height - cmd.y),
                  static_cast<float>(cmd.w), static_cast<float>(cmd.h));
        break;
    case HUD_UI_TEXT:
        glColor4ubv(cmd.colour);
        font_render(cmd.text, static_cast<float>(cmd.x), static_cast<float>(height - cmd.y),
                    static_cast<float>(ui_text_height()));
        glEnable(GL_BLEND);
        break;
    case HUD_UI_ICON:
        glColor4ubv(cmd.colour);
        draw_icon(cmd, target);
        break;
    }
}

} // namespace

void screen_render_2d(HudScreen* screen, int width, int height) {
    // A window without area would give a projection with no extent.
    if (!screen || width <= 0 || height <= 0) return;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_MULTISAMPLE);
    matrix_identity(matrix_projection);
    matrix_ortho(matrix_projection, 0.0f, static_cast<float>(width), 0.0f,
                 static_cast<float>(height), -1.0f, 1.0f);
    matrix_identity(matrix_view);
    matrix_identity(matrix_model);
    matrix_apply_modelview();
    matrix_apply_projection();

    if (menu_screen(screen) && textures.ui_bg.id) {
        MenuBackground bg =
            menu_background(width, height, menu_background_still ? 0.0 : clock_now());
        glColor4f(MENU_BACKGROUND_TINT, MENU_BACKGROUND_TINT, MENU_BACKGROUND_TINT, 1.0f);
        texture_draw_region(&textures.ui_bg, 0.0f, static_cast<float>(height),
                            static_cast<float>(width), static_cast<float>(height), bg.u, bg.v,
                            bg.uw, bg.vh);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }

    if (screen->render_2d) {
        float sx = width / 800.0f;
        float sy = height / 600.0f;
        if (!screen->ui) {
            screen->render_2d(nullptr, sx, sy);
        } else {
            // The context must be ended before hud_ui_walk below reads its commands. Anything the
            // screen draws directly in render_2d therefore lies under its UI.
            hud_ui_begin(screen->ui, sy);
            screen->render_2d(screen->ui, sx, sy);
            hud_ui_end(screen->ui);
            hud_ui_log_texts(screen->ui);
        }
    }

    if (screen->ui) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_SCISSOR_TEST);
        DrawTarget target{height, screen};
        hud_ui_walk(screen->ui, draw_command, &target);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
    }

    if (settings.multisamples >= 1) glEnable(GL_MULTISAMPLE);
}
