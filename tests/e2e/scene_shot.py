"""Takes the screenshot docs/players-objectives.png (not a test): the generated map's
first-team intel and base seen from above the shore, with four players of each team (the
helper program's ENet clients on the local server) near them.

    CW_BUILD_DIR=$PWD/../../build python3 scene_shot.py ../../docs/players-objectives.png
"""

import os
import shutil
import subprocess
import sys
import time
import unittest

from harness import ClientTestCase, wait_until
from world import TOOL, lobby_position, settled_screenshot, write_server_map

OUT = sys.argv.pop(1) if len(sys.argv) > 1 else "players-objectives.png"
VIEW = "80,22,282,2.12,3.14"  # x, y, z, pitch, yaw: towards -z over the first team's shore
CROWDS = [(0, 71, 260), (1, 89, 262)]  # team, x, z: four players each, facing the view


class Shot(ClientTestCase):
    xres, yres = 800, 600

    def test_shot(self):
        vxl = os.path.join(self.workdir, "server-map.vxl")
        write_server_map(7, vxl)
        server = self.start_server(["--seed", "7"])
        client = self.start_client(args=("-" + server.address(),),
                                   sections={"debug": {"lobby_view": VIEW}})
        client.wait_for_line(r"Map drawn: every chunk on screen", 60)
        lobby_position(client)
        crowds = [subprocess.Popen([TOOL, "crowd", str(server.port), str(team), "4", vxl,
                                    str(x), str(z), "0", "1", "60"], stdout=subprocess.DEVNULL)
                  for team, x, z in CROWDS]
        try:
            wait_until(lambda: client.log_text().count("joined the") >= 4 * len(CROWDS), 60,
                       what="every player in")
            time.sleep(1.5)
            settled_screenshot(client)
            shutil.copy(client.last_screenshot, OUT)
        finally:
            for c in crowds:
                c.terminate()
                c.wait(10)


if __name__ == "__main__":
    unittest.main()
