"""Demos as a player makes and watches them: 20 s of a match of bots on the local server
recorded with the record key in the middle of it, then played back from the command line
in a new client, which must show the same kill feed and end on the same map, cell for
cell, as the live session."""

import os
import re
import subprocess
import time

from harness import ClientTestCase
from world import TOOL, settled_screenshot

# The kill feed's lines as the client logs them.
KILL = re.compile(r"INFO .*handlers\.cpp:\d+: (.+ killed .+ \((?:Rifle|SMG|Shotgun|Headshot|"
                  r"Spade|Grenade)\)|.+ fell too far|.+ changed (?:teams|weapons))$")


def kill_lines(log, start, end=None):
    """Kill-feed lines of the log between the first line matching start and the first
    matching end after it."""
    lines = log.splitlines()
    first = next(i for i, l in enumerate(lines) if re.search(start, l))
    out = []
    for line in lines[first + 1:]:
        if end and re.search(end, line):
            break
        m = KILL.search(line)
        if m:
            out.append(m.group(1))
    return out


# The rows above the chat lines and the playback's keys at 640 x 480 (each screenshot adds
# a chat line).
ABOVE_CHAT = (0, 260)


def rows(image, span=ABOVE_CHAT):
    stride = image.width * 3
    return image.rgb()[span[0] * stride:span[1] * stride]


class DemoTest(ClientTestCase):
    xres, yres = 640, 480

    def test_a_recorded_match_plays_back_with_its_kills_and_its_map(self):
        # The two teams' spawns close together: the bots meet at once.
        server = self.start_server(("--seed", "3", "--bots", "8", "--bot-seed", "5",
                                    "--respawn-time", "2", "--spawn", "236,256,276,256"))
        live = self.start_client(args=("-" + server.address(),),
                                 sections={"debug": {"join_team": -1}})
        live.wait_for_line(r"Spawned on team Spectator", 60)
        live.wait_for_line(r"\[bot\] \w+ joined the Green team", 30)
        time.sleep(3)
        count = live.log_line_count()
        live.key("F8")
        m = live.wait_for_line(r"Recording demo to (demos/[\d_-]+\.cwdemo)$", 15, after=count)
        demo = m.group(1)
        time.sleep(20)
        # Leaving the match ends the recording; the map is then as the match left it.
        count = live.log_line_count()
        live.key("Escape")
        live.key("y")
        live.wait_for_line(r"Saved demo as " + re.escape(demo) + "$", 15, after=count)
        live_map = live.save_map()
        live_kills = kill_lines(live.log_text(), r"Recording demo to ", r"Saved demo as ")
        live.close_window()
        self.assertEqual(live.wait_exit(15), 0)
        self.assertGreater(len(live_kills), 0, "the bots fought in those 20 s")
        self.assertTrue(os.path.getsize(os.path.join(self.workdir, demo)) > 100000)

        # A new client plays it: nothing to connect to, the server is gone.
        self.game_server.stop()
        os.rename(os.path.join(self.workdir, "logs"), os.path.join(self.workdir, "live-logs"))
        played = self.start_client(args=(demo,))
        played.wait_for_line(r"Playing demo " + re.escape(demo), 15)
        # Paused, the match holds still while the viewer flies on.
        time.sleep(1)
        played.key("space")
        still = settled_screenshot(played, rows=ABOVE_CHAT)
        played.key_down("w")
        time.sleep(0.5)
        played.key_up("w")
        _, moved = played.screenshot()
        self.assertTrue(rows(moved) != rows(still), "the viewer flew while the match held")
        played.key("space")
        played.wait_for_line(r"Demo ended at 2\d\.\d s", 60)
        played_map = played.save_map()
        self.assertEqual(kill_lines(played.log_text(), r"Playing demo "), live_kills)
        same = subprocess.run([TOOL, "compare", live_map, played_map], stdout=subprocess.PIPE,
                              timeout=60)
        self.assertEqual(same.returncode, 0, same.stdout.decode())
        self.assertNotRegex(played.log_text(), r"Invalid packet id|ERROR")
