/*
 * Draws each setting as a label, a widget and a help button, and carries the edits into the
 * program's settings. hud_settings_init fills settings_tmp and has to run before the first render.
 * For number rows, setting_widget loads the stored value into the row's float every frame and
 * writes back only an accepted change. Edits reach settings through hud_settings_apply, called by
 * the button below the rows.
 */
#include "hud/settings_menu.h"

#include "config/settings.h"
#include "core/log.h"
#include "hud/menus.h"
#include "hud/ui_glue.h"
#include "ui/ui.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr int MAX_ROWS = 64;
// The widgets edit floats; each row keeps its own so that ids and drags stay apart.
float g_values[MAX_ROWS];

// Finds the last preset not above value, so presets must ascend: with 0, 2, 4, 8 a value of 5
// gives index 2. A value below them all gives 0.
int preset_index(const ConfigSetting& row, int value) {
    int index = 0;
    for (int i = 0; i < row.defaults_length; i++)
        if (row.defaults[i] <= value) index = i;
    return index;
}

// Typed or dragged numbers may be anything: NaN and infinities are refused, the rest is
// clamped into int before the conversion.
bool to_int(float v, int* out) {
    if (!std::isfinite(v)) return false;
    // A double holds INT_MAX exactly; a float would round it up to 2147483648, which no longer
    // fits an int.
    double r = std::round(static_cast<double>(v));
    *out = static_cast<int>(std::clamp(r, double(INT_MIN), double(INT_MAX)));
    return true;
}

// The widget of a row: a text box, a check box, a slider through the presets, a dragged
// number field (step) or a slider over the range. Values are shown in the row's unit and
// stored clamped into its range.
void setting_widget(UiContext* ui, const ConfigSetting& row, float* value) {
    int opt = 0;
    switch (row.type) {
    case CONFIG_TYPE_STRING:
        ui_textbox(*ui, row.text(), static_cast<size_t>(row.max) + 1, opt);
        return;
    case CONFIG_TYPE_BOOL: {
        int* field = row.integer();
        int state = *field != 0;
        ui_checkbox(*ui, "", field);
        // Keeps the field at 0 or 1: a stored 5 has state 1, differs from it and becomes 1 even
        // without a click.
        if (*field != state) *field = *field ? 1 : 0;
        return;
    }
    case CONFIG_TYPE_INT: {
        int* field = row.integer();
        if (row.defaults_length > 0) {
            int n = std::min(row.defaults_length, 8);
            *value = static_cast<float>(preset_index(row, *field));
            if (ui_slider(*ui, value, 0, static_cast<float>(n - 1), 0, "", opt) & UI_RES_CHANGE) {
                // The slider moves over preset indices: 2.6 picks preset 3. NaN and infinities
                // take preset 0, as lround has no defined result for them.
                long i = std::isfinite(*value) ? std::lround(*value) : 0;
                *field = row.defaults[std::clamp<long>(i, 0, n - 1)];
            }
            char label[64] = "";
            // Looked up again, since the slider may just have changed the field.
            int index = preset_index(row, *field);
            if (row.label_callback)
                row.label_callback(label, sizeof label, row.defaults[index], index);
            ui_draw_control_text(*ui, label, ui->last_rect, UI_COLOR_TEXT, UI_OPT_ALIGNCENTER);
            return;
        }
        *value = static_cast<float>(*field);
        int v;
        int res = row.step > 0
                      ? ui_number(*ui, value, row.step, "%.0f", opt)
                      : ui_slider(*ui, value, float(row.min), float(row.max), 0, "%.0f", opt);
        // to_int must succeed before v is read; a refused number leaves the field alone, and the
        // next frame loads the old value again.
        if ((res & UI_RES_CHANGE) && to_int(*value, &v)) *field = std::clamp(v, row.min, row.max);
        return;
    }
    case CONFIG_TYPE_FLOAT: {
        float* field = row.real();
        // With shown at 100, a stored 0.5 appears as 50 and an entered 75 is stored as 0.75; zero
        // or less means no scaling.
        const float shown = row.shown > 0 ? row.shown : 1;
        const float low = float(row.min) * shown, high = float(row.max) * shown;
        *value = *field * shown;
        int res = row.step > 0 ? ui_number(*ui, value, row.step, "%.2f", opt)
                               : ui_slider(*ui, value, low, high, 0, "%.2f", opt);
        // Written only on a change, so rounding in the multiply and divide cannot shift an
        // untouched value.
        if ((res & UI_RES_CHANGE) && std::isfinite(*value))
            *field = std::clamp(*value / shown, float(row.min), float(row.max));
        return;
    }
    default:
        return;
    }
}

