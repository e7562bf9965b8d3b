/*
 * Each frame first refreshes the values shared by the model draws, then the active screen decides
 * between the world and a plain menu background. The world path updates chunk meshes before
 * drawing, then sets the camera matrices and frustum planes that the later draws and culling rely
 * on, and keeps its object draws between fog_begin and fog_end. Camera, settings, connection and
 * matrices are globals read along the way. Beside this runs a small timer that reports when a
 * newly built map is completely drawn.
 */
#include "frame/frame.h"

#include "config/settings.h"
#include "core/clock.h"
#include "core/log.h"
#include "frame/fog.h"
#include "frame/players.h"
#include "frame/world_pass.h"
#include "game/camera.h"
#include "game/live_map.h"
#include "game/local_input.h"
#include "game/match_state.h"
#include "game/player.h"
#include "game/state.h"
#include "gfx/chunk_gl.h"
#include "gfx/kv6_draw.h"
#include "gfx/map_draw.h"
#include "gfx/matrix_gl.h"
#include "hud/render2d.h"
#include "hud/screen.h"
#include "matrix/matrix.h"
#include "mesh/frustum.h"
#include "rules/block_line.h"
#include "rules/coords.h"
#include "session/connection.h"
#include "window/window.h"
#include "world/map.h"

#include <GL/glew.h>
#include <cmath>

