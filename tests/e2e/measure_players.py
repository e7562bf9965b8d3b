"""Measures the cost of drawing players on this machine (not a test): the frame rate at
800 x 600 with the frame cap off, looking at the generated map from where the local player
spawned on the second team, first without players and then, in the same run, with 16 players
of both teams (the helper program's ENet
clients on the local server) standing in view. With MEASURE_SHOT=path it also keeps the
screenshot of the scene with players.

    CW_BUILD_DIR=../../build python3 measure_players.py
    CW_BUILD_DIR=../../build MEASURE_SETTINGS=voxlap_models=1 python3 measure_players.py
"""

import os
import re
import shutil
import subprocess
import sys
import time
import unittest

from harness import ClientTestCase, wait_until
from world import ABOVE_CHAT, TOOL, dry_columns, first_person_view, pixel_ray, probe, \
    settled_screenshot, write_server_map

PLAYERS = 16


class Measure(ClientTestCase):
    xres, yres = 800, 600
    log_level = "debug"

    def config(self, sections=None):
        base = super().config(sections)
        base["client"]["vsync"] = 0
        extra = os.environ.get("MEASURE_SETTINGS", "")
        base["client"].update(kv.split("=", 1) for kv in extra.split(",") if "=" in kv)
        return base

    def rates(self, client, seconds=12):
        after = client.log_line_count()
        time.sleep(seconds)
        lines = client.log_text().splitlines()[after:]
        rates = [int(re.search(r"frames in the last second: (\d+)", l).group(1))
                 for l in lines if "frames in the last second:" in l]
        return rates[1:] or rates  # the first second may include the change

    def test_players_in_view(self):
        vxl = os.path.join(self.workdir, "server-map.vxl")
        write_server_map(7, vxl)
        # Everyone spawns where the player does; the crowd walks from there to its places
        # (the server takes a position only near where it has a player).
        server = self.start_server(["--seed", "7", "--max-players", "32", "--spawn",
                                    "%d,%d" % next(dry_columns(vxl, 1))])
        client = self.start_client(args=("-" + server.address(),),
                                   sections={"debug": {"join_team": 1}})
        client.wait_for_line(r"Map drawn: every chunk on screen", 60)
        view = first_person_view(client, vxl, 1)
        settled_screenshot(client, rows=ABOVE_CHAT)
        empty = self.rates(client)

        hit = probe(vxl, view.eye, pixel_ray(view, 400, 400, self.xres, self.yres))
        (x, _, z), _, _ = hit
        f = pixel_ray(view, 400, 300, self.xres, self.yres)
        crowd = subprocess.Popen(
            [TOOL, "crowd", str(server.port), "2", str(PLAYERS), vxl, "%.2f" % (x + 0.5),
             "%.2f" % (z + 0.5), "%.3f" % -f[0], "%.3f" % -f[2], "120"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            wait_until(lambda: client.log_text().count("joined the") >= PLAYERS + 1, 60,
                       what="every player in")
            time.sleep(2)
            crowded = self.rates(client)
            path, _ = client.screenshot()
            if os.environ.get("MEASURE_SHOT"):
                shutil.copy(path, os.environ["MEASURE_SHOT"])
        finally:
            crowd.terminate()
            crowd.wait(10)
            crowd.stdout.close()

        def mean(r):
            return sum(r) / len(r) if r else 0

        print("800 x 600, frame cap off, %s" % (os.environ.get("MEASURE_SETTINGS") or "defaults"),
              file=sys.stderr)
        print("  no players:      %.1f fps (%d..%d)" % (mean(empty), min(empty), max(empty)),
              file=sys.stderr)
        print("  %d players:      %.1f fps (%d..%d)" % (PLAYERS, mean(crowded), min(crowded),
                                                      max(crowded)), file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
