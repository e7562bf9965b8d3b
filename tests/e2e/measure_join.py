"""Measures a join on this machine (not a test): the time from the connection attempt to
the first frame with every chunk of the map drawn, and the frame rate at 800 x 600 with
the frame cap off, for the generated map, a map of only the bottom layer, and an empty
scene (the game screen without a server: clear and swap).

    CW_BUILD_DIR=../../build python3 measure_join.py
    CW_BUILD_DIR=../../build MEASURE_SETTINGS=smooth_fog=1 python3 measure_join.py
"""

import os
import re
import subprocess
import sys
import time
import unittest

from harness import ClientTestCase
from world import TOOL


class Measure(ClientTestCase):
    xres, yres = 800, 600
    log_level = "debug"
    results = []

    def config(self, sections=None):
        base = super().config(sections)
        base["client"]["vsync"] = 0
        # More client settings for a variant: MEASURE_SETTINGS="smooth_fog=1,greedy_meshing=1".
        extra = os.environ.get("MEASURE_SETTINGS", "")
        base["client"].update(kv.split("=", 1) for kv in extra.split(",") if "=" in kv)
        return base

    def rates(self, client, after, seconds=16):
        time.sleep(seconds)
        lines = client.log_text().splitlines()[after:]
        rates = [int(re.search(r"frames in the last second: (\d+)", l).group(1))
                 for l in lines if "frames in the last second:" in l]
        return rates[2:] or rates  # the first seconds include the start

    def join(self, label, server_args):
        server = self.start_server(server_args)
        client = self.start_client(args=("-" + server.address(),))
        m = client.wait_for_line(r"Map drawn: every chunk on screen ([\d.]+) s after connecting", 60)
        rates = self.rates(client, client.log_line_count())
        self.results.append((label, float(m.group(1)), rates))

    def test_1_generated_map(self):
        self.join("generated map (seed 7)", ["--seed", "7"])

    def test_2_bottom_layer_only(self):
        path = os.path.join(self.workdir, "flat.vxl")
        subprocess.run([TOOL, "flat", path], check=True)
        self.join("bottom layer only", ["--map", path])

    def test_3_empty_scene(self):
        client = self.start_client(sections={"debug": {"start_screen": "ingame"}})
        self.results.append(("empty scene (clear and swap)", None, self.rates(client, 0)))

    @classmethod
    def tearDownClass(cls):
        for label, drawn, rates in cls.results:
            mean = sum(rates) / len(rates) if rates else 0
            print("%-30s connect to full map drawn: %s   frame rate: %.1f fps (%d..%d)"
                  % (label, "%.3f s" % drawn if drawn is not None else "-", mean,
                     min(rates or [0]), max(rates or [0])), file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
