#include "hud/menu_layout.h"

#include <algorithm>
#include <cmath>

MenuLayout menu_layout(float w, float h, bool overview, int menu, const MenuTextWidths& widths) {
    MenuLayout l;
    const float k = std::max(std::min(w / 800, h / 600), 0.25f);
    l.k = k;
    l.text = 18 * k;
    l.small = 13 * k;
    l.row = 15 * k;
    l.score = 40 * k;
    l.pad = 6 * k;
    l.overview = overview;
    const float m = 8 * k;

    // The band of choices: models over two lines of label (name, key) at the bottom when
    // over the map; in play lower middle, clear of the kill feed, the minimap and the
    // counters at the bottom.
    const float line = l.text + 3 * k;
    const float box = line + 2 * l.pad, label_h = 2 * box;
    float band_top, labels_y, side_top = 0;
    if (overview) {
        l.logo = {(w - 160 * k) / 2, m, 160 * k, 120 * k};
        // The sheet's title and its rows in a backed panel under the logo.
        float sheet_w = (widths.action + widths.key) * l.small + 10 * k + 2 * l.pad;
        sheet_w = std::min(sheet_w, w - 2 * m);
        float sheet_h = l.text + 4 * k + MENU_CONTROLS_ROWS * l.row + 2 * l.pad;
        l.controls = {(w - sheet_w) / 2, l.logo.bottom() + m, sheet_w, sheet_h};
        // The weapon menu follows the team menu, which showed the keys: its guns take the
        // sheet's room.
        if (menu != 1) l.controls = {w / 2, l.logo.bottom(), 0, 0};
        // Each team's score and name beside the logo, its list below them, beside the
        // sheet.
        float score_h = l.score + 2 * k + l.text;
        l.scores[0] = {m, m, l.logo.x - 2 * m, score_h};
        l.scores[1] = {l.logo.right() + m, m, w - l.logo.right() - 2 * m, score_h};
        band_top = l.controls.bottom() + m;
        labels_y = h - m - label_h;
        // The lists keep room for eight rows (the eighth says how many more there are),
        // less where the window is short; the team menu's figures stand under them.
        float list_y = l.scores[0].bottom() + m;
        float room = menu == 1 ? band_top - m - list_y : labels_y - 2 * m - list_y;
        float list_h = std::min(8 * l.row + 2 * l.pad, room);
        side_top = list_y + list_h + m;
        if (menu != 1) band_top = side_top;
        float left_end = std::min(l.logo.x, l.controls.x) - m;
        float right_start = std::max(l.logo.right(), l.controls.right()) + m;
        l.lists[0] = {m, list_y, std::max(left_end - m, 0.0f), std::max(list_h, 0.0f)};
        l.lists[1] = {right_start, list_y, std::max(w - m - right_start, 0.0f),
                      std::max(list_h, 0.0f)};
        l.list_rows = std::max(0, int(std::floor((l.lists[0].h - 2 * l.pad) / l.row)));
    } else {
        band_top = side_top = 0.36f * h;
        labels_y = 0.68f * h;
    }
    const float column = w / 4;
    const bool teams = menu == 1;
    for (int i = 0; i < 3; i++) {
        // The team menu's figures stand at a quarter and three quarters (and, beside the
        // controls sheet, taller), the guns at a quarter, the middle and three quarters.
        float centre = teams ? (i == 1 ? 3 : i == 0 ? 1 : 2) * column : (i + 1) * column;
        float width = column - 2 * m, top = teams ? side_top : band_top;
        l.models[i] = {centre - width / 2, top, width, std::max(labels_y - m - top, 0.0f)};
        if (teams)
            l.labels[i] = {centre - (2 * column - 2 * m) / 2, labels_y + (i == 2 ? box : 0),
                           2 * column - 2 * m, box};
        else
            l.labels[i] = {centre - (column - m) / 2, labels_y, column - m, label_h};
    }
    if (teams) l.models[2] = {};
    return l;
}