namespace {

double g_connect_time = 0;
// Set by frame_map_rebuilt and cleared once every chunk is fresh, so the time is logged once per
// rebuild.
bool g_rebuild_watched = false;

// Stops at the first chunk that is not fresh and tries again on the next world draw.
void rebuild_watch() {
    if (!g_rebuild_watched) return;
    for (const auto& row : chunks)
        for (const Chunk& c : row)
            if (!c.fresh) return;
    g_rebuild_watched = false;
    log_info("Map drawn: every chunk on screen %.3f s after connecting",
             clock_now() - g_connect_time);
}

// Corners 0 to 3 go round the face at y and 4 to 7 round the one at y + 1. The edges follow as
// four of the first face, four of the second and the four that join them. Cell (2, 5, 7) spans 2
// to 3, 5 to 6 and 7 to 8.
void outline_cell(int x, int y, int z) {
    float x0 = x, y0 = y, z0 = z, x1 = x + 1.0f, y1 = y + 1.0f, z1 = z + 1.0f;
    const float v[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1},
                           {x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}};
    static constexpr int EDGES[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                         {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    glBegin(GL_LINES);
    for (const auto& e : EDGES) {
        glVertex3fv(v[e[0]]);
        glVertex3fv(v[e[1]]);
    }
    glEnd();
}

// Red lines round the cell a block would go into, drawn over everything.
void block_outline_draw() {
    auto target = camera_block_target(map_query_live());
    if (!target) return;
    matrix_identity(matrix_model);
    matrix_apply_modelview();
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glLineWidth(1);
    glColor3f(1, 0, 0);
    outline_cell(target->x, target->y, target->z);
    // While a block line is dragged, every cell it would fill.
    if (local_input.block_line_pending) {
        // The walk works in wire cells, so both ends are converted first and each resulting cell
        // is converted back for drawing.
        glm::ivec3 a = client_cell_to_wire(local_input.block_line_start);
        glm::ivec3 b = client_cell_to_wire(glm::ivec3(target->x, target->y, target->z));
        const int32_t start[3] = {a.x, a.y, a.z}, end[3] = {b.x, b.y, b.z};
        BlockLineCells cells;
        int n = block_line_walk(start, end, cells);
        for (int i = 0; i < n; i++) {
            glm::ivec3 c = wire_cell_to_client(cells[i].x, cells[i].y, cells[i].z);
            outline_cell(c.x, c.y, c.z);
        }
    }
    glColor3f(1, 1, 1);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
}

// Air the view or a player is in counts as open even when the map has it sealed (a room
// built round a player, a cave the camera was placed in), so its walls get meshed. A
// body spans three cells below its position.
void keep_view_open(const GameState& g) {
    auto keep = [](glm::vec3 p, int cells) {
        // NaN differs from itself, so this drops positions that are not numbers. The next test
        // drops infinite and huge ones, for which the casts to int could overflow.
        if (!(p.x == p.x && p.y == p.y && p.z == p.z)) return;
        if (std::fabs(p.x) > 1e6f || std::fabs(p.y) > 1e6f || std::fabs(p.z) > 1e6f) return;
        int x = (int)std::floor(p.x), y = (int)std::floor(p.y), z = (int)std::floor(p.z);
        // Counts downwards: a player at y 10.4 keeps cells 10, 9 and 8 open, while the camera
        // keeps only its own.
        for (int k = 0; k < cells; k++) map_keep_open(x, y - k, z);
    };
    keep(camera.pos, 1);
    for (const Player& p : g.players)
        if (p.connected) keep(p.pos, 3);
}

void world_draw(const GameState& g, int width, int height, const float fog[4]) {
    glEnable(GL_DEPTH_TEST);
    glDepthRange(0, 1);
    // Comes before the chunk update so that cells opened now are already known to it.
    keep_view_open(g);
    chunk_update_all();
    rebuild_watch();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    chunk_depth_forget();

    matrix_projection = camera_projection_matrix(float(width) / float(height));
    matrix_view = camera_view_matrix();
    matrix_identity(matrix_model);
    matrix_apply_projection();
    matrix_apply_modelview();
    // A w of 0 makes this a direction rather than a place. OpenGL transforms it by the modelview
    // current at the call, so it is set after the view is applied and stays fixed to the world
    // when the camera turns.
    float light0[4] = {0, -1, 1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, light0);
    // The model matrix is the identity here, so the planes are in world space and can be tested
    // against player positions directly.
    frustum_extract(&frustum_planes, matrix_projection * matrix_view * matrix_model);

    // Chunk updates and the clear have already run at this point, and fog has not begun, so there
    // is nothing to undo.
    if (connection.transfer.loading) return;
    bool smooth = settings.smooth_fog != 0;
    // Must run while the modelview holds only the view: the spotlight's position and the texture
    // planes are transformed by it when they are given.
    fog_begin(smooth, fog, camera.pos.x, camera.pos.z, WORLD_RENDER_DISTANCE);
    kv6_scene.fog_on = true;
    world_objects_draw(g);
    block_outline_draw();
    frame_first_person_item_draw(g);
    frame_players_draw(g);
    map_debris_draw();
    // Inside a block only the fog colour is left.
    if (camera_in_solid(map_query_live())) glClear(GL_COLOR_BUFFER_BIT);
    fog_end(smooth);
    kv6_scene.fog_on = false;
    matrix_identity(matrix_model);
}

// What the models' draws take from the match and the camera this frame.
void kv6_scene_update(const MatchState& match, int height, const float fog[4]) {
    for (int t = 0; t < 2; t++)
        for (int c = 0; c < 3; c++) kv6_scene.team_colours[t][c] = match.team_colors[t][c];
    for (int c = 0; c < 3; c++) kv6_scene.fog[c] = fog[c];
    kv6_scene.camera[0] = camera.pos.x;
    kv6_scene.camera[1] = camera.pos.y;
    kv6_scene.camera[2] = camera.pos.z;
    kv6_scene.render_distance = WORLD_RENDER_DISTANCE;
    kv6_scene.viewport_height = height;
    // Stays off except while world_draw has its fog on, so models drawn by a screen's own 3D pass
    // are not marked as fogged.
    kv6_scene.fog_on = false;
}

} // namespace

void frame_init() {
    fog_init();
    world_pass_init();
    map_draw_init();
}

void frame_connect_started(double now) {
    g_connect_time = now;
}

// Clears every chunk's flag before the watch starts, so meshes of the previous map cannot count as
// drawn.
void frame_map_rebuilt() {
    // Results set the flag again as they are applied.
    for (auto& row : chunks)
        for (Chunk& c : row) c.fresh = 0;
    g_rebuild_watched = true;
}

void frame_render(const GameState& g, int width, int height) {
    // A window without area has nothing to draw, and a height of 0 would make the aspect ratio in
    // world_draw divide by zero.
    if (width <= 0 || height <= 0) return;
    glViewport(0, 0, width, height);
    HudScreen* screen = active_screen;
    const float* f = g.match.fog_color;
    float fog[4] = {f[0], f[1], f[2], 1};
    kv6_scene_update(g.match, height, fog);
    // Set before world_draw because its clears use this colour, including the one that leaves only
    // fog when the camera is inside a block.
    if (connection.transfer.loading)
        glClearColor(0, 0, 0, 1);
    else
        glClearColor(fog[0], fog[1], fog[2], 1);

    if (screen && screen->draws_world) {
        world_draw(g, width, height, fog);
    } else {
        // The menus have their own background.
        glClearColor(FRAME_MENU_BACKGROUND[0], FRAME_MENU_BACKGROUND[1], FRAME_MENU_BACKGROUND[2],
                     1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    if (screen && screen->render_3d) screen->render_3d();
    screen_render_2d(screen, width, height);
    // Set again after the 2D pass, whatever state that left, so the next frame starts with both
    // on.
    glEnable(GL_MULTISAMPLE);
    glEnable(GL_DEPTH_TEST);
}
