// The world drawn the game's way (faces toward open air only, only what can face the
// camera, less what the frame's own depth or nearer opaque cells hide) against a plain
// draw that submits every face of every chunk in view, on the generated map from a table
// of poses, with edits that open and close pockets in between: the two pictures are the
// same pixel for pixel, whatever the last frame showed (another pose, a turn away, the
// same pose).
// The plain meshes are rebuilt whole after every edit; the game's only where the map
// marked chunks, so a missed mark shows as a stale picture too.
#include "gfx/chunk_gl.h"
#include "gfx/gpu_buffer.h"
#include "gfx/matrix_gl.h"
#include "gl_fixture.h"
#include "matrix/matrix.h"
#include "mesh/chunk.h"
#include "mesh/occlusion.h"
#include "world/map.h"
#include "world/mapgen.h"
#include "world/seams.h"

#include <cmath>
#include <lodepng.h>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace {

constexpr int PW = 640, PH = 480;
constexpr uint64_t SEED = 7;
constexpr float PI = 3.14159265f;

struct Pose {
    std::string name;
    glm::vec3 eye;
    float pitch, yaw; // pitch from straight up, yaw about y (0: +z, pi/2: +x)
};

struct Cell {
    int x, y, z;
};

ChunkMeshes g_plain; // every face; the game's set is chunk_meshes()

int ground(int x, int z) {
    int y = MAP_HEIGHT - 1;
    while (y > 0 && !map_is_solid(x, y, z)) y--;
    return y;
}

bool open_at(const Cell& c) {
    std::shared_lock lock(map_lock);
    return open_air_is_open(*map_open_air(), c.x, c.z, MAP_HEIGHT - 1 - c.y);
}

bool inside(const Cell& c) {
    return map_inside(c.x, c.y, c.z);
}

// Air cells of the map that no air links to the sky, as game cells.
std::vector<Cell> closed_cells() {
    std::vector<Cell> out;
    for (int z = 0; z < MAP_SIZE; z++)
        for (int x = 0; x < MAP_SIZE; x++)
            for (int y = 1; y < MAP_HEIGHT; y++)
                if (!map_is_solid(x, y, z) && !open_at({x, y, z})) out.push_back({x, y, z});
    return out;
}

