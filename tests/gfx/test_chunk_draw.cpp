/*
 * Builds chunk meshes from voxel maps or by hand, draws them into the hidden window, and compares
 * pixels, chunk counts and quad counts with values worked out separately from the map or from
 * plain geometry. In most tests a mesh goes from the job through the result channel into
 * chunk_update_all, and the draw call then finds it in the global chunk grid; one test uploads
 * into a set of its own instead. gpu_init picks the buffer form, so it has to run before anything
 * is meshed or uploaded. The matrices are globals too, and each test sets the ones it needs before
 * it draws.
 */
#include "gfx/chunk_gl.h"
#include "gfx/gpu_buffer.h"
#include "gfx/matrix_gl.h"
#include "gl_fixture.h"
#include "matrix/matrix.h"
#include "mesh/chunk.h"
#include "world/mapgen.h"
#include "world/vxl.h"

#include <cmath>
#include <cstdlib>
#include <lodepng.h>
#include <memory>
#include <tuple>
#include <vector>

namespace {

// Generated once for the whole suite, before any context exists, and only read by the tests, so
// their order doesn't matter.
VxlMap g_map;

struct Probe {
    int x, z; // column
};

class ChunkDrawTest : public GlFixture {
  protected:
    static void SetUpTestSuite() { mapgen_build(&g_map, 11); }
    static void TearDownTestSuite() { vxl_free(&g_map); }
    // The meshes go first, while the context that holds them is still current; the base class then
    // destroys it.
    void TearDown() override {
        chunk_destroy_meshes();
        GlFixture::TearDown();
    }

    // Meshes every chunk on this thread into the result channel, then applies them.
    void mesh_map(bool greedy) {
        chunk_init_grid();
        // One input serves all chunks in turn, which works because each job finishes on this
        // thread before the next fill.
        auto in = std::make_unique<ChunkInput>();
        for (int cz = 0; cz < CHUNK_GRID; cz++)
            for (int cx = 0; cx < CHUNK_GRID; cx++) {
                chunk_input_from_map(&g_map, nullptr, cx, cz, in.get());
                ChunkResult r;
                chunk_mesh_job(*in, false, greedy, &r);
                // The job is not told which grid cell it works for, so the result is tied to its
                // chunk here, before it is sent. The grid is indexed row first: [cz][cx].
                r.chunk = &chunks[cz][cx];
                chunk_result_channel().send(r);
            }
        chunk_update_all();
    }

    // Straight down on the 64 × 64 columns around (cx, cz): two pixels per column,
    // screen right = +x, screen up = −z.
    int draw_from_above(float cx, float cz) {
        // 64 blocks across 128 pixels give the two pixels per column. From the eye at height 120,
        // the planes at 1 and 200 take in heights 119 down to -80, so the 64 block high map is
        // never clipped.
        matrix_ortho(matrix_projection, -32, 32, -32, 32, 1, 200);
        // The view runs along the y axis, so y can't serve as the up vector; -z takes its place
        // and fixes the screen's orientation.
        float eye[3] = {cx, 120, cz}, centre[3] = {cx, 0, cz}, up[3] = {0, 0, -1};
        matrix_look_at(matrix_view, eye, centre, up);
        matrix_identity(matrix_model);
        matrix_apply_projection();
        glm::mat4 clip = matrix_projection * matrix_view * matrix_model;
        Frustum f;
        frustum_extract(&f, clip);
        glEnable(GL_DEPTH_TEST);
        glClearColor(1, 0, 1, 1); // magenta: nothing drawn
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return chunk_draw_visible(ChunkView{cx, 120, cz, 128, &f, true});
    }

