/*
 * Converts float positions and directions between wire and client axes; only positions get the 63
 * offset, so directions merely flip sign.
 */
#include "rules/coords.h"

glm::vec3 wire_position_to_client(WireVec3 p) {
    return {p.x, float(WORLD_BOTTOM) - p.z, p.y};
}
WireVec3 client_position_to_wire(glm::vec3 p) {
    return {p.x, p.z, float(WORLD_BOTTOM) - p.y};
}
glm::vec3 wire_direction_to_client(WireVec3 d) {
    return {d.x, -d.z, d.y};
}
WireVec3 client_direction_to_wire(glm::vec3 d) {
    return {d.x, d.z, -d.y};
}
