// Where the team and weapon menus put things, at any window size: over the map (before the
// join) the logo, both teams' scores and lists and (in the team menu) the controls sheet
// above a band of the choices' models with their names and keys under them; in play only
// that band. Boxes in
// window pixels from the top-left; nothing of one touches another. No GL: the 2D pass
// draws the texts in the boxes, the 3D pass fits the models into theirs.
#pragma once

struct MenuRect {
    float x = 0, y = 0, w = 0, h = 0;
    float right() const { return x + w; }
    float bottom() const { return y + h; }
};

// Widths at text size 1 of what the controls sheet holds: the widest action and key.
struct MenuTextWidths {
    float action = 0, key = 0;
};

inline constexpr int MENU_CONTROLS_ROWS = 18;

struct MenuLayout {
    float k = 1;          // the text scale: the smaller of width / 800 and height / 600
    float text = 18;      // the choices' names and keys, the team names
    float small = 13;     // the lists and the controls sheet
    float row = 15;       // their rows' step
    float score = 40;     // the teams' scores
    float pad = 6;        // round a text's backing
    bool overview = true; // over the map, before the join
    MenuRect logo, scores[2], lists[2], controls;
    // Per choice (1, 2, 3): where its model stands, and the box under it for its lines
    // (the weapon menu: the gun's name and key; the team menu: the key and team on one
    // line). The team menu's third choice (to spectate) has no model: its line stands
    // under the other two.
    MenuRect models[3], labels[3];
    int list_rows = 0; // rows that fit in a team's list
};

// menu: 1 the team menu, 2 the weapon menu (SelectionMenu).
MenuLayout menu_layout(float width, float height, bool overview, int menu,
                       const MenuTextWidths& widths);