    // The expected colour of a column's top seen from above (0xRRGGBB).
    static uint32_t top_colour(int x, int y, bool sunlight) {
        // The remainder keeps the sign of x in C++, hence the second step: -28 becomes 484, the
        // column on the opposite edge that the repeated tile shows.
        x = (x % 512 + 512) % 512;
        y = (y % 512 + 512) % 512;
        int z = 0;
        while (z < 63 && !vxl_is_solid(&g_map, x, y, z)) z++;
        uint32_t c = vxl_get_color(&g_map, x, y, z);
        if (!sunlight) return c & 0xFFFFFF;
        // Walks up to nine cells diagonally, one up and one towards -y each time, and a solid cell
        // takes off less the farther it is: 18 for k = 1 down to 2 for k = 9. With only the first
        // solid, s is 109 and a channel of 200 becomes 171; with all nine solid, s is 37. Limiting
        // k to z keeps the walk from leaving the top of the map.
        int s = 127;
        for (int k = 1; k <= std::min(9, z); k++)
            if (vxl_is_solid(&g_map, x, y - k, z - k)) s -= 20 - 2 * k;
        float light = s / 127.0f;
        int r = (int)(light * (int)(c >> 16 & 0xFF)), g = (int)(light * (int)(c >> 8 & 0xFF)),
            b = (int)(light * (int)(c & 0xFF));
        return (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
    }

    // Allows each channel to be off by one, since the drawn colour and the expected one may round
    // differently.
    static bool close(uint32_t a, uint32_t b) {
        for (int s = 0; s < 24; s += 8)
            if (std::abs((int)(a >> s & 0xFF) - (int)(b >> s & 0xFF)) > 1) return false;
        return true;
    }

    // Compares a 12 × 12 grid of columns with the frame draw_from_above has just drawn; cx and cz
    // must be the ones given to that call.
    void expect_columns(float cx, float cz, bool sunlight, const char* what) {
        int mismatches = 0, probes = 0;
        for (int dz = -28; dz < 28; dz += 5)
            for (int dx = -28; dx < 28; dx += 5) {
                int x = (int)cx + dx, z = (int)cz + dz;
                // Column x fills pixels 2 * (x - cx + 32) and the next one. Rows run against z, so
                // py is the upper of the column's two rows: dz = 27 gives row 9, dz = -28 gives
                // row 119.
                int px = 2 * (x - (int)cx + 32), py = 2 * ((int)cz + 32 - z) - 1;
                uint32_t got = pixel(px, py), want = top_colour(x, z, sunlight);
                probes++;
                if (!close(got, want)) {
                    mismatches++;
                    ADD_FAILURE() << what << ": column " << x << "," << z << " shows " << std::hex
                                  << got << ", expected " << want;
                }
                // Gives up after the sixth wrong column, so a broken frame doesn't flood the log;
                // the probe count below is then skipped as well.
                if (mismatches > 5) return;
            }
        EXPECT_EQ(probes, 144);
    }

    // How many probed columns sunlight darkens (so the probes can tell the meshers apart).
    static int shaded_probes(int cx, int cz) {
        int n = 0;
        // Has to step through the same offsets as expect_columns, or the count would describe
        // other columns than those compared.
        for (int dz = -28; dz < 28; dz += 5)
            for (int dx = -28; dx < 28; dx += 5)
                n += top_colour(cx + dx, cz + dz, true) != top_colour(cx + dx, cz + dz, false);
        return n;
    }
};

} // namespace

// Runs both meshers in both buffer forms. The simple mesher is expected to show sunlight shading
// and the greedy one the plain map colours, hence the !greedy passed as the sunlight flag.
TEST_F(ChunkDrawTest, GeneratedMapSeenFromAboveShowsItsTopColours) {
    // Of the 144 probes more than 40 must change with sunlight; on an evenly lit spot the two
    // expectations would be the same and the comparison would prove little.
    ASSERT_GT(shaded_probes(416, 288), 40);
    for (bool lists : {false, true}) {
        gpu_init(lists);
        for (bool greedy : {true, false}) {
            mesh_map(greedy);
            const char* what = greedy ? (lists ? "greedy, lists" : "greedy, buffers")
                                      : (lists ? "simple, lists" : "simple, buffers");
            // Hills by the shore: many tops in the shade of the cells before them.
            EXPECT_GT(draw_from_above(416, 288), 0);
            expect_columns(416, 288, !greedy, what);
            // Over the map's corner the repeated tiles show the opposite edges.
            draw_from_above(0, 0);
            expect_columns(0, 0, !greedy, what);
            // Deleted inside the loop so that the next mesher starts without meshes, and before
            // gpu_init switches the buffer form they were made with.
            chunk_destroy_meshes();
        }
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(ChunkDrawTest, NewestResultOfABatchWinsAndFillsTheOverview) {
    gpu_init(false);
    chunk_init_grid();
    // Queues a handmade result for the chunk at x 1, z 2, with the given number of faces and one
    // colour for all its overview pixels. Quad count, height and colour differ between the two
    // calls, so each check below can tell which result was applied.
    auto send = [](int quads, int max_height, uint32_t pixel) {
        ChunkResult r;
        r.chunk = &chunks[2][1];
        r.max_height = max_height;
        tesselator_create(&r.tess, TESSELATOR_SHORT, false);
        for (int q = 0; q < quads; q++)
            tesselator_addi_box_face(&r.tess, 3, 16 + q, 10, 32, 1, 1, 1);
        for (uint32_t& p : r.pixels) p = pixel;
        chunk_result_channel().send(r);
    };
    GLuint texture;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    std::vector<uint32_t> black(512 * 512, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 512, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, black.data());
    chunk_set_overview_texture(texture);
    send(1, 5, 0xFF0000FF);
    send(3, 9, 0xFF00FF00);
    chunk_update_all();
    // The texture holds the newest pixels at the chunk's place too.
    std::vector<uint32_t> texels(512 * 512, 0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // This chunk covers x 16..31 and z 32..47. The first two texels are its opposite corners; the
    // third lies one row past it and must keep the black it started with.
    EXPECT_EQ(texels[32 * 512 + 16], 0xFF00FF00u);
    EXPECT_EQ(texels[47 * 512 + 31], 0xFF00FF00u);
    EXPECT_EQ(texels[48 * 512 + 16], 0u);
    // Detached before the texture is deleted, so the overview no longer refers to a name that is
    // gone.
    chunk_set_overview_texture(0);
    glDeleteTextures(1, &texture);
    EXPECT_EQ(chunk_result_channel().size(), 0u);
    const Chunk& c = chunks[2][1];
    EXPECT_TRUE(chunk_gpu(1, 2).created);
    // Three quads of four vertices; the older result would have left 4.
    EXPECT_EQ(chunk_gpu(1, 2).mesh.vertex_count, 12u);
    EXPECT_EQ(c.max_height, 9);
    EXPECT_EQ(chunk_overview()[32 * 512 + 16], 0xFF00FF00u);
    EXPECT_EQ(chunk_overview()[47 * 512 + 31], 0xFF00FF00u);
    EXPECT_EQ(chunk_overview()[48 * 512 + 16], 0u);
    // A texture attached later gets everything drawn so far at once.
    GLuint late;
    glGenTextures(1, &late);
    glBindTexture(GL_TEXTURE_2D, late);
    // Starts white so that the black expected outside the chunk can only come from an upload of
    // the whole overview, not just of the chunk's own square.
    std::vector<uint32_t> white(512 * 512, 0xFFFFFFFF);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 512, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    chunk_set_overview_texture(late);
    glBindTexture(GL_TEXTURE_2D, late);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(texels[32 * 512 + 16], 0xFF00FF00u);
    EXPECT_EQ(texels[48 * 512 + 16], chunk_overview()[48 * 512 + 16]);
    chunk_set_overview_texture(0);
    glDeleteTextures(1, &late);
}

TEST_F(ChunkDrawTest, OverviewHasGridLinesEvery64Blocks) {
    gpu_init(false);
    mesh_map(false);
    const uint32_t* o = chunk_overview();
    // The step of 37 samples 14 places along one vertical line at x = 2 × 64 and one horizontal
    // line at z = 3 × 64.
    for (int i = 0; i < 512; i += 37) {
        EXPECT_EQ(o[i * 512 + 128], 0xFFFFFFFFu) << i;
        EXPECT_EQ(o[192 * 512 + i], 0xFFFFFFFFu) << i;
    }
    uint32_t want = top_colour(100, 70, false);
    // The overview keeps red in the lowest byte, so red and blue swap places: 0x102030 becomes
    // 0x302010, then gets full alpha. Column (100, 70) is on no grid line, so its own colour
    // shows.
    uint32_t game = (want >> 16 & 0xFF) | (want & 0xFF00) | (want & 0xFF) << 16;
    EXPECT_EQ(o[70 * 512 + 100], game | 0xFF000000u);
}

// Every chunk position within the render distance (+ 22.624, a chunk's half diagonal) of
// the camera is drawn once, tiles beyond the map edges included, when the frustum
// accepts everything.
TEST_F(ChunkDrawTest, DrawsEveryChunkWithinTheRenderDistance) {
    gpu_init(false);
    chunk_init_grid();
    for (const auto& row : chunks)
        for (const Chunk& c : row) {
            ChunkGpu& gpu = chunk_gpu(c.x, c.z);
            // The buffers are created without any vertices, as the draw call's return value counts
            // chunks, not geometry.
            gpu.mesh = GpuBuffer{};
            gpu.mesh.has_colours = 1;
            gpu_buffer_create(&gpu.mesh);
            gpu.created = true;
        }
    Frustum all;
    // A zero normal with distance 1 gives 1 for any point, so no chunk falls outside a plane.
    for (auto& p : all.planes) p[0] = p[1] = p[2] = 0, p[3] = 1;
    matrix_identity(matrix_view);
    matrix_identity(matrix_model);
    struct Case {
        float x, z, distance;
    } cases[] = {{256, 256, 128}, {5, 5, 128}, {510, 200, 128}, {100, 100, 40}};
    for (const Case& c : cases) {
        int want = 0;
        float limit = (c.distance + 22.624f) * (c.distance + 22.624f);
        // The range is wide enough for each case: chunk centres run from -632 to 1144, while the
        // farthest reach is about 151 blocks from a camera between 5 and 510. The count is by
        // brute force, so it doesn't lean on the loop bounds of the code under test.
        for (int j = -40; j < 72; j++)
            for (int i = -40; i < 72; i++) {
                float dx = c.x - 16 * (i + 0.5f), dz = c.z - 16 * (j + 0.5f);
                want += dx * dx + dz * dz <= limit;
            }
        EXPECT_EQ(chunk_draw_visible(ChunkView{c.x, 60, c.z, c.distance, &all, true}), want)
            << c.x << "," << c.z;
    }
    // Nothing behind a frustum that rejects everything, nothing without meshes.
    Frustum none = all;
    // One plane that yields -1 everywhere is enough to reject each chunk.
    none.planes[0][3] = -1;
    EXPECT_EQ(chunk_draw_visible(ChunkView{256, 60, 256, 128, &none, true}), 0);
    chunk_destroy_meshes();
    EXPECT_EQ(chunk_draw_visible(ChunkView{256, 60, 256, 128, &all, true}), 0);
    // Zero means that each matrix pushed during the draws was popped again.
    EXPECT_EQ(matrix_stack_depth(), 0);
}

// A perspective view over the generated map, looking down: every pixel of the lower half
// shows ground or sea within the render distance, so no visible chunk was culled; the
// frame is kept as build/tests/chunk_view.png for a look.
TEST_F(ChunkDrawTest, PerspectiveViewHasNoHolesBelowTheHorizon) {
    for (bool lists : {false, true}) {
        gpu_init(lists);
        chunk_init_grid();
        auto in = std::make_unique<ChunkInput>();
        for (int cz = 0; cz < CHUNK_GRID; cz++)
            for (int cx = 0; cx < CHUNK_GRID; cx++) {
                chunk_input_from_map(&g_map, nullptr, cx, cz, in.get());
                ChunkResult r;
                // Meshes like mesh_map, but with the job's second argument set to true, which is
                // why the loop is repeated here.
                chunk_mesh_job(*in, true, false, &r);
                r.chunk = &chunks[cz][cx];
                chunk_result_channel().send(r);
            }
        chunk_update_all();
        // Near the map's corner, so the repeated tiles are in view too.
        for (auto [x, z, yaw] : {std::tuple{256.0f, 256.0f, 0.3f}, {20.0f, 490.0f, 2.2f}}) {
            // The far plane at 192 lies beyond the 128 block render distance plus a chunk's
            // extent, so missing ground can't be blamed on clipping.
            matrix_perspective(matrix_projection, (float)M_PI / 2, (float)W / H, 0.1f, 128 + 64);
            float eye[3] = {x, 60, z};
            // Looks down 0.6 for each block ahead: from height 60 the middle of the frame meets
            // height 0 after 100 blocks, inside the render distance. Rows below the middle look
            // down more steeply.
            float centre[3] = {x + std::cos(yaw), 60 - 0.6f, z + std::sin(yaw)};
            float up[3] = {0, 1, 0};
            matrix_look_at(matrix_view, eye, centre, up);
            matrix_identity(matrix_model);
            matrix_apply_projection();
            Frustum f;
            frustum_extract(&f, matrix_projection * matrix_view * matrix_model);
            glEnable(GL_DEPTH_TEST);
            glClearColor(1, 0, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            int drawn = chunk_draw_visible(ChunkView{x, 60, z, 128, &f, true});
            EXPECT_GT(drawn, 10);
            EXPECT_LT(drawn, 200); // the frustum keeps what lies ahead
            int holes = 0;
            // GL counts rows from the bottom, so rows 0 to 63 are the lower half. A pixel still in
            // the clear colour is a hole.
            for (int py = 0; py < H / 2; py++)
                for (int px = 0; px < W; px++) holes += pixel(px, py) == 0xFF00FFu;
            EXPECT_EQ(holes, 0) << form_name(lists) << " at " << x << "," << z;
            if (!lists && x == 256.0f) {
                std::vector<uint8_t> rgba(W * H * 4), flipped(W * H * 4);
                glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
                // GL returns the bottom row first and PNG wants the top one first, so row 0 is
                // taken from row 127.
                for (int row = 0; row < H; row++)
                    std::copy_n(&rgba[(size_t)(H - 1 - row) * W * 4], W * 4,
                                &flipped[(size_t)row * W * 4]);
                lodepng_encode32_file("chunk_view.png", flipped.data(), W, H);
            }
        }
        chunk_destroy_meshes();
    }
}

// Two blocks in chunk (2, 3) over the bottom layer: A at x 40..41, B at x 45..46, both at
// height 33..34 and z 50..51. Only faces whose plane the camera is in front of go out
// (display lists go by whole face runs); the floor's tops count 256 from anywhere above.
TEST_F(ChunkDrawTest, SubmitsOnlyFacesThatCanPointAtTheCamera) {
    VxlMap map{};
    ASSERT_EQ(vxl_create(&map, 512, 512, 64, nullptr, 0), 1);
    // Depth counts down from the top, so z = 30 becomes height 63 - 30 = 33.
    vxl_set_block(&map, 40, 50, 30, 0x808080);
    vxl_set_block(&map, 45, 50, 30, 0x808080);
    Frustum all;
    for (auto& p : all.planes) p[0] = p[1] = p[2] = 0, p[3] = 1;
    struct Case {
        const char* what;
        float x, y, z;
        long buffers, lists;
    } cases[] = {
        {"between them, level", 43, 33.5f, 50.5f, 258, 262},
        {"above, between them", 43, 60, 50.5f, 260, 262},
        {"on the -x side, level", 30, 33.5f, 50.5f, 258, 260},
        {"high on the +x +z side", 50, 40, 60, 262, 262},
        {"below, between them, -z side", 43, 20, 45, 262, 266},
        {"between them over the repeated map", 43 + 512, 33.5f, 50.5f, 258, 262},
    };
    for (bool lists : {false, true}) {
        gpu_init(lists);
        ChunkMeshes set{};
        auto in = std::make_unique<ChunkInput>();
        chunk_input_from_map(&map, nullptr, 2, 3, in.get());
        ChunkResult r;
        chunk_mesh_job(*in, false, false, &r);
        chunk_meshes_upload(set, 2, 3, r);
        // This result bypasses the channel, so the test still owns it after the upload and frees
        // it here.
        chunk_result_free(&r);
        matrix_identity(matrix_view);
        matrix_identity(matrix_model);
        for (const Case& c : cases) {
            ChunkView view{c.x, c.y, c.z, 128, &all, false};
            ChunkDrawStats facing = chunk_draw(set, view, CHUNK_DRAW_FACING);
            ChunkDrawStats plain = chunk_draw(set, view, CHUNK_DRAW_PLAIN);
            EXPECT_EQ(facing.chunks, 1) << c.what;
            EXPECT_EQ(facing.quads, lists ? c.lists : c.buffers)
                << c.what << " " << form_name(lists);
            // The plain mode submits everything from any camera: 256 floor tops and six faces for
            // each of the two blocks.
            EXPECT_EQ(plain.quads, 256 + 12) << c.what;
        }
        chunk_meshes_destroy(set);
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    vxl_free(&map);
}
