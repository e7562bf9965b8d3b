"""Players and menus on screen: a player of the first team (the test's own ENet client)
standing in front of the local player is drawn in its team's colour where it stands; the server list draws
its texts in the game's font and its icons, and the fonts follow the window's size."""

import itertools
import math
import os
import re
import subprocess
import time
import unittest

from harness import ClientTestCase, wait_until
from menus import settled_layout
from world import ABOVE_CHAT, EYE_RAISE, LEVEL, TOOL, View, dry_columns, first_person_view, \
    pixel_ray, probe, rest_position, screen_point, settled_screenshot, spawned, write_server_map

SEED = 7
BLUE = (44, 117, 179)  # the local server's first team


def team_blue(pixel):
    """The first team's colour, lit and shaded: blue over green over red, unlike the sky
    (whose red is more than half its green) and the grass."""
    r, g, b = pixel[:3]
    return b > 60 and g < 0.85 * b and r < 0.5 * g


class PlayersTest(ClientTestCase):
    xres, yres = 800, 600

    def test_a_player_in_front_of_the_camera_is_drawn_in_its_team_colour(self):
        vxl = os.path.join(self.workdir, "server-map.vxl")
        write_server_map(SEED, vxl)
        # On the second team: the server lets the first one grow by the player in front.
        # Ground left of the crosshair and below the horizon, at a distance where a player
        # is a good size, is where the other player will stand. The server spawns both
        # teams where they are to be (it takes a player's position only near its own); a
        # spawn facing a wall has no such ground, so the next dry column is tried.
        place = None
        for cx, cz in itertools.islice(dry_columns(vxl, 1), 8):
            ex, ey, ez = rest_position(vxl, cx + 0.5, cz + 0.5)
            view = View((ex, ey + EYE_RAISE, ez), LEVEL, 4.7122498)
            for px, py in [(x, y) for y in range(340, 470, 20) for x in range(200, 380, 30)]:
                hit = probe(vxl, view.eye, pixel_ray(view, px, py, self.xres, self.yres))
                if hit and 5 < math.dist(view.eye, hit[0]) < 25:
                    place = hit
                    break
            if place:
                break
        self.assertIsNotNone(place, "no ground in view from eight spawns")
        (x, _, z), _, _ = place
        server = self.start_server(["--seed", str(SEED), "--respawn-time", "1", "--spawn",
                                    "%d,%d,%d,%d" % (x, z, cx, cz)])
        client = self.start_client(args=("-" + server.address(),),
                                   sections={"debug": {"join_team": 1}})
        client.wait_for_line(r"Map drawn: every chunk on screen", 60)
        # The scene is the same in every run only where the server was told to spawn: its
        # own spawns are random, and some of them look at water (blue) or hide the place.
        team, at = spawned(client)
        self.assertEqual((team, int(at[0]), int(at[2])), ("Green", cx, cz), "spawned as asked")
        view = first_person_view(client, vxl, 1)
        before = settled_screenshot(client, rows=ABOVE_CHAT)
        f = pixel_ray(view, 400, 300, self.xres, self.yres)
        stand = subprocess.Popen(
            [TOOL, "crowd", str(server.port), "0", "1", vxl, "%.2f" % (x + 0.5),
             "%.2f" % (z + 0.5), "%.3f" % -f[0], "%.3f" % -f[2], "60"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            line = stand.stdout.readline().decode()
            m = re.match(r"player \d+ stands at ([-\d.]+) ([-\d.]+) ([-\d.]+)", line)
            if not m:
                stand.wait(10)
                self.fail("no player: %s %s" % (line, stand.stderr.read().decode()))
            pos = tuple(float(v) for v in m.groups())
            client.wait_for_line(r"stand0 joined the Blue team", 15)
            # The torso: 0.35 above the eye; the figure from the feet to the head.
            cx, cy = screen_point(view, (pos[0], pos[1] + 0.35, pos[2]), self.xres, self.yres)
            feet = screen_point(view, (pos[0], pos[1] - 1.25, pos[2]), self.xres, self.yres)
            head = screen_point(view, (pos[0], pos[1] + 1.4, pos[2]), self.xres, self.yres)
            box = (int(cx) - 40, int(head[1]) - 10, int(cx) + 40, min(int(feet[1]) + 10, 480))

            def blue_pixels(image):
                return [(px, py) for py in range(box[1], box[3]) for px in range(box[0], box[2])
                        if team_blue(image.pixel(px, py))]

            self.assertEqual(blue_pixels(before), [], "nothing blue there before")

            def drawn():
                _, image = client.screenshot()
                found = blue_pixels(image)
                return found if len(found) > 30 else None

            found = wait_until(drawn, 20, interval=0.3, what="the player in the team colour")
            mx = sum(p[0] for p in found) / len(found)
            ys = [p[1] for p in found]
            self.assertLess(abs(mx - cx), 8, "centred where it stands (%s, %s)" % (mx, cx))
            self.assertLessEqual(min(ys), cy)
            self.assertGreaterEqual(max(ys), cy)
            self.assertLess(max(ys), feet[1] + 3, "standing on the ground, not below it")
        finally:
            stand.terminate()
            stand.wait(10)
            stand.stdout.close()
            stand.stderr.close()


class MenuTest(ClientTestCase):
    xres, yres = 640, 480
    # The menus' background held still, so that the picture settles.
    extra_config = {"debug": {"log_ui": 1, "still_background": 1}}

    def test_the_server_list_draws_its_texts_in_the_games_font_and_its_icons(self):
        client = self.start_client()
        boxes = settled_layout(client)
        image = settled_screenshot(client)

        def pixels(box, test):
            x, y, w, h = box
            return [(px, py) for py in range(y, y + h) for px in range(x, x + w)
                    if test(image.pixel(px, py))]

        def yellow(p):
            return p[0] > 180 and p[1] > 180 and p[2] < 90

        def light(p):
            return min(p[:3]) > 170

        # The tab of this screen in yellow, the others in the text colour: glyphs that
        # fill their measured boxes (the toolkit measures with the same font).
        for text, test in (("Servers", yellow), ("Settings", light), ("Controls", light)):
            box = boxes[text][0]
            ink = pixels(box, test)
            self.assertGreater(len(ink), 4 * len(text), text)
            xs = [x for x, _ in ink]
            self.assertGreater(max(xs) - min(xs), 0.6 * box[2], "%s fills its box" % text)
        self.assertEqual(pixels(boxes["Servers"][0], light), [], "the active tab is yellow")
        # The join and refresh icons: a square of the text's height just before each label,
        # the style's spacing (8 · sy − 4) apart.
        spacing = int(self.yres / 600 * 8 - 4)
        for text in ("Join", "Refresh"):
            x, y, w, h = boxes[text][0]
            icon = (x - h - spacing, y, h, h)
            self.assertGreater(len(pixels(icon, light)), h, "%s's icon" % text)

    def test_resizing_the_window_bakes_the_fonts_again(self):
        client = self.start_client()
        settled_screenshot(client)
        # 480 high: text 480 / 600 * 16 = 12.8, rounded to 13 pixels.
        client.wait_for_line(r"font texsize: \d+:\d+px \[size 13\.000000\] type: 0")
        for w, h, size in ((800, 600, 16), (640, 480, 13)):
            count = client.log_line_count()
            client.xdotool("windowsize", client.window, w, h)
            wait_until(lambda: client.window_geometry()[2:] == (w, h), 10, what="the new size")
            # The cache was emptied: even the size baked before is baked again.
            client.wait_for_line(r"font texsize: \d+:\d+px \[size %d\.000000\] type: 0" % size,
                                 after=count)


if __name__ == "__main__":
    unittest.main()
