// The camera: where the world is seen from, the five modes and their controllers, mouse
// look, the view and projection matrices (the renderer extracts the frustum from them).
#pragma once

#include "game/player.h"
#include "sim/map_query.h"
#include "sim/raycast.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <optional>

struct GameState;

enum CameraMode : unsigned {
    CAM_OVERVIEW = 0,     // straight down on the map centre (team selection)
    CAM_FIRST_PERSON = 1, // the local player's eyes; drives the local player
    CAM_FREE_FLY = 2,     // spectator flight, or the followed player's eyes
    CAM_THIRD_PERSON = 3, // orbit behind the followed player, or its eyes
    CAM_KILLED = 4,       // thrown away from the killer, then third person
};

struct CameraState {
    CameraMode mode = CAM_FREE_FLY;
    glm::vec3 pos{256.0f, 60.0f, 256.0f};
    float pitch = 1.79f; // from straight up: 0 up, pi down; within [0.005, 3.14]
    float yaw = 2.04f;   // about the y axis, within [0, 6.283)
    glm::vec3 velocity{0.0f};
    int follow_id = 0;
    bool follow_eyes = false;
    float orbit_distance = 0;
    glm::vec3 free_move{0.0f};
    glm::vec3 killcam_velocity{0.0f}; // units per second
    double mouse_x = 0, mouse_y = 0;
    bool mouse_known = false;
};

extern CameraState camera;

// The user settings the camera reads (filled from the settings at start-up).
struct CameraSettings {
    float mouse_sensitivity = 0.002f; // radians per pixel
    bool invert_y = false;
    float fov = 70.0f; // degrees, 70..100
    bool hold_down_sights = false;
};
extern CameraSettings camera_settings;

inline constexpr float CAMERA_NEAR = 0.1f;
inline constexpr float CAMERA_FAR = 128.0f + 64.0f;
inline constexpr float CAMERA_AIM_FOV = 0.8228485f;

// Unit view vector of (pitch, yaw).
glm::vec3 camera_direction(float pitch, float yaw);
inline glm::vec3 camera_view_direction() {
    return camera_direction(camera.pitch, camera.yaw);
}

// Back to the start-up state.
void camera_reset();

// One variable sub-step of the active controller; in first person the camera only follows
// the eye (the game step drives the player).
void camera_update(float dt, const PlayerControls& in, const MapQuery& map, double now);
// The local player's input of one game step in first person: the tool check, the key bits,
// crouch, the jump request and the buttons, and the orientation it sends, smoothed towards
// the camera's view over dt seconds.
void camera_first_person_control(GameState& g, float dt, const PlayerControls& in,
                                 const MapQuery& map, double now);

// Cursor position in pixels; released (menu open) only stores the position.
void camera_mouse_look(double x, double y, bool cursor_released);

// Vertical field of view in radians: the setting, or the aiming view.
float camera_fov_radians();
glm::mat4 camera_projection_matrix(float aspect);
// The view matrix of the active mode (what the renderer loads as its view).
glm::mat4 camera_view_matrix();

// map_ray_cast for the free cell along the view from the camera.
std::optional<GridHit> camera_look_cast(const MapQuery& map);

// Following other players in free-fly and third-person.
bool camera_follow_eligible(int id);
void camera_follow_validate();
void camera_follow_next();
void camera_follow_previous();
void camera_follow_nearest();

// Mode changes driven by the server's messages.
// The local player spawned: on a team the first-person view, as spectator free flight
// from the given position; looking level towards the other team.
void camera_local_spawn(int team, glm::vec3 pos);
// The local player died: thrown away from the killer (or, killed by itself, along the
// camera position's own direction).
void camera_local_killed(glm::vec3 killer_pos, bool self_kill);

// Whether the camera's own cell is solid (the renderer then shows only the fog colour).
bool camera_in_solid(const MapQuery& map);

// The cell to outline for building: the viewed player (first person, or the followed
// player's eyes) holds the block tool and is not sprinting, and the free cell it aims at
// is at height 2 or more and within 5 units.
std::optional<GridHit> camera_block_target(const MapQuery& map);

// The sound listener in world units (the sound system scales it like its sources).
struct CameraListener {
    glm::vec3 pos, velocity, forward, up;
};
CameraListener camera_listener();
