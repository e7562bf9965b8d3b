"""Joining the local server from the command line: the map download and its picture,
the cache, the protocol fallback, saving the map, and a block another player builds."""

import os
import re
import subprocess
import time
import unittest

from harness import ClientTestCase, wait_until
from world import (FOG, TOOL, cache_name, fogged, lobby_position, pixel_ray, probe,
                   settled_screenshot, write_server_map)

SEED = 7


class JoinTest(ClientTestCase):
    xres, yres = 800, 600

    def server_map(self):
        path = os.path.join(self.workdir, "server-map.vxl")
        return path, write_server_map(SEED, path)

    def join(self, server_args=(), sections=None):
        server = self.start_server(["--seed", str(SEED)] + list(server_args))
        client = self.start_client(args=("-" + server.address(),), sections=sections)
        client.wait_for_line(r"Connection to kel://127\.0\.0\.1:\d+ successful", 30)
        client.wait_for_line(r"Map drawn: every chunk on screen", 60)
        return server, client

    def probes(self, vxl, eye, rows=(330, 400, 470, 540, 590), columns=(60, 250, 400, 550, 740)):
        """Pixels of the lower half and what the map shows through each."""
        out = []
        for py in rows:
            for px in columns:
                hit = probe(vxl, eye, pixel_ray(px, py, self.xres, self.yres))
                if hit:
                    out.append(((px, py), hit))
        return out

    def save_map(self, client):
        count = client.log_line_count()
        client.key("F9")
        m = client.wait_for_line(r"Saved map as (vxl/\d+\.vxl)", 15, after=count)
        path = os.path.join(self.workdir, m.group(1))
        wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 15, what=path)
        return path

    def compare(self, a, b):
        return subprocess.run([TOOL, "compare", a, b], stdout=subprocess.PIPE, timeout=60)

    def test_the_downloaded_map_is_drawn_with_sky_and_terrain_colours(self):
        self.check_downloaded_map_on_screen(smooth_fog=0)

    def test_with_smooth_fog_the_map_is_drawn_too(self):
        self.check_downloaded_map_on_screen(smooth_fog=1)

    def check_downloaded_map_on_screen(self, smooth_fog):
        vxl, crc = self.server_map()
        server, client = self.join(sections={"client": {"smooth_fog": smooth_fog}})
        m = re.search(r"Map gen%d: (\d+) bytes, (\d+) compressed, crc32 0x([0-9A-F]{8})" % SEED,
                      server.log_text())
        self.assertIsNotNone(m)
        self.assertEqual(int(m.group(3), 16), crc, "the server serves the map it writes")
        self.assertIn("map data was %s bytes" % m.group(2), client.log_text())
        eye = lobby_position(client)
        image = settled_screenshot(client)
        # Where the map has nothing within reach along a ray of the top rows: the sky, in
        # the fog colour.
        sky = [(x, y) for y in (3, 60) for x in (5, 200, 400, 600, 795)
               if probe(vxl, eye, pixel_ray(x, y, self.xres, self.yres)) is None]
        self.assertGreaterEqual(len(sky), 3, "the view shows the sky")
        for p in sky:
            self.assertTrue(all(abs(a - b) <= 2 for a, b in zip(image.pixel(*p)[:3], FOG)),
                            "sky at %s is %s" % (p, image.pixel(*p)[:3]))
        probes = self.probes(vxl, eye)
        self.assertGreaterEqual(len(probes), 12, "the lower half looks at the ground")
        good = [p for (p, (_, colour, _)) in probes if fogged(image.pixel(*p)[:3], colour)]
        self.assertGreaterEqual(len(good), int(0.8 * len(probes)),
                                "pixels showing their cell's colour: %s of %s" % (good, probes))
        # More than a couple of colours: the map, not a flat fill.
        self.assertGreater(len({image.pixel(*p)[:3] for p, _ in probes}), 8)

    def test_a_cached_map_is_loaded_from_disk_and_not_downloaded(self):
        vxl, crc = self.server_map()
        os.makedirs(os.path.join(self.workdir, "cache"), exist_ok=True)
        with open(vxl, "rb") as src, open(os.path.join(self.workdir, cache_name(crc)), "wb") as dst:
            dst.write(src.read())
        server, client = self.join()
        server.wait_for_line(r"has the map cached", 15)
        self.assertIn("map data was 0 bytes", client.log_text())
        image = settled_screenshot(client)
        self.assertEqual(image.pixel(400, 3)[:3], FOG)
        eye = lobby_position(client)
        probes = self.probes(vxl, eye, rows=(470, 590))
        good = [p for (p, (_, colour, _)) in probes if fogged(image.pixel(*p)[:3], colour)]
        self.assertGreaterEqual(len(good), int(0.8 * len(probes)))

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
        eye = lobby_position(client)
        first = settled_screenshot(client)
        client.close_window()
        self.assertEqual(client.wait_exit(15), 0)

        count = client.log_line_count()
        client = self.start_client(args=("-" + server.address(),))
        client.wait_for_line(r"Map drawn: every chunk on screen", 60, after=count)
        server.wait_for_line(r"has the map cached", 15)
        self.assertIn("map data was 0 bytes", "\n".join(client.log_text().splitlines()[count:]))
        self.assertEqual(lobby_position(client), eye)
        second = settled_screenshot(client)
        probes = self.probes(vxl, eye)
        self.assertGreaterEqual(len(probes), 12)
        for p, (_, colour, _) in probes:
            self.assertEqual(second.pixel(*p), first.pixel(*p), "pixel %s" % (p,))
        good = [p for (p, (_, colour, _)) in probes if fogged(second.pixel(*p)[:3], colour)]
        self.assertGreaterEqual(len(good), int(0.8 * len(probes)))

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

    def test_movement_keys_and_the_mouse_move_the_view(self):
        _, client = self.join()
        eye = lobby_position(client)
        start = settled_screenshot(client)
        # Forward: the sky stays, the ground in front comes nearer.
        client.key_down("w")
        time.sleep(1.0)
        client.key_up("w")
        moved = settled_screenshot(client)
        self.assertTrue(moved.rgb() != start.rgb(), "forward did not move the view")
        self.assertEqual(moved.pixel(400, 3)[:3], start.pixel(400, 3)[:3])
        # Looking round with the mouse turns the picture.
        client.focus()
        for _ in range(5):
            client.xdotool("mousemove_relative", "--", "40", "0")
            time.sleep(0.1)
        turned = settled_screenshot(client)
        self.assertTrue(turned.rgb() != moved.rgb(), "the mouse did not turn the view")

    def test_a_block_built_by_another_player_appears_in_the_world(self):
        vxl, _ = self.server_map()
        server, client = self.join()
        eye = lobby_position(client)
        before = settled_screenshot(client)
        # The nearest ground at the bottom centre; the block goes into the free cell the
        # ray passes just before it, so the same pixel then shows the block.
        px, py = 400, 560
        hit = probe(vxl, eye, pixel_ray(px, py, self.xres, self.yres))
        self.assertIsNotNone(hit)
        _, ground, (x, y, z) = hit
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
        hit_after = probe(saved, eye, pixel_ray(px, py, self.xres, self.yres))
        self.assertEqual(hit_after[0], (x, y, z))
        self.assertEqual(hit_after[1], red)
        # Everything else is still the server's original map: exactly one more cell.
        result = self.compare(vxl, saved)
        self.assertIn("solid differences 1,", result.stdout.decode())


if __name__ == "__main__":
    unittest.main()