const Cell SIDES[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

Cell plus(const Cell& a, const Cell& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

glm::vec3 centre(const Cell& c) {
    return glm::vec3(c.x + 0.5f, c.y + 0.5f, c.z + 0.5f);
}

// Pitch and yaw looking from a to b.
Pose looking(const std::string& name, glm::vec3 a, glm::vec3 b) {
    glm::vec3 d = glm::normalize(b - a);
    return Pose{name, a, std::acos(std::clamp(d.y, -1.0f, 1.0f)), std::atan2(d.x, d.z)};
}

class WorldPictureTest : public GlFixture {
  protected:
    static void SetUpTestSuite() { bytes_ = mapgen_generate(SEED); }

    void SetUp() override {
        GlFixture::SetUp();
        // Each test edits its own copy of the map.
        map_init();
        map_replace(bytes_.data(), bytes_.size());
        glGenFramebuffers(2, fbo_);
        glGenRenderbuffers(3, rb_);
        // The picture is read from the second, single-sampled (the first may be
        // multisampled: it is resolved into the second).
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_[1]);
        glBindRenderbuffer(GL_RENDERBUFFER, rb_[2]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, PW, PH);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_[2]);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
        draw_into(0);
        gpu_init(false);
        chunk_init_grid();
        world_seams.block_changed = chunk_block_update;
        world_seams.air_opened = chunk_mark;
    }

    void TearDown() override {
        chunk_meshes_destroy(g_plain);
        chunk_destroy_meshes();
        chunk_queue_blocks();
        while (chunk_work_channel().try_receive()) {}
        world_seams_reset();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteRenderbuffers(3, rb_);
        glDeleteFramebuffers(2, fbo_);
        GlFixture::TearDown();
    }

    // The drawn picture's colour and depth, with that many samples a pixel (0: one).
    void draw_into(int samples) {
        samples_ = samples;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_[0]);
        glBindRenderbuffer(GL_RENDERBUFFER, rb_[0]);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, PW, PH);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_[0]);
        glBindRenderbuffer(GL_RENDERBUFFER, rb_[1]);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, PW, PH);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb_[1]);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    }

    void mesh(bool plain, int cx, int cz) {
        auto in = std::make_unique<ChunkInput>();
        {
            std::shared_lock lock(map_lock);
            chunk_input_from_map(map_vxl(), plain ? nullptr : map_open_air(), cx, cz, in.get());
        }
        ChunkResult r;
        chunk_mesh_job(*in, ambient_occlusion_, greedy_, &r);
        chunk_meshes_upload(plain ? g_plain : chunk_meshes(), cx, cz, r);
        chunk_result_free(&r);
    }

    // After edits: the plain meshes all again, the game's where the map marked chunks.
    void remesh() {
        for (int cz = 0; cz < CHUNK_GRID; cz++)
            for (int cx = 0; cx < CHUNK_GRID; cx++) mesh(true, cx, cz);
        chunk_queue_blocks();
        while (auto w = chunk_work_channel().try_receive()) mesh(false, w->cx, w->cz);
    }

    static constexpr int GAME_DRAW = -1; // chunk_draw_game

    std::vector<uint32_t> render(const ChunkMeshes& set, int mode, const Pose& p,
                                 ChunkDrawStats* stats) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_[0]);
        glViewport(0, 0, PW, PH);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        // Flat even with ambient occlusion: llvmpipe splits a smooth quad along one
        // diagonal or the other depending on what else its batch holds, so smooth
        // colours differ between any two ways of submitting the same faces.
        glShadeModel(GL_FLAT);
        glClearColor(0.5f, 0.91f, 1.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        matrix_perspective(matrix_projection, 70.0f * PI / 180.0f, (float)PW / PH, 0.1f, 192.0f);
        glm::vec3 d(std::sin(p.pitch) * std::sin(p.yaw), std::cos(p.pitch),
                    std::sin(p.pitch) * std::cos(p.yaw));
        float eye[3] = {p.eye.x, p.eye.y, p.eye.z};
        float at[3] = {p.eye.x + d.x, p.eye.y + d.y, p.eye.z + d.z}, up[3] = {0, 1, 0};
        matrix_look_at(matrix_view, eye, at, up);
        matrix_identity(matrix_model);
        matrix_apply_projection();
        matrix_apply_modelview();
        Frustum f;
        frustum_extract(&f, matrix_projection * matrix_view * matrix_model);
        auto solid = [](const void*, int x, int y, int z) { return map_is_solid(x, y, z); };
        ChunkView view{p.eye.x, p.eye.y, p.eye.z,
                       128,     &f,      occlusion_view_clear(p.eye, solid, nullptr)};
        *stats =
            mode == GAME_DRAW ? chunk_draw_game(set, view, greedy_) : chunk_draw(set, view, mode);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_[0]);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_[1]);
        glBlitFramebuffer(0, 0, PW, PH, 0, 0, PW, PH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_[1]);
        std::vector<uint32_t> pixels((size_t)PW * PH);
        glReadPixels(0, 0, PW, PH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    static void save(const std::string& path, const std::vector<uint32_t>& pixels) {
        std::vector<uint8_t> flipped((size_t)PW * PH * 4);
        for (int row = 0; row < PH; row++)
            memcpy(&flipped[(size_t)row * PW * 4], &pixels[(size_t)(PH - 1 - row) * PW], PW * 4);
        lodepng_encode32_file(path.c_str(), flipped.data(), PW, PH);
    }

    // The game's picture against the plain one; the camera's air counts as open first,
    // as the frame makes it.
    void expect_same(const Pose& p) {
        map_keep_open((int)std::floor(p.eye.x), (int)std::floor(p.eye.y), (int)std::floor(p.eye.z));
        remesh();
        ChunkDrawStats plain, game;
        std::vector<uint32_t> want = render(g_plain, CHUNK_DRAW_PLAIN, p, &plain);
        // As the world pass draws (greedy rectangles without the occlusion test): first
        // what showed at the pose before (somewhere else) is drawn first, then what showed
        // a little to the left (a turning camera), then what showed here (a still one).
        std::vector<uint32_t> got = render(chunk_meshes(), GAME_DRAW, p, &game);
        Pose turned = p;
        turned.yaw -= 0.08f;
        render(chunk_meshes(), GAME_DRAW, turned, &game);
        for (int still = 0; still < 2; still++) {
            std::vector<uint32_t> again = render(chunk_meshes(), GAME_DRAW, p, &game);
            size_t apart = 0;
            for (size_t i = 0; i < want.size(); i++) apart += want[i] != again[i];
            EXPECT_EQ(apart, 0u) << p.name << (still ? ", still" : ", after turning");
        }
        // The software test alone, as with multisampling (greedy meshes go without it).
        if (!greedy_) {
            ChunkDrawStats software;
            std::vector<uint32_t> boxes = render(chunk_meshes(), CHUNK_DRAW_SOFTWARE, p, &software);
            size_t apart = 0;
            for (size_t i = 0; i < want.size(); i++) apart += want[i] != boxes[i];
            EXPECT_EQ(apart, 0u) << p.name << ", software test";
            total_software_hidden_ += software.hidden;
        }
        size_t differ = 0;
        for (size_t i = 0; i < want.size(); i++) differ += want[i] != got[i];
        size_t shown = 0; // pixels that are not the clear colour
        for (uint32_t px : want) shown += px != want[0] || px != 0xFFFFE880u;
        EXPECT_EQ(differ, 0u) << p.name << ": " << differ << " pixels differ; see "
                              << "picture_" << p.name << "_{plain,game}.png";
        if (differ) {
            save("picture_" + p.name + "_plain.png", want);
            save("picture_" + p.name + "_game.png", got);
        }
        EXPECT_GT(shown, (size_t)PW * PH / 20) << p.name << " shows hardly any of the world";
        EXPECT_LE(game.quads, plain.quads) << p.name;
        total_plain_ += plain.quads;
        total_game_ += game.quads;
        total_hidden_ += game.hidden;
    }

    void run_table();

    static inline std::vector<uint8_t> bytes_;
    GLuint fbo_[2] = {0, 0}, rb_[3] = {0, 0, 0};
    bool greedy_ = false, ambient_occlusion_ = false;
    int samples_ = 0;
    long total_plain_ = 0, total_game_ = 0, total_hidden_ = 0, total_software_hidden_ = 0;
};

