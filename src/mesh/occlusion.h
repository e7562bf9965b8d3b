// What the chunk draw need not submit, in two forms. A coarse software depth buffer:
// boxes known to be opaque (solid or sealed cells, from the meshes' own copies) are
// rasterised into it, keeping for every coarse pixel a depth that nothing drawn there
// can lie behind; a rectangle of faces that lies behind that depth wherever it could
// cover a pixel cannot show one. And the frame's own depth picture, read back, tested
// the same way. Pure arithmetic, no GL.
//
// Sound only when nothing closer than the near plane is cut away: the caller leaves the
// buffer out while solid cells are within reach of the near plane (OCCLUSION_CLEARANCE),
// and the boxes must come from chunks whose nearer neighbours are drawn too.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <vector>

// Screen pixels per coarse pixel: low and wide, as distant faces are seen at grazing angles.
constexpr int OCCLUSION_CELL_W = 8, OCCLUSION_CELL_H = 4;
constexpr float OCCLUSION_CLEARANCE = 0.35f; // blocks between the eye and any solid cell

// A coarse pixel is hidden behind a depth once faces cover every place a fragment can
// come from: its pixel centres, or with multisampling the whole of every pixel. Faces
// that each cover part of it add up: the pixels they have covered so far and the
// farthest depth among them, until together they cover it all.
struct OcclusionBuffer {
    int width = 0, height = 0; // coarse pixels
    int screen_w = 0, screen_h = 0;
    bool multisampled = false; // fragments anywhere in a pixel, not only at its centre
    glm::dmat4 clip{1.0};      // projection × view of the frame
    glm::dvec3 eye{0.0};       // the camera, to pick each box's front faces
    std::vector<double> depth; // per coarse pixel: nothing drawn lies behind (NDC z)
    std::vector<uint32_t> covered; // per coarse pixel: the pixels covered so far (bit 8·row + column)
    std::vector<double> covered_depth; // the farthest depth among the faces that covered them
    long boxes = 0, faces = 0; // rasterised this frame
};

void occlusion_begin(OcclusionBuffer* buffer, const glm::mat4& clip, glm::vec3 eye, int screen_w,
                     int screen_h, bool multisampled = false);
// The opaque box lo .. hi (world coordinates, lo < hi on every axis): its faces the eye
// is in front of.
void occlusion_add_box(OcclusionBuffer* buffer, glm::vec3 lo, glm::vec3 hi);
// One planar convex quad on the surface of opaque cells, corners in order round it.
void occlusion_add_quad(OcclusionBuffer* buffer, const glm::vec3 corner[4]);
// No solid cell (game coordinates, as solid answers) within OCCLUSION_CLEARANCE of the eye.
bool occlusion_view_clear(glm::vec3 eye, bool (*solid)(const void* ctx, int x, int y, int z),
                          const void* ctx);

// Whatever lies inside the convex hull of the points cannot show a pixel.
bool occlusion_hidden(const OcclusionBuffer& buffer, const glm::vec3* points, int count);

// The frame's own depth picture, read back after part of the world is drawn: window
// depths scaled to 32 bits, rows from the bottom, with the farthest depth of every
// coarse pixel. Whatever lies behind it wherever it could cover a pixel centre cannot
// show one. Without multisampling only (a multisampled picture reads back one sample).
struct DepthPicture {
    int width = 0, height = 0; // pixels
    glm::dmat4 clip{1.0};      // projection × view of the frame
    std::vector<uint32_t> depth;
    // The farthest depth of each coarse pixel (OCCLUSION_CELL_W × OCCLUSION_CELL_H
    // pixels) and of each block of 8 × 8 of them, found when a test first needs it.
    std::vector<uint32_t> coarse, blocks;
    std::vector<uint8_t> coarse_known, blocks_known;
};
// Sizes the picture for a read back of width × height pixels into depth (which keeps the
// last picture's values when the size is the same: the read back writes them all).
void depth_picture_begin(DepthPicture* picture, const glm::mat4& clip, int width, int height);
// Whatever lies inside the convex hull of the points cannot show a pixel.
bool depth_picture_hidden(DepthPicture& picture, const glm::vec3* points, int count);
