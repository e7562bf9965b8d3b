/*
 * Moves one global camera and derives from it the view and projection matrices, ray casts and the
 * sound listener. camera_update picks one controller by camera.mode, which places the camera from
 * the players in game, the controls or the map, and then forces the result into a finite range.
 * Pitch and yaw come from the mouse or from a spawn, and the controllers and the view matrix both
 * read them, so an update belongs before the matrices of the same picture. Spawning, dying and the
 * end of the death bounce change the mode; the follow functions choose the player that the
 * spectator modes look at.
 */
#include "game/camera.h"

#include "game/state.h"
#include "rules/coords.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

CameraState camera;
CameraSettings camera_settings;

namespace {

constexpr float PI = 3.14159265358979f;

// The mask makes any follow_id a non-negative index: -1 reads slot 255. The slot returned need not
// be connected or alive, so callers validate the id first or test alive themselves.
Player& followed() {
    return game.players[camera.follow_id & 0xFF];
}

bool box_hits(glm::vec3 centre, float half, const MapQuery& map) {
    return box_hits_map(box_around(centre, half, half, half), map) != 0;
}

// A view matrix looking from eye along dir with up (0, 1, 0). Degenerate input (no
// direction, straight up or down, non-finite) gives a usable matrix instead of NaNs.
glm::mat4 look_along(glm::vec3 eye, glm::vec3 dir) {
    if (!finite3(eye)) eye = glm::vec3(0);
    float len = finite3(dir) ? glm::length(dir) : 0.0f;
    // The negated and paired tests also catch NaN and an overflowing length, so a bad direction
    // becomes +x before anything is divided by it.
    glm::vec3 f = len > 1e-20f && std::isfinite(len) ? dir / len : glm::vec3(1, 0, 0);
    glm::vec3 up(0, 1, 0);
    glm::vec3 s = glm::cross(f, up);
    float sl = glm::length(s);
    if (!(sl > 1e-6f)) {
        // Straight up or down: any horizontal side will do.
        s = glm::vec3(1, 0, 0);
    } else {
        s /= sl;
    }
    glm::vec3 u = glm::cross(s, f);
    // glm indexes column first, so s, u and -f are the rows of the rotation and the last column is
    // the eye moved into that basis. With the eye at (10, 0, 0) looking along +x, the point (15,
    // 0, 0) gets z = -15 + 10 = -5, five units ahead.
    glm::mat4 m(1.0f);
    m[0][0] = s.x, m[1][0] = s.y, m[2][0] = s.z;
    m[0][1] = u.x, m[1][1] = u.y, m[2][1] = u.z;
    m[0][2] = -f.x, m[1][2] = -f.y, m[2][2] = -f.z;
    m[3][0] = -glm::dot(s, eye);
    m[3][1] = -glm::dot(u, eye);
    m[3][2] = glm::dot(f, eye);
    return m;
}

// A dead player's target is one unit higher. The orbit and the view matrix both take the target
// from here; if they differed, the view would not point at what the camera circles.
glm::vec3 third_person_target(const Player& p) {
    return p.pos + glm::vec3(0, p.alive ? 0.0f : 1.0f, 0);
}

// The player whose eyes the camera looks through, if any.
const Player* viewed_player() {
    if (camera.mode == CAM_FIRST_PERSON) return local_slot(game);
    if ((camera.mode == CAM_FREE_FLY || camera.mode == CAM_THIRD_PERSON) && camera.follow_eyes)
        return &followed();
    return nullptr;
}

void update_overview() {
    camera.pos = glm::vec3(256, 79, 256);
    camera.velocity = glm::vec3(0);
}

// Without a local slot the camera stays where it was.
void update_first_person() {
    const Player* p = local_slot(game);
    if (!p) return;
    camera.pos = body_shot_origin(*p);
    camera.velocity = p->velocity;
}

void update_free_fly(float dt, const PlayerControls& in, const MapQuery& map) {
    glm::vec3& move = camera.free_move;
    // With the chat open, or with no key held, free_move keeps its last value and only the damping
    // below brings it to rest.
    if (!in.chat_open) {
        glm::vec3 sum(0);
        glm::vec3 dir = camera_view_direction();
        if (in.forward)
            sum += dir;
        else if (in.backward)
            sum -= dir;
        // A quarter turn of yaw alone, without pitch, keeps sideways flight level. At yaw 0 the
        // view is along +z, left is about +x and right about -x.
        if (in.left)
            sum += glm::vec3(std::sin(camera.yaw + 1.57f), 0, std::cos(camera.yaw + 1.57f));
        else if (in.right)
            sum += glm::vec3(std::sin(camera.yaw - 1.57f), 0, std::cos(camera.yaw - 1.57f));
        if (in.jump)
            sum.y += 1;
        else if (in.crouch)
            sum.y -= 1;
        // free_move is the distance of this step, not a speed. Dividing by the length keeps
        // diagonal flight at 32 units per second: 0.32 for a dt of 0.01, whichever keys are
        // combined.
        float len = glm::length(sum);
        if (len > 0) move = sum / len * 32.0f * dt;
    }
    // A power of dt makes the decay independent of the step size: two steps of half a second leave
    // 0.05 * 0.05 = 0.0025, the same as one step of a second.
    float damp = std::pow(0.0025f, dt);
    for (int i = 0; i < 3; i++)
        if (std::fabs(move[i]) < 1) move[i] *= damp;
    if (!finite3(move)) move = glm::vec3(0);

    // Free flight never leaves the map's sides or goes below it; only following can have
    // put the camera there, and from there no move would be allowed.
    camera.pos.x = std::clamp(camera.pos.x, 0.0f, float(MAP_SIZE_X));
    camera.pos.y = std::max(camera.pos.y, 0.0f);
    camera.pos.z = std::clamp(camera.pos.z, 0.0f, float(MAP_SIZE_Z));
    glm::vec3 pos = camera.pos;
    // The axes are tried one after another, each from the position the accepted ones lead to. A
    // blocked axis loses only its own part, so the camera slides along a wall instead of stopping.
    // The negated ranges reject NaN as well.
    float nx = pos.x + move.x;
    if (!(nx >= 0 && nx <= 512) || box_hits(pos + glm::vec3(move.x, 0, 0), 0.4f, map)) move.x = 0;
    float ny = pos.y + move.y;
    if (!(ny >= 0) || box_hits(pos + glm::vec3(move.x, move.y, 0), 0.4f, map)) move.y = 0;
    float nz = pos.z + move.z;
    if (!(nz >= 0 && nz <= 512) || box_hits(pos + move, 0.4f, map)) move.z = 0;

    // While the followed player lives, its eyes replace the flight just computed; when it is dead,
    // control falls through to free flight.
    if (camera.follow_eyes) {
        camera_follow_validate();
        const Player& p = followed();
        if (p.alive) {
            camera.pos = body_shot_origin(p);
            camera.velocity = p.velocity;
            return;
        }
    }
    camera.pos += move;
    camera.velocity = move;
}

void update_third_person(float dt, const MapQuery& map) {
    camera_follow_validate();
    const Player& p = followed();
    glm::vec3 t = third_person_target(p);
    glm::vec3 dir = camera_view_direction();

    bool rear_hit = false, front_free = false;
    float rear = 0, front = 0;
    // Walks outwards from the target in steps of 0.05 up to 4.95, looking for the first obstacle
    // behind it and the first free spot in front. An obstacle met at 2.0 leaves 1.9 for the orbit;
    // one met within about 0.1 leaves 0, which selects the front side below.
    for (int i = 0; i < 100 && !(rear_hit && front_free); i++) {
        float d = i * 0.05f;
        if (!rear_hit && box_hits(t - d * dir, 0.2f, map)) {
            rear_hit = true;
            rear = std::max(d - 0.1f, 0.0f);
        }
        if (!front_free && !box_hits(t + d * dir, 0.2f, map)) {
            front_free = true;
            front = std::max(d - 0.1f, 0.0f);
        }
    }
    float allowed;
    if (!rear_hit)
        allowed = 5;
    else if (rear == 0)
        allowed = front_free ? -front : -5.0f; // against a wall: look from the other side
    else
        allowed = rear;

    // An obstacle pulls the camera in at once, so it does not spend a step inside the wall, while
    // moving out again is eased at 8 units per second: from 0 to 5 takes 0.625 seconds. A negative
    // distance means the camera is in front of the target.
    if (camera.orbit_distance > allowed || !std::isfinite(camera.orbit_distance))
        camera.orbit_distance = allowed;
    else
        camera.orbit_distance = std::min(camera.orbit_distance + 8 * dt, allowed);

    camera.pos = t - camera.orbit_distance * dir;
    // Boxed in on both sides (a tunnel, a body sunk into the ground): never inside the
    // ground, but straight above the target where it is free, else at its eyes.
    // (The orbit keeps 0.1 from what it meets: the near plane's distance.)
    if (box_hits(camera.pos, 0.1f, map)) {
        glm::vec3 free = body_shot_origin(p);
        // Searches upwards in quarter units as far as 12 above the target, and takes the first
        // free place.
        for (int k = 1; k <= 48; k++) {
            glm::vec3 up = t + glm::vec3(0, 0.25f * float(k), 0);
            if (!box_hits(up, 0.1f, map)) {
                free = up;
                break;
            }
        }
        camera.pos = free;
    }
    camera.velocity = p.velocity;
    if (camera.follow_eyes && p.alive) camera.pos = body_shot_origin(p);
}

// A map's width beyond every edge: far enough for any view of the map, near enough that
// the matrices and the listener stay finite.
constexpr float CAMERA_REACH = 512.0f;
constexpr float CAMERA_SPEED_MAX = 1000.0f; // units per second, far beyond any mover

// Whatever the players' numbers were, the camera stays where a picture and a sound can be
// made of it: a position that is not finite goes back to the start, a far one is pulled in.
void keep_in_world() {
    // This has to come before the clamps, because std::clamp passes NaN through unchanged.
    if (!finite3(camera.pos)) camera.pos = CameraState().pos;
    camera.pos.x = std::clamp(camera.pos.x, -CAMERA_REACH, MAP_SIZE_X + CAMERA_REACH);
    camera.pos.y = std::clamp(camera.pos.y, -CAMERA_REACH, MAP_SIZE_Y + CAMERA_REACH);
    camera.pos.z = std::clamp(camera.pos.z, -CAMERA_REACH, MAP_SIZE_Z + CAMERA_REACH);
    if (!finite3(camera.velocity)) camera.velocity = glm::vec3(0);
    camera.velocity = glm::clamp(camera.velocity, -CAMERA_SPEED_MAX, CAMERA_SPEED_MAX);
}

void update_killed(float dt, const MapQuery& map) {
    glm::vec3& v = camera.killcam_velocity;
    if (!finite3(v)) v = glm::vec3(0);
    // The place tested already includes this step's gravity, so it is the same place the free
    // branch moves to. On a hit the position is left alone and only the velocity changes: (2, -4,
    // 0) becomes (1, 2, 0). Once a bounce leaves less than 0.05, the third-person view takes over.
    glm::vec3 c = camera.pos + dt * glm::vec3(v.x, v.y - 32 * dt, v.z);
    if (box_hits(c, 0.4f, map)) {
        v = glm::vec3(v.x * 0.5f, -v.y * 0.5f, v.z * 0.5f);
        if (glm::length(v) < 0.05f) camera.mode = CAM_THIRD_PERSON;
    } else {
        v.y -= 32 * dt;
        camera.pos += v * dt;
    }
}

} // namespace