// A solid cell between a closed pocket and open air (removing it opens the pocket), and
// the open cell beside it.
std::optional<std::pair<Cell, Cell>> pocket_door(const std::vector<Cell>& closed) {
    for (const Cell& c : closed)
        for (const Cell& s : SIDES) {
            Cell wall = plus(c, s);
            if (!inside(wall) || !map_is_solid(wall.x, wall.y, wall.z) || wall.y < 2) continue;
            Cell outside = plus(wall, s);
            if (inside(outside) && !map_is_solid(outside.x, outside.y, outside.z) &&
                open_at(outside))
                return std::pair{wall, outside};
        }
    return std::nullopt;
}

// The first 16 × 16 columns of open sea (ground at height 0) scanning from (x, z).
std::optional<Cell> sea_at(int x0, int z0) {
    for (int z = z0; z < MAP_SIZE - 16; z += 8)
        for (int x = x0; x < MAP_SIZE - 16; x += 8) {
            bool flat = true;
            for (int dz = 0; dz < 16 && flat; dz++)
                for (int dx = 0; dx < 16 && flat; dx++) flat = ground(x + dx, z + dz) == 0;
            if (flat) return Cell{x, 0, z};
        }
    return std::nullopt;
}

// Air under a roof (a bridge's deck, a ledge) over 3 x 3 columns, scanning from (x, z):
// the cell just above the ground under the middle one.
std::optional<Cell> under_a_roof(int x0, int z0) {
    auto roofed = [](int x, int z) {
        int y = ground(x, z);
        while (y > 0 && map_is_solid(x, y, z)) y--;
        int air = 0;
        while (y > 0 && !map_is_solid(x, y, z)) y--, air++;
        return air >= 3 ? std::optional<int>(y + 1) : std::nullopt;
    };
    for (int z = z0; z < MAP_SIZE - 1; z++)
        for (int x = x0; x < MAP_SIZE - 1; x++) {
            bool all = true;
            for (int dz = -1; dz <= 1 && all; dz++)
                for (int dx = -1; dx <= 1 && all; dx++) all = roofed(x + dx, z + dz).has_value();
            if (all) return Cell{x, *roofed(x, z), z};
        }
    return std::nullopt;
}

} // namespace

