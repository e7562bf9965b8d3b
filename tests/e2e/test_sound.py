"""What a player hears: the client joined to the local server, its mix written by OpenAL
Soft's wave-file backend, and the game without any sound device."""

import math
import os
import subprocess
import time
import unittest

from harness import BUILD_DIR, ClientTestCase, wave_read
from play import PlayCase
from world import TOOL, dry_columns, first_person_view, pixel_ray, probe, write_server_map

SEED = 7


def find_sound(out, template):
    """(offset, correlation, gain) of the place in out that best matches template (the
    normalised correlation and the least-squares level). The mix runs at the file's own
    rate, so a heard sound is a scaled copy: each onset in out is lined up with the
    template where both first reach a fifth of their peak, then searched a few samples
    either way."""
    n = min(len(template), 16384)
    t = template[:n]
    tt = float(sum(v * v for v in t))
    t_peak = max(abs(v) for v in t)
    t_start = next(i for i, v in enumerate(t) if abs(v) >= t_peak / 5)
    onsets, quiet = [], 4
    for i in range(0, len(out), 256):
        loud = max(abs(v) for v in out[i:i + 256]) > 64
        if loud and quiet >= 4:
            onsets.append(i)
        quiet = 0 if loud else quiet + 1

    best = (None, 0.0, 0.0)
    for onset in onsets[:16]:
        window = out[max(0, onset - 256):onset + n]
        peak = max(abs(v) for v in window)
        first = max(0, onset - 256) + next(i for i, v in enumerate(window) if abs(v) >= peak / 5)
        for lag in range(first - t_start - 16, first - t_start + 17):
            if lag < 0 or lag + n > len(out):
                continue
            seg = out[lag:lag + n]
            so = float(sum(v * v for v in seg))
            if so == 0:
                continue
            dot = float(sum(a * b for a, b in zip(seg, t)))
            c = dot / math.sqrt(so * tt)
            if c > best[1]:
                best = (lag, c, dot / tt)
    return best


class SoundTest(ClientTestCase):
    xres, yres = 800, 600
    sound = "wave"

    def test_a_block_built_near_the_camera_is_heard_at_its_distance(self):
        vxl = os.path.join(self.workdir, "server-map.vxl")
        write_server_map(SEED, vxl)
        # The builder spawns where the player does, within reach of what it builds.
        spawn = "%d,%d" % next(dry_columns(vxl, 1))
        server = self.start_server(["--seed", str(SEED), "--spawn", spawn])
        client = self.start_client(args=("-" + server.address(),),
                                   sections={"debug": {"join_team": 1}})
        client.wait_for_line(r"Sound device: ", 30)
        client.wait_for_line(r"Map drawn: every chunk on screen", 60)
        # The listener is the local player's eye, standing where it spawned on the second
        # team (the builder joins the first).
        view = first_person_view(client, vxl, 1)
        eye = view.eye
        # The free cell before the ground at the bottom centre of the picture.
        hit = probe(vxl, eye, pixel_ray(view, 400, 599, self.xres, self.yres))
        self.assertIsNotNone(hit)
        _, _, (x, y, z) = hit
        distance = math.dist(eye, (x + 0.5, y + 0.5, z + 0.5))
        self.assertLess(distance, 28, "the block is well within the build sound's reach")
        built = subprocess.run([TOOL, "build", str(server.port), str(x), str(z), str(63 - y),
                                "230", "20", "20"], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=30)
        self.assertEqual(built.returncode, 0, built.stderr.decode())
        client.wait_for_line(r"builder", 15)
        time.sleep(1.5)  # the build sound plays out
        client.close_window()
        self.assertEqual(client.wait_exit(15), 0)

        rate, channels, out = wave_read(self.sound_output)
        self.assertEqual((rate, channels), (44100, 1))
        self.assertGreater(len(out), rate * 2, "the mix ran while the client did")
        trate, tchannels, template = wave_read(os.path.join(BUILD_DIR, "wav", "build.wav"))
        self.assertEqual((trate, tchannels), (44100, 1))
        offset, correlation, gain = find_sound(out, template)
        self.assertIsNotNone(offset, "nothing was heard")
        self.assertGreater(correlation, 0.9, "the build sound is in the mix")
        # Linear fall-off from 0.1 to 32 blocks, in the listener's units as in the sources'.
        expected = 1 - (distance - 0.1) / (32 - 0.1)
        self.assertAlmostEqual(gain, expected, delta=0.02,
                               msg="heard at %.2f of full level from %.1f blocks" % (gain, distance))


class ShotSoundTest(PlayCase):
    sound = "wave"

    def test_firing_the_gun_plays_its_shot_sound_at_full_level(self):
        self.start_play()
        self.player.wait_for_line(r"Sound device: ", 10)
        # Into the sky: nothing is hit, so nothing else sounds.
        self.turn(0, -0.8)
        count = self.player.log_line_count()
        self.click()
        self.player.wait_for_line(r"Shot from .*: nothing", 10, after=count)
        time.sleep(1.5)  # the shot plays out
        self.player.close_window()
        self.assertEqual(self.player.wait_exit(15), 0)

        rate, _, out = wave_read(self.sound_output)
        _, _, template = wave_read(os.path.join(BUILD_DIR, "wav", "semishoot.wav"))
        offset, correlation, gain = find_sound(out, template)
        self.assertIsNotNone(offset, "nothing was heard")
        self.assertGreater(correlation, 0.9, "the rifle's shot is in the mix")
        # The own shot is local: full level wherever the camera is.
        self.assertAlmostEqual(gain, 1.0, delta=0.03)
        # Heard once: no second copy after it.
        rest = out[offset + len(template):]
        later, c2, _ = find_sound(rest, template) if rest else (None, 0, 0)
        self.assertLess(c2, 0.9, "one shot, one sound")


class SilentTest(ClientTestCase):
    xres, yres = 800, 600
    sound = "none"

    def test_without_a_sound_device_the_game_starts_warns_and_plays(self):
        vxl = os.path.join(self.workdir, "server-map.vxl")
        write_server_map(SEED, vxl)
        spawn = "%d,%d" % next(dry_columns(vxl, 1))  # the builder's too
        server = self.start_server(["--seed", str(SEED), "--spawn", spawn])
        client = self.start_client(args=("-" + server.address(),),
                                   sections={"debug": {"join_team": 1}})
        client.wait_for_line(r"WARN .*Could not open sound device!", 30)
        client.wait_for_line(r"Map drawn: every chunk on screen", 60)
        view = first_person_view(client, vxl, 1)
        hit = probe(vxl, view.eye, pixel_ray(view, 400, 560, self.xres, self.yres))
        _, _, (x, y, z) = hit
        # Sounds of the session (the build) are played into nothing.
        built = subprocess.run([TOOL, "build", str(server.port), str(x), str(z), str(63 - y),
                                "230", "20", "20"], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=30)
        self.assertEqual(built.returncode, 0, built.stderr.decode())
        client.wait_for_line(r"builder", 15)
        _, image = client.screenshot()
        self.assertTrue(client.running())
        self.assertFalse(os.path.exists(self.sound_output))
        client.close_window()
        self.assertEqual(client.wait_exit(15), 0)
        self.assertNotIn("Sound device:", client.log_text())


if __name__ == "__main__":
    unittest.main()