void help_button(UiContext* ui, const char* help) {
    if (!help[0]) {
        ui_layout_next(*ui); // the column stays empty
        return;
    }
    if (ui_button(*ui, "?", 0, UI_OPT_ALIGNCENTER) & UI_RES_SUBMIT) ui_open_popup(*ui, "Help");
    if (ui_begin_popup(*ui, "Help")) {
        int w[] = {menu_text_width(ui, help) + 2 * ui->style.padding};
        ui_layout_row(*ui, 1, w, 0);
        ui_label(*ui, help);
        ui_end_popup(*ui);
    }
}

} // namespace

int hud_settings_init() {
    settings_tmp = settings;
    return 0;
}

void hud_settings_apply() {
    // Kept for apply_settings, which runs when settings already holds the new values and so needs
    // the old ones passed in.
    Settings before = settings;
    settings = settings_tmp;
    settings.xres = std::max(settings.xres, 1);
    settings.yres = std::max(settings.yres, 1);
    settings_tmp = settings;
    log_info("Settings applied");
    menu_seams.apply_settings(before);
    config_save();
}

void hud_settings_render(UiContext* ui, float sx, float sy) {
    if (!ui || !menu_begin(ui, sx, sy, MENU_TAB_SETTINGS, "")) return;
    int full[] = {-1};
    ui_layout_row(*ui, 1, full, -1);
    ui_begin_panel(*ui, "Content");
    if (ui_header(*ui, "All settings") & UI_RES_ACTIVE) {
        int W = ui_get_current_container(*ui)->body.w;
        int widths[] = {int(0.65 * W), -int(0.05 * W), -1};
        int i = 0;
        for (const ConfigSetting& row : config_settings) {
            // g_values has one float per row, so rows past MAX_ROWS are not drawn.
            if (i >= MAX_ROWS) break;
            ui_layout_row(*ui, 3, widths, 0);
            // Every row uses the same "?" and "Help" names; the row's own id keeps their buttons
            // and popups apart.
            ui_push_id(*ui, &row.value, sizeof row.value);
            ui_label(*ui, row.name);
            setting_widget(ui, row, &g_values[i]);
            help_button(ui, row.help);
            ui_pop_id(*ui);
            i++;
        }
        ui_layout_row(*ui, 3, widths, 0);
        ui_layout_next(*ui);
        if (ui_button(*ui, "Apply changes", 0, UI_OPT_ALIGNCENTER) & UI_RES_SUBMIT)
            hud_settings_apply();
        ui_layout_next(*ui);
    }
    if (ui_header(*ui, "Help") & UI_RES_ACTIVE) {
        ui_layout_row(*ui, 1, full, -1);
        ui_text(*ui, "To edit a value directly, [SHIFT]+LMB on its container to change it using "
                     "the keyboard. You can also drag on a container to modify its value relative "
                     "to its current one.\n\nWhen finished click [Apply changes] so that your "
                     "settings are not lost.");
    }
    ui_end_panel(*ui);
    menu_end(ui);
}

Texture* hud_menu_icon(int id, bool* square) {
    return hud_ui_icon(id, square);
}