// Pitch is measured from straight up: pitch pi/2 with yaw 0 looks along +z, and with yaw pi/2
// along +x.
glm::vec3 camera_direction(float pitch, float yaw) {
    return glm::vec3(std::sin(pitch) * std::sin(yaw), std::cos(pitch),
                     std::sin(pitch) * std::cos(yaw));
}

// This also forgets the mouse reference, so the next cursor position turns nothing. The user's
// settings are kept.
void camera_reset() {
    camera = CameraState();
}

void camera_update(float dt, const PlayerControls& in, const MapQuery& map, double now) {
    if (!std::isfinite(dt) || dt < 0) return;
    switch (camera.mode) {
    case CAM_OVERVIEW:
        update_overview();
        break;
    case CAM_FIRST_PERSON:
        update_first_person();
        break;
    case CAM_FREE_FLY:
        update_free_fly(dt, in, map);
        break;
    case CAM_THIRD_PERSON:
        update_third_person(dt, map);
        break;
    case CAM_KILLED:
        update_killed(dt, map);
        break;
    }
    keep_in_world();
}

void camera_first_person_control(GameState& g, float dt, const PlayerControls& in,
                                 const MapQuery& map, double now) {
    Player* p = local_slot(g);
    if (!p || !std::isfinite(dt) || dt < 0) return;
    p->alive = 1;
    p->connected = 1;
    player_local_control(*p, g.local, in, map, now);
    camera.pos = body_shot_origin(*p);

    glm::vec3 dir = camera_view_direction();
    // The share of the old direction kept is 0.7 per sixtieth of a second, whatever the step: a dt
    // of 1/30 keeps 0.49, and a dt of 0 changes nothing.
    float f = std::pow(0.7f, 60.0f * dt);
    if (!std::isfinite(f)) f = 0;
    p->orientation_smooth = p->orientation_smooth * f + dir * (1 - f);
    float len = finite3(p->orientation_smooth) ? glm::length(p->orientation_smooth) : 0.0f;
    // Opposite old and new directions can cancel out to almost nothing, which cannot be
    // normalised; the orientation then jumps to the view. Otherwise orientation_smooth keeps its
    // own length and only orientation is made a unit vector.
    if (len > 1e-6f && std::isfinite(len)) {
        p->orientation = p->orientation_smooth / len;
    } else {
        p->orientation_smooth = dir;
        p->orientation = dir;
    }
    g.local.eye_height = p->eye.y - 0.4f * p->velocity.y;
    camera.velocity = p->velocity;
}