void WorldPictureTest::run_table() {
    for (int cz = 0; cz < CHUNK_GRID; cz++)
        for (int cx = 0; cx < CHUNK_GRID; cx++) mesh(false, cx, cz);
    int top = 0;
    for (int z = 224; z < 288; z += 2)
        for (int x = 224; x < 288; x += 2) top = std::max(top, ground(x, z));
    auto roof = under_a_roof(300, 150);
    ASSERT_TRUE(roof) << "nothing on the generated map has air under it";
    // The untouched map: above ground, over the edge where the map repeats, a corner,
    // straight down, straight up under a roof, low between the hills.
    std::vector<Pose> poses = {
        {"above_ground", {256.5f, top + 8.0f, 256.5f}, 1.79f, 2.04f},
        {"over_the_edge", {1.5f, ground(1, 300) + 6.0f, 300.5f}, 1.75f, -PI / 2},
        {"corner", {510.5f, ground(510, 510) + 10.0f, 510.5f}, 1.9f, PI / 4},
        {"straight_down", {200.5f, 62.0f, 200.5f}, 3.14f, 0.3f},
        {"straight_up", {roof->x + 0.5f, roof->y + 0.5f, roof->z + 0.5f}, 0.01f, 1.0f},
        {"between_hills", {300.5f, ground(300, 150) + 2.0f, 150.5f}, 1.57f, 4.0f},
    };
    for (const Pose& p : poses) expect_same(p);

    std::vector<Cell> closed = closed_cells();
    ASSERT_GT(closed.size(), 100u) << "the generated map should hold closed caves";

    // Inside a pocket the map has sealed: the camera's air is opened, its walls appear.
    {
        const Cell& c = closed[closed.size() / 2];
        Cell far = c;
        for (const Cell& s : SIDES) {
            Cell n = plus(c, s);
            if (inside(n) && !map_is_solid(n.x, n.y, n.z)) far = plus(n, s);
        }
        expect_same(looking("inside_a_sealed_pocket", centre(c), centre(far) + glm::vec3(0.3f)));
        EXPECT_TRUE(open_at(c));
    }

    // An edit that breaks into a closed pocket opens it: seen through the hole.
    {
        closed = closed_cells();
        auto door = pocket_door(closed);
        ASSERT_TRUE(door) << "no pocket one block from open air";
        auto [wall, outside] = *door;
        Cell behind = plus(wall, Cell{wall.x - outside.x, wall.y - outside.y, wall.z - outside.z});
        map_set(wall.x, wall.y, wall.z, MAP_REMOVE);
        EXPECT_TRUE(open_at(behind));
        glm::vec3 eye = centre(outside) + 0.8f * (centre(outside) - centre(wall));
        expect_same(looking("through_an_opened_pocket", eye, centre(behind)));
    }

    // A dug cave: a shaft from the ground and a gallery off it, seen from its end.
    {
        int x = 300, z = 150, g = ground(x, z);
        ASSERT_GT(g, 8);
        for (int y = g; y > g - 6; y--)
            for (int dz = 0; dz < 3; dz++)
                for (int dx = 0; dx < 3; dx++) map_set(x + dx, y, z + dz, MAP_REMOVE);
        for (int i = 3; i < 10; i++)
            for (int y = g - 5; y < g - 2; y++)
                for (int dz = 0; dz < 3; dz++) map_set(x + i, y, z + dz, MAP_REMOVE);
        glm::vec3 end(x + 9.5f, g - 4.0f, z + 1.5f);
        expect_same(looking("inside_a_dug_cave", end, glm::vec3(x + 1.5f, g - 2.0f, z + 1.5f)));
        // Closing its mouth leaves the cave's air open: its walls stay.
        for (int dz = 0; dz < 3; dz++)
            for (int dx = 0; dx < 3; dx++) map_set(x + dx, g, z + dz, 0x808080);
        expect_same(looking("inside_a_closed_cave", end, glm::vec3(x + 1.5f, g - 4.0f, z + 1.5f)));
    }

    auto sea = sea_at(32, 32);
    ASSERT_TRUE(sea) << "no open sea on the generated map";
    // A room built round the camera over the sea: closed last, still drawn inside.
    {
        const int x0 = sea->x, z0 = sea->z, y0 = 8, n = 7;
        for (int y = y0; y < y0 + n; y++)
            for (int z = z0; z < z0 + n; z++)
                for (int x = x0; x < x0 + n; x++) {
                    bool wall = x == x0 || x == x0 + n - 1 || y == y0 || y == y0 + n - 1 ||
                                z == z0 || z == z0 + n - 1;
                    if (wall) map_set(x, y, z, (uint32_t)(0x202020 + 0x111111 * ((x + y + z) % 5)));
                }
        glm::vec3 mid(x0 + 3.5f, y0 + 3.5f, z0 + 3.5f);
        expect_same(looking("inside_a_built_room", mid, mid + glm::vec3(1, -0.4f, 0.7f)));
        expect_same(looking("outside_the_room", mid + glm::vec3(-12, 6, -9), mid));
    }
    // Under a floating slab, looking up at its underside and straight up.
    {
        const int x0 = sea->x + 2, z0 = sea->z + 9, y = 6;
        for (int z = z0; z < z0 + 6; z++)
            for (int x = x0; x < x0 + 12; x++) map_set(x, y, z, 0x3050A0);
        expect_same(looking("under_a_slab", glm::vec3(x0 - 2.5f, 2.5f, z0 + 3.0f),
                            glm::vec3(x0 + 6.0f, y, z0 + 3.0f)));
        expect_same({"straight_up_under_a_slab", {x0 + 6.5f, 3.5f, z0 + 3.5f}, 0.01f, 0.0f});
    }
    // The game path must have left something out, or the test shows nothing.
    EXPECT_LT(total_game_, greedy_ ? total_plain_ * 3 / 4 : total_plain_ / 2);
    EXPECT_GT(total_hidden_, 0);
    if (!greedy_) {
        EXPECT_GT(total_software_hidden_, 0);
    }
}

TEST_F(WorldPictureTest, GamePathShowsWhatThePlainPathShows) {
    run_table();
}

TEST_F(WorldPictureTest, SameWithAmbientOcclusion) {
    ambient_occlusion_ = true;
    run_table();
}

// Greedy meshes keep their faces toward sealed air; their T-junctions can crack open,
// which the depth picture sees and the software test would not (it is left out).
TEST_F(WorldPictureTest, SameWithGreedyMeshing) {
    greedy_ = true;
    run_table();
}

// A multisampled picture reads back no depth a test can trust: the game's draw falls
// back to the software test, whose faces must cover whole pixels, not their centres.
TEST_F(WorldPictureTest, SameWithMultisampling) {
    draw_into(4);
    run_table();
}
