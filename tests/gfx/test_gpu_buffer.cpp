/*
 * Draws coloured quads offscreen and reads pixels back to check that vertex data is drawn
 * correctly from buffer objects, from display lists and straight from a Tesselator. gpu_init picks
 * the form, so it runs before gpu_buffer_create, and has_colours is set before that call too.
 * Geometry then goes from a Tesselator or plain arrays into the GpuBuffer, which is destroyed
 * before the next form is chosen.
 */
#include "gfx/gpu_buffer.h"
#include "gfx/matrix_gl.h"
#include "gfx/tesselator_gl.h"
#include "gl_fixture.h"
#include "mesh/tesselator.h"

class GpuBufferTest : public GlFixture {};

namespace {

// Two quads side by side in a 2D view 0..2 × 0..1: red left, blue right.
void fill_two_quads(Tesselator* t) {
    // Tesselator colours hold red in the low byte, while pixel() returns it in the high one:
    // 0xFF0000FF here reads back as 0xFF0000.
    tesselator_set_color(t, 0xFF0000FF);
    tesselator_addf_cube_face(t, 5, 0, 0, -1, 1);
    tesselator_set_color(t, 0xFFFF0000);
    tesselator_addf_cube_face(t, 5, 1, 0, -1, 1);
}

void setup_2d() {
    // Two units span the width, so the pixel at W / 4 lies at x = 0.5 and the one at 3 * W / 4 at
    // x = 1.5, the middle of each quad.
    matrix_ortho(matrix_projection, 0, 2, 0, 1, -1, 1);
    matrix_identity(matrix_view);
    matrix_identity(matrix_model);
    matrix_apply_projection();
    matrix_apply_modelview();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

} // namespace

TEST_F(GpuBufferTest, UploadedQuadsDrawInBothForms) {
    for (bool lists : {false, true}) {
        gpu_init(lists);
        if (!lists) {
            ASSERT_TRUE(gl_has_v2) << "llvmpipe offers OpenGL 2";
        }
        Tesselator t;
        tesselator_create(&t, TESSELATOR_FLOAT, false);
        fill_two_quads(&t);
        GpuBuffer buf{};
        buf.has_colours = 1;
        gpu_buffer_create(&buf);
        EXPECT_EQ(buf.uses_buffer, !lists);
        tesselator_glx(&t, &buf);
        tesselator_free(&t); // the buffer must not depend on client memory any more
        EXPECT_EQ(buf.vertex_count, 8u);
        setup_2d();
        gpu_buffer_draw(&buf, GPU_FLOAT_QUADS);
        EXPECT_EQ(pixel(W / 4, H / 2), 0xFF0000u) << form_name(lists);
        EXPECT_EQ(pixel(3 * W / 4, H / 2), 0x0000FFu) << form_name(lists);

        // Re-upload empty: draws nothing.
        Tesselator empty;
        tesselator_create(&empty, TESSELATOR_FLOAT, false);
        tesselator_glx(&empty, &buf);
        tesselator_free(&empty);
        EXPECT_EQ(buf.vertex_count, 0u);
        // Clears the first picture; its red would otherwise still be there and fail the check
        // below.
        setup_2d();
        gpu_buffer_draw(&buf, GPU_FLOAT_QUADS);
        EXPECT_EQ(pixel(W / 4, H / 2), 0u) << form_name(lists);
        gpu_buffer_destroy(&buf);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}

TEST_F(GpuBufferTest, StorageGrowsButNeverShrinks) {
    gpu_init(false);
    GpuBuffer buf{};
    buf.has_colours = 1;
    gpu_buffer_create(&buf);
    ASSERT_TRUE(buf.uses_buffer);
    std::vector<int16_t> pos(300 * 3, 0);
    std::vector<uint8_t> col(300 * 4, 255);
    GLint size = 0;
    auto stored = [&] {
        glBindBuffer(GL_ARRAY_BUFFER, buf.buffer_id);
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return size;
    };
    gpu_buffer_upload(&buf, 200, GPU_SHORT_QUADS, col.data(), pos.data(), nullptr);
    // A vertex takes three 2-byte coordinates and four colour bytes, 10 in all, so 200 vertices
    // fill 2000 bytes.
    EXPECT_EQ(stored(), 200 * 10);
    gpu_buffer_upload(&buf, 100, GPU_SHORT_QUADS, col.data(), pos.data(), nullptr);
    EXPECT_EQ(stored(), 200 * 10); // reused
    EXPECT_EQ(buf.capacity, 200u);
    EXPECT_EQ(buf.vertex_count, 100u);
    gpu_buffer_upload(&buf, 300, GPU_SHORT_QUADS, col.data(), pos.data(), nullptr);
    EXPECT_EQ(stored(), 300 * 10);
    gpu_buffer_destroy(&buf);
}

TEST_F(GpuBufferTest, ImmediateTesselatorDraw) {
    Tesselator t;
    tesselator_create(&t, TESSELATOR_SHORT, true);
    tesselator_set_color(&t, 0xFF00FF00);
    // Two units wide, so this one face covers both sample points.
    tesselator_addi_box_face(&t, 5, 0, 0, -1, 2, 1, 1);
    setup_2d();
    tesselator_draw(&t);
    EXPECT_EQ(pixel(W / 4, H / 2), 0x00FF00u);
    EXPECT_EQ(pixel(3 * W / 4, H / 2), 0x00FF00u);
    tesselator_free(&t);
}
