"""Joining the local server from the command line as a player does: the map download and
the overview over it with the team menu, the cache, the protocol fallback, saving the map,
a block another player builds, choosing a team and a gun, the HUD in play, chat from
another player, flying as a spectator, and the server going away."""

import math
import os
import re
import subprocess
import unittest

from harness import ClientTestCase, wait_until
from hud import hud_layout, hud_screenshot, ink, wait_hud_text
from world import (ABOVE_CHAT, FOG, LEVEL, OVERVIEW, SPECTATOR_SPAWN, TOOL, View, cache_name,
                   fogged, pixel_ray, probe, settled_screenshot, spawned, write_server_map)

SEED = 7
RED, WHITE, YELLOW = 0xFF0000, 0xFFFFFF, 0xFFFF00
TEAM_MENU = ("Press 1 to join Blue", "Press 2 to join Green", "Press 3 to spectate")
# Window pixels the overview's texts, images and team menu figures leave free.
OVERVIEW_COLUMNS = (10, 25, 740, 765, 790)
OVERVIEW_ROWS = (200, 260, 320, 380, 440, 500)


class JoinTest(ClientTestCase):
    xres, yres = 800, 600
    extra_config = {"debug": {"log_ui": 1}}

    def server_map(self):
        path = os.path.join(self.workdir, "server-map.vxl")
        return path, write_server_map(SEED, path)

    def join(self, server_args=(), sections=None):
        """Connected, the map drawn and the team menu open over the overview."""
        server = self.start_server(["--seed", str(SEED)] + list(server_args))
        client = self.start_client(args=("-" + server.address(),), sections=sections)
        client.wait_for_line(r"Connection to kel://127\.0\.0\.1:\d+ successful", 30)
        client.wait_for_line(r"Map drawn: every chunk on screen", 60)
        wait_hud_text(client, TEAM_MENU[0])
        return server, client

    def choose(self, client, *keys):
        """Keys of the menus, each once the menu it answers shows."""
        for key in keys:
            count = client.log_line_count()
            client.key(key)
            client.wait_for_line(r"hud frame", 15, after=count)

    def probes(self, vxl, view, rows, columns):
        """Pixels and what the map shows through each."""
        out = []
        for py in rows:
            for px in columns:
                hit = probe(vxl, view.eye, pixel_ray(view, px, py, self.xres, self.yres))
                if hit:
                    out.append(((px, py), hit))
        return out

    def overview_probes(self, vxl):
        return self.probes(vxl, OVERVIEW, OVERVIEW_ROWS, OVERVIEW_COLUMNS)

    def assert_shows_the_map(self, image, probes, eye=OVERVIEW.eye, reach=80):
        """Most pixels whose cell is within reach show its colour through the fog (the
        smooth fog leaves little of anything farther)."""
        near = [(p, hit) for p, hit in probes
                if math.dist(eye, tuple(c + 0.5 for c in hit[0])) < reach]
        self.assertGreaterEqual(len(near), 12, "enough of the map within reach")
        good = [p for (p, (_, colour, _)) in near if fogged(image.pixel(*p)[:3], colour)]
        self.assertGreaterEqual(len(good), int(0.8 * len(near)),
                                "pixels showing their cell's colour: %s of %s" % (good, near))

    def save_map(self, client):
        return client.save_map()

    def compare(self, a, b):
        return subprocess.run([TOOL, "compare", a, b], stdout=subprocess.PIPE, timeout=60)

    def assert_text_on_screen(self, image, layout, text, colour, least=20):
        self.assertIn(text, layout, "the HUD draws %r" % text)
        box, drawn = layout[text][0]
        self.assertEqual(drawn, colour, text)
        self.assertGreater(ink(image, box, colour), least, "%r's glyphs on screen" % text)

    # --- the map and the overview ----------------------------------------------------------

    def test_after_the_map_the_overview_shows_the_terrain_and_the_team_menu(self):
        self.check_overview(smooth_fog=0)

    def test_with_smooth_fog_the_overview_shows_the_terrain_too(self):
        self.check_overview(smooth_fog=1)

    def check_overview(self, smooth_fog):
        vxl, crc = self.server_map()
        server, client = self.join(sections={"client": {"smooth_fog": smooth_fog}})
        m = re.search(r"Map gen%d: (\d+) bytes, (\d+) compressed, crc32 0x([0-9A-F]{8})" % SEED,
                      server.log_text())
        self.assertIsNotNone(m)
        self.assertEqual(int(m.group(3), 16), crc, "the server serves the map it writes")
        self.assertIn("map data was %s bytes" % m.group(2), client.log_text())
        settled_screenshot(client)
        image, layout = hud_screenshot(client)
        for text in TEAM_MENU:
            self.assert_text_on_screen(image, layout, text, RED)
        self.assert_text_on_screen(image, layout, "CONTROLS", YELLOW)
        # Straight down on the map's middle, the sides show the terrain.
        probes = self.overview_probes(vxl)
        self.assertEqual(len(probes), len(OVERVIEW_ROWS) * len(OVERVIEW_COLUMNS))
        self.assert_shows_the_map(image, probes)
        # More than a couple of colours: the map, not a flat fill.
        self.assertGreater(len({image.pixel(*p)[:3] for p, _ in probes}), 8)
        self.assertNotRegex(server.log_text(), r"joins as", "nothing chosen, nobody joined")

    def test_a_cached_map_is_loaded_from_disk_and_not_downloaded(self):
        vxl, crc = self.server_map()
        os.makedirs(os.path.join(self.workdir, "cache"), exist_ok=True)
        with open(vxl, "rb") as src, open(os.path.join(self.workdir, cache_name(crc)), "wb") as dst:
            dst.write(src.read())
        server, client = self.join()
        server.wait_for_line(r"has the map cached", 15)
        self.assertIn("map data was 0 bytes", client.log_text())
        image = settled_screenshot(client)
        self.assert_shows_the_map(image, self.overview_probes(vxl))

    def test_a_second_visit_loads_the_map_the_first_one_cached(self):
        vxl, crc = self.server_map()
        with open(vxl, "rb") as f:
            served = f.read()
        cached = os.path.join(self.workdir, cache_name(crc))
        server, client = self.join()
        self.assertRegex(client.log_text(), r"map data was [1-9]\d* bytes")
        wait_until(lambda: os.path.exists(cached), 15, what=cached)
        with open(cached, "rb") as f:
            self.assertEqual(f.read(), served, "the cache holds the server's map")
        first = settled_screenshot(client)
        client.close_window()
        self.assertEqual(client.wait_exit(15), 0)

        count = client.log_line_count()
        client = self.start_client(args=("-" + server.address(),))
        client.wait_for_line(r"Map drawn: every chunk on screen", 60, after=count)
        server.wait_for_line(r"has the map cached", 15)
        self.assertIn("map data was 0 bytes", "\n".join(client.log_text().splitlines()[count:]))
        second = settled_screenshot(client)
        probes = self.overview_probes(vxl)
        for p, _ in probes:
            self.assertEqual(second.pixel(*p), first.pixel(*p), "pixel %s" % (p,))
        self.assert_shows_the_map(second, probes)

    def test_a_cache_file_that_no_longer_matches_its_name_is_replaced(self):
        vxl, crc = self.server_map()
        with open(vxl, "rb") as f:
            served = f.read()
        cached = os.path.join(self.workdir, cache_name(crc))
        os.makedirs(os.path.dirname(cached), exist_ok=True)
        stale = bytearray(served)
        stale[len(stale) // 2] ^= 0xFF  # one byte changed: a damaged or edited copy
        with open(cached, "wb") as f:
            f.write(stale)
        server, client = self.join()
        client.wait_for_line(r"map cache file has crc32 0x[0-9A-F]{8}, not the announced one")
        self.assertRegex(client.log_text(), r"map data was [1-9]\d* bytes")
        self.assertNotRegex(server.log_text(), r"has the map cached")

        def replaced():
            with open(cached, "rb") as f:
                return f.read() == served

        wait_until(replaced, 15, what="the cache file replaced by the download")
        self.assertEqual(os.listdir(os.path.dirname(cached)), [os.path.basename(cached)])

    def test_a_protocol_4_server_is_joined_after_the_fallback(self):
        server, client = self.join(["--protocol", "4"])
        log = server.log_text()
        self.assertRegex(log, r"speaks protocol 3, not 4: disconnected")
        self.assertRegex(log, r"connected \(slot \d+\)")
        self.assertRegex(client.log_text(), r"map data was [1-9]\d* bytes")

    def test_the_saved_map_equals_the_servers(self):
        vxl, _ = self.server_map()
        _, client = self.join()
        saved = self.save_map(client)
        result = self.compare(vxl, saved)
        self.assertEqual(result.returncode, 0, result.stdout.decode())
        self.assertIn("solid differences 0, colour differences 0", result.stdout.decode())

    def test_a_block_built_by_another_player_appears_in_the_world(self):
        vxl, _ = self.server_map()
        # Ground at the overview's right side; the block goes into the free cell the ray
        # passes just before it, so the same pixel then shows the block's top.
        px, py = 765, 380
        hit = probe(vxl, OVERVIEW.eye, pixel_ray(OVERVIEW, px, py, self.xres, self.yres))
        self.assertIsNotNone(hit)
        _, ground, (x, y, z) = hit
        # The builder spawns there: the server builds only within reach of where it has
        # a player.
        server, client = self.join(server_args=("--spawn", "%d,%d" % (x, z)))
        before = settled_screenshot(client)
        red = (230, 20, 20)
        self.assertFalse(fogged(before.pixel(px, py)[:3], red))
        built = subprocess.run([TOOL, "build", str(server.port), str(x), str(z), str(63 - y)]
                               + [str(c) for c in red], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=30)
        self.assertEqual(built.returncode, 0, built.stderr.decode())
        client.wait_for_line(r"builder", 15)

        def shows_block():
            _, image = client.screenshot()
            return fogged(image.pixel(px, py)[:3], red) and image

        wait_until(shows_block, 20, interval=0.3, what="the built block on screen")
        saved = self.save_map(client)
        hit_after = probe(saved, OVERVIEW.eye, pixel_ray(OVERVIEW, px, py, self.xres, self.yres))
        self.assertEqual(hit_after[0], (x, y, z))
        self.assertEqual(hit_after[1], red)
        # Everything else is still the server's original map: exactly one more cell.
        result = self.compare(vxl, saved)
        self.assertIn("solid differences 1,", result.stdout.decode())

    # --- choosing a team and a gun --------------------------------------------------------

    def test_one_then_two_joins_the_first_team_with_the_smg_and_its_hud_shows(self):
        server, client = self.join()
        self.choose(client, "1")
        wait_hud_text(client, "Press 2 to select")
        self.assertNotRegex(server.log_text(), r"joins as", "a team alone does not join")
        self.choose(client, "2")
        server.wait_for_line(r"joins as DEV_CLIENT \(#\d+\) on team 0 with weapon 1", 15)
        team, _ = spawned(client)
        self.assertEqual(team, "Blue")
        # First person: full health and a full SMG magazine, the menu gone.
        wait_hud_text(client, "30-120")
        settled_screenshot(client, rows=ABOVE_CHAT)
        image, layout = hud_screenshot(client)
        self.assert_text_on_screen(image, layout, "100", WHITE, least=100)
        self.assert_text_on_screen(image, layout, "30-120", YELLOW, least=150)
        for text in TEAM_MENU + ("Press 2 to select", "CONTROLS"):
            self.assertNotIn(text, layout)

    def test_a_chat_line_from_another_player_appears_on_screen(self):
        server, client = self.join()
        self.choose(client, "1", "1")
        spawned(client)
        said = "hello from the test"
        talk = subprocess.Popen([TOOL, "chat", str(server.port), "talker", said, "20"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            line = "talker (Spectator): %s" % said
            wait_hud_text(client, line)
            image, layout = hud_screenshot(client)
            self.assert_text_on_screen(image, layout, line, WHITE)
            (x, y, w, h), _ = layout[line][0]
            self.assertEqual(x, 11, "chat lines start at the left")
            self.assertGreater(y, 400, "in the lower part of the window")
            server.wait_for_line(r"talker: hello from the test", 5)
        finally:
            talk.terminate()
            talk.wait(10)
            talk.stdout.close()
            talk.stderr.close()

    def test_a_spectator_flies_with_the_movement_keys_and_turns_with_the_mouse(self):
        vxl, _ = self.server_map()
        server, client = self.join()
        self.choose(client, "3")
        server.wait_for_line(r"joins as DEV_CLIENT \(#\d+\) on team -1 with weapon 0", 15)
        team, pos = spawned(client)
        self.assertEqual((team, pos), ("Spectator", SPECTATOR_SPAWN))
        start = settled_screenshot(client, rows=ABOVE_CHAT)
        # Level with the horizon from above the hills: the sky wherever the map has
        # nothing within reach.
        view = View(SPECTATOR_SPAWN, LEVEL, 4.7122498)
        sky = [(x, y) for y in (3, 60, 200) for x in (5, 200, 400, 600)
               if probe(vxl, view.eye, pixel_ray(view, x, y, self.xres, self.yres)) is None]
        self.assertGreaterEqual(len(sky), 10, "the view shows the sky")
        for p in sky:
            self.assertTrue(all(abs(a - b) <= 2 for a, b in zip(start.pixel(*p)[:3], FOG)),
                            "sky at %s is %s" % (p, start.pixel(*p)[:3]))

        # The far ground below the horizon; the chat lines and the minimap stay out of it.
        def world(image):
            return [image.pixel(x, y)[:3] for y in range(300, ABOVE_CHAT[1], 6) for x in range(0, 640, 8)]

        def changed_from(reference):
            def check():
                _, image = client.screenshot()
                return world(image) != world(reference) and image
            return check

        # Forward: held until the picture changes, however busy the machine is.
        client.key_down("w")
        try:
            moved = wait_until(changed_from(start), 30, interval=0.2, what="the view to move")
        finally:
            client.key_up("w")
        self.assertEqual(moved.pixel(400, 3)[:3], FOG)
        moved = settled_screenshot(client, rows=ABOVE_CHAT)
        # Looking round with the mouse turns the picture.
        client.focus()

        def turned():
            client.xdotool("mousemove_relative", "--", "40", "0")
            return changed_from(moved)()

        wait_until(turned, 30, interval=0.2, what="the view to turn")

    def test_stopping_the_server_shows_the_disconnect_reason(self):
        server, client = self.join()
        self.choose(client, "1", "1")
        spawned(client)
        count = client.log_line_count()
        server.stop()
        client.wait_for_line(r"server disconnected! reason: Server shutdown", 15, after=count)
        # Back on the server list, with the reason in its dialog.
        from menus import wait_text
        wait_text(client, "Disconnected from server")
        boxes = wait_text(client, "Server shutdown")
        _, image = client.screenshot()
        x, y, w, h = boxes[0]
        light = sum(1 for py in range(y, y + h) for px in range(x, x + w)
                    if min(image.pixel(px, py)[:3]) > 150)
        self.assertGreater(light, 20, "the reason's glyphs on screen")
        self.assertTrue(client.running())


if __name__ == "__main__":
    unittest.main()