void camera_mouse_look(double x, double y, bool cursor_released) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    double dx = x - camera.mouse_x, dy = y - camera.mouse_y;
    // Stored even while the cursor is released, so that closing a menu does not turn the view by
    // the distance the cursor travelled in it.
    camera.mouse_x = x;
    camera.mouse_y = y;
    // The first position only sets the reference, so the view does not jump.
    bool known = camera.mouse_known;
    camera.mouse_known = true;
    if (cursor_released || !known) return;

    float k = 1;
    const Player* p = local_slot(game);
    if (camera.mode == CAM_FIRST_PERSON && p && p->tool == TOOL_GUN &&
        (p->buttons & PLAYER_BUTTON_SECONDARY))
        k = 0.5f;
    float s = camera_settings.mouse_sensitivity;
    if (!std::isfinite(s)) return;
    // Moving right lowers yaw and moving down raises pitch. At a sensitivity of 0.002, 100 pixels
    // turn 0.2 radians, or 0.1 while aiming a gun in first person.
    float yaw = camera.yaw - float(k * dx * s);
    float pitch = camera.pitch + float(k * (camera_settings.invert_y ? -dy : dy) * s);
    if (!std::isfinite(yaw) || !std::isfinite(pitch)) return;
    // Stopping short of both poles keeps a horizontal part in the view, from which look_along
    // builds its side vector.
    camera.pitch = std::clamp(pitch, 0.005f, 3.14f);
    yaw = std::fmod(yaw, 6.283f);
    // fmod keeps the sign of its argument, so -0.1 comes out negative and is moved up to 6.183.
    if (yaw < 0) yaw += 6.283f;
    if (yaw >= 6.283f) yaw = 0; // fmod of a tiny negative value can round up
    camera.yaw = yaw;
}

