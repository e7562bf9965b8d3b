/*
 * Draws falling block groups offscreen and checks their pixels, their GL buffers and the release
 * of those buffers, then checks the damage overlay from its vertex arrays alone. Groups go into
 * the shared map_debris() list, and map_debris_draw uploads and draws them from there. The list
 * and the map outlive a test, so the fixture resets them around each one.
 */
#include "../gfx/gl_fixture.h"
#include "gfx/map_draw.h"
#include "gfx/matrix_gl.h"
#include "world/debris.h"
#include "world/map.h"
#include "world/seams.h"

#include <cstdlib>
#include <memory>

namespace {

class MapDrawTest : public GlFixture {
  protected:
    void SetUp() override {
        GlFixture::SetUp();
        map_init();
        map_draw_init();
        map_debris().clear();
    }
    void TearDown() override {
        // Drawn groups hold GL buffers, so they go before the base class takes down the context.
        map_debris().clear();
        world_seams_reset();
        GlFixture::TearDown();
    }
};

// A 3 x 3 x 3 red group, seen along -z with an orthographic camera centred on it.
FallingBlocks red_cube(glm::vec3 at) {
    auto table = std::make_shared<HashTable<uint32_t, uint32_t>>(256);
    for (int y = 10; y < 13; y++)
        for (int z = 10; z < 13; z++)
            for (int x = 10; x < 13; x++) table->put(map_key(x, y, z), 0x0000FF);
    FallingBlocks g = debris_make(table);
    g.position = at;
    return g;
}

void camera() {
    matrix_ortho(matrix_projection, -4, 4, -4, 4, -20, 20);
    matrix_identity(matrix_view);
    matrix_apply_projection();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
}

// Compares the three colour bytes, each within 3, to allow for rounding in the blend: for 0x7A,
// 0x77 to 0x7D pass.
bool near(uint32_t got, uint32_t want) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int(got >> s & 0xFF) - int(want >> s & 0xFF)) > 3) return false;
    return true;
}

} // namespace

TEST_F(MapDrawTest, FallingGroupShowsOnlyItsNearestFacesInBothForms) {
    for (bool lists : {false, true}) {
        gpu_init(lists);
        map_debris().clear();
        map_debris().add(red_cube(glm::vec3(0, 0, 0)));
        camera();
        map_debris_draw();
        // The +z face (x 0.6) at alpha 0xCC over black: 153 * 0.8 = 122. Faces behind it
        // would brighten the pixel if they were drawn too.
        EXPECT_TRUE(near(pixel(W / 2, H / 2), 0x7A0000))
            << std::hex << pixel(W / 2, H / 2) << " " << form_name(lists);
        EXPECT_EQ(pixel(4, 4), 0u) << "outside the group";
        map_debris().foreach ([](FallingBlocks& g) {
            EXPECT_TRUE(g.uploaded);
            EXPECT_NE(g.gpu, nullptr);
            // Returning false leaves the group in the list; it is moved and drawn again below.
            return false;
        });

        // Drawn again from its buffer, moved to the right by its position.
        map_debris().foreach ([](FallingBlocks& g) {
            g.position.x = 2.5f;
            return false;
        });
        camera();
        map_debris_draw();
        // Eight units span the frame, so with 128 pixels 20 pixels left is x = -1.25: inside the
        // cube at its old place (-1.5..1.5), outside it now (1..4).
        EXPECT_EQ(pixel(W / 2 - 20, H / 2), 0u) << form_name(lists);
        EXPECT_TRUE(near(pixel(W / 2 + 40, H / 2), 0x7A0000)) << form_name(lists);
    }
}

TEST_F(MapDrawTest, ShatteredGroupReleasesItsBuffer) {
    gpu_init(false);
    FallingBlocks g = red_cube(glm::vec3(100.5f, 1.2f, 100.5f));
    g.velocity.y = -0.01f;
    map_debris().add(g);
    camera();
    // Drawn once first, so that the group has a buffer to release when it shatters.
    map_debris_draw();
    map_debris_update(1.0f / 32.0f); // hits the bottom layer slowly: shatters
    EXPECT_EQ(map_debris().size(), 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MapDrawTest, DamageOverlayAddsSixFacesPerDamagedCell) {
    map_set(3, 20, 4, 0xFF);
    // Cells left from elsewhere would each add their own faces to the count.
    map_damage().clear();
    map_damage().put(map_key(3, 20, 4), BlockDamage{100, 5.0f, -1e30f});
    Tesselator t;
    tesselator_create(&t, TESSELATOR_SHORT, false);
    map_damage_fill(&t, 6.0f);
    EXPECT_EQ(t.quad_count, 6);
    // 100 x 1.9125 = 191.25, cut to 191. Colours take four bytes per vertex, so index 3 is the
    // first vertex's alpha.
    EXPECT_EQ(t.colours[3], 191) << "alpha = damage x 1.9125";
    EXPECT_EQ(t.colours[0], 0);
    tesselator_free(&t);
    // TearDown does not clear the damage table, so the test does it itself.
    map_damage().clear();
}
