"""Takes the screenshot docs/players-objectives.png (not a test): the generated map's
first-team intel and base seen from above the shore, with four players of each team (the
helper program's ENet clients on the local server) among them. The client joins as a
spectator and flies there with the movement keys and the mouse, so the view is only
roughly the same each time.

    CW_BUILD_DIR=$PWD/../../build python3 scene_shot.py ../../docs/players-objectives.png
"""

import os
import shutil
import subprocess
import sys
import time
import unittest

from harness import ClientTestCase, wait_until
from world import ABOVE_CHAT, TOOL, settled_screenshot, spawned, write_server_map

OUT = sys.argv.pop(1) if len(sys.argv) > 1 else "players-objectives.png"
# From the spectators' place (256, 59, 256), looking along -x: to about (80, 22, 282), then
# turned towards -z and down (yaw 3.14, pitch 2.12), over the first team's shore.
FLIGHT = [("w", 176), ("a", 26), ("Control_L", 37)]  # key, blocks at 32 blocks a second
TURN = (785, 275)  # mouse pixels at 0.002 radians each
CROWD = (80, 261)  # x, z: eight players of both teams in turn, facing the view


class Shot(ClientTestCase):
    xres, yres = 800, 600

    def test_shot(self):
        vxl = os.path.join(self.workdir, "server-map.vxl")
        write_server_map(7, vxl)
        # Both teams spawn where the crowd stands: the server takes a player's position
        # only near where it has it.
        server = self.start_server(["--seed", "7", "--spawn",
                                    "%d,%d" % (int(CROWD[0]), int(CROWD[1]))])
        client = self.start_client(args=("-" + server.address(),),
                                   sections={"debug": {"join_team": -1}})
        client.wait_for_line(r"Map drawn: every chunk on screen", 60)
        spawned(client)
        for key, blocks in FLIGHT:
            client.key_down(key)
            time.sleep(blocks / 32.0)
            client.key_up(key)
        for i in range(0, TURN[0], 5):
            client.xdotool("mousemove_relative", "--", "5", "0")
        for i in range(0, TURN[1], 5):
            client.xdotool("mousemove_relative", "--", "0", "5")
        crowds = [subprocess.Popen([TOOL, "crowd", str(server.port), "2", "8", vxl,
                                    str(CROWD[0]), str(CROWD[1]), "0", "1", "60"],
                                   stdout=subprocess.DEVNULL)]
        try:
            wait_until(lambda: client.log_text().count("joined the") >= 8 + 1, 60,
                       what="every player in")
            time.sleep(1.5)
            settled_screenshot(client, rows=ABOVE_CHAT)
            shutil.copy(client.last_screenshot, OUT)
        finally:
            for c in crowds:
                c.terminate()
                c.wait(10)


if __name__ == "__main__":
    unittest.main()