float camera_fov_radians() {
    const Player* p = viewed_player();
    if (p && p->tool == TOOL_GUN && (p->buttons & PLAYER_BUTTON_SECONDARY) &&
        !(p->input_keys & PLAYER_KEY_SPRINT) && p->alive)
        return CAMERA_AIM_FOV;
    float fov = camera_settings.fov;
    // Written as a negation so that a NaN setting becomes 70 too.
    if (!(fov >= 70)) fov = 70;
    if (fov > 100) fov = 100;
    return fov / 180.0f * PI;
}

glm::mat4 camera_projection_matrix(float aspect) {
    if (!(aspect > 0) || !std::isfinite(aspect)) aspect = 1;
    return glm::perspective(camera_fov_radians(), aspect, CAMERA_NEAR, CAMERA_FAR);
}

glm::mat4 camera_view_matrix() {
    glm::vec3 dir = camera_view_direction();
    switch (camera.mode) {
    case CAM_OVERVIEW: {
        // A quarter turn about x maps world down onto the view's -z and puts world -z at the top
        // of the picture. Pitch and yaw play no part here.
        glm::mat4 m = glm::rotate(glm::mat4(1.0f), PI / 2, glm::vec3(1, 0, 0));
        return glm::translate(m, finite3(camera.pos) ? -camera.pos : glm::vec3(0));
    }
    case CAM_FIRST_PERSON:
        return look_along(camera.pos, dir);
    case CAM_FREE_FLY:
    case CAM_THIRD_PERSON: {
        const Player& p = followed();
        if (camera.follow_eyes && p.alive) return look_along(camera.pos, p.orientation_smooth);
        if (camera.mode == CAM_FREE_FLY) return look_along(camera.pos, dir);
        // From where the last update put the camera (in the world even when the followed
        // player is not), at the target; along the view while it sits on the target.
        glm::vec3 to = third_person_target(p) - camera.pos;
        // Below a distance of 0.01 the vector to the target is too short to give a steady
        // direction. The sign of the orbit distance then tells which side the camera is on, so the
        // view does not flip as it passes the limit.
        if (glm::dot(to, to) > 1e-4f) return look_along(camera.pos, to);
        return look_along(camera.pos, camera.orbit_distance < 0 ? -dir : dir);
    }
    case CAM_KILLED: {
        const Player* p = local_slot(game);
        // The mouse does not turn this view: it keeps the orientation of the local player.
        return look_along(camera.pos, p ? p->orientation : dir);
    }
    }
    return glm::mat4(1.0f);
}

std::optional<GridHit> camera_look_cast(const MapQuery& map) {
    return map_ray_cast(RAY_CAST_FREE, camera.pos, camera_view_direction(), map);
}

// Being alive is not required, and the local player's own slot passes like any other when it is
// connected and on a team.
bool camera_follow_eligible(int id) {
    if (id < 0 || id >= PLAYERS_MAX || !game.players[id].connected) return false;
    const Player* me = local_slot(game);
    int theirs = game.players[id].team;
    // A spectator may follow anyone on a team; a player only its team mates.
    if (me && team_is_playing(me->team)) return theirs == me->team;
    return team_is_playing(theirs);
}

// Keeps the current player while it is eligible, else takes the next eligible one, wrapping at the
// end. When nobody is eligible the search stops after 512 tries and stores a slot that failed the
// test, so callers still have to check alive.
void camera_follow_validate() {
    int id = camera.follow_id & 0xFF;
    for (int i = 0; i < 512 && !camera_follow_eligible(id); i++) id = (id + 1) % PLAYERS_MAX;
    camera.follow_id = id;
}

void camera_follow_next() {
    if (camera.mode == CAM_FREE_FLY) camera.follow_eyes = true;
    int id = camera.follow_id & 0xFF;
    for (int i = 0; i < 512; i++) {
        id = (id + 1) % PLAYERS_MAX;
        if (camera_follow_eligible(id)) break;
    }
    camera.follow_id = id;
    // Starting from 0 lets the orbit ease out from the new target instead of keeping the distance
    // allowed around the old one.
    camera.orbit_distance = 0;
}

void camera_follow_previous() {
    if (camera.mode == CAM_FREE_FLY) camera.follow_eyes = true;
    int id = camera.follow_id & 0xFF;
    for (int i = 0; i < 512; i++) {
        // Adding PLAYERS_MAX first keeps the value from going negative: slot 0 steps to
        // PLAYERS_MAX - 1.
        id = (id + PLAYERS_MAX - 1) % PLAYERS_MAX;
        if (camera_follow_eligible(id)) break;
    }
    camera.follow_id = id;
    camera.orbit_distance = 0;
}

// Distance is measured from the camera, not from the followed player. The current player is
// skipped, so a call moves on to another one if there is any; of two equally near, the lower id
// wins.
void camera_follow_nearest() {
    if (camera.mode != CAM_THIRD_PERSON) return;
    int best = -1;
    float best_d2 = 0;
    for (int id = 0; id < PLAYERS_MAX; id++) {
        if (id == camera.follow_id || !game.players[id].alive || !camera_follow_eligible(id))
            continue;
        glm::vec3 d = game.players[id].pos - camera.pos;
        float d2 = glm::dot(d, d);
        if (!std::isfinite(d2)) continue;
        if (best < 0 || d2 < best_d2) {
            best = id;
            best_d2 = d2;
        }
    }
    if (best >= 0) camera.follow_id = best;
}

void camera_local_spawn(int team, glm::vec3 pos) {
    if (!team_is_playing(team)) {
        camera.mode = CAM_FREE_FLY;
        if (finite3(pos)) camera.pos = pos;
    } else {
        camera.mode = CAM_FIRST_PERSON;
    }
    // Half pi is level. Team 0 then looks along +x, and the other team and spectators along -x.
    camera.pitch = 1.57075f;
    camera.yaw = team == 0 ? 1.57075f : 4.7122498f;
}

void camera_local_killed(glm::vec3 killer_pos, bool self_kill) {
    camera.mode = CAM_KILLED;
    // The third-person view that follows the bounce orbits the local player's own body.
    if (game.local.slot) camera.follow_id = *game.local.slot;
    camera.orbit_distance = 0;
    // The throw starts from the camera's present position, so this has to run before anything else
    // moves the camera. A killer at that very spot gives no direction; the velocity is then zero
    // and the camera just falls.
    glm::vec3 away = self_kill ? camera.pos : camera.pos - killer_pos;
    float len = finite3(away) ? glm::length(away) : 0.0f;
    camera.killcam_velocity = len > 1e-6f && std::isfinite(len) ? away / len * 3.0f : glm::vec3(0);
}

bool camera_in_solid(const MapQuery& map) {
    glm::vec3 p = camera.pos;
    if (!finite3(p) || p.y >= MAP_SIZE_Y) return false;
    if (p.y < 0) return true;
    // Beyond the map's sides nothing is drawn as solid.
    if (!(p.x >= 0 && p.x < MAP_SIZE_X && p.z >= 0 && p.z < MAP_SIZE_Z)) return false;
    // The tests above leave no negative coordinate, so truncating to int gives the cell the camera
    // is in.
    return map.solid(int(p.x), int(p.y), int(p.z));
}

std::optional<GridHit> camera_block_target(const MapQuery& map) {
    const Player* p = viewed_player();
    if (!p || p->tool != TOOL_BLOCK || (p->input_keys & PLAYER_KEY_SPRINT)) return std::nullopt;
    // The same direction the view matrix uses for these eyes, so the outlined cell lies in the
    // middle of the picture.
    glm::vec3 dir =
        camera.mode == CAM_FIRST_PERSON ? camera_view_direction() : p->orientation_smooth;
    auto hit = map_ray_cast(RAY_CAST_FREE, camera.pos, dir, map);
    if (!hit || hit->y < 2) return std::nullopt;
    // The same reach as building: the cell's coordinates within 5 of the camera.
    glm::vec3 d = glm::vec3(hit->x, hit->y, hit->z) - camera.pos;
    // Measured to the cell's corner, not its centre. From (10.5, 10.5, 10.5) the cell (15, 10, 10)
    // is at 20.75 and passes; (16, 10, 10) is at 30.75 and does not.
    if (!(glm::dot(d, d) < 25.0f)) return std::nullopt;
    return hit;
}

CameraListener camera_listener() {
    CameraListener l;
    l.pos = camera.pos;
    l.velocity = camera.velocity;
    // Taken from the camera's own pitch and yaw in every mode, also while the picture shows a
    // followed player's eyes.
    l.forward = camera_view_direction();
    l.up = glm::vec3(0, 1, 0);
    return l;
}
