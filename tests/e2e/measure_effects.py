"""Measures what tracers, grenades and particles cost on this machine (not a test): the
frame rate at 800 x 600 with the frame cap off, looking down on the generated map from the
overview camera (before any team is chosen), with 64 tracers, 4 grenades and 2,000
particles kept in view between it and the ground ([debug] effects_scene) and without them,
in turns of ten seconds within one run, so a machine whose load changes weighs on both
alike. MEASURE_SETTINGS=... sets other [client] values.

    CW_BUILD_DIR=$PWD/../../build python3 measure_effects.py
"""

import os
import re
import sys
import time
import unittest

from harness import ClientTestCase

START, TURN, TURNS = 15, 10, 8  # seconds after start-up, seconds a turn, turns


class Measure(ClientTestCase):
    xres, yres = 800, 600
    log_level = "debug"

    def config(self, sections=None):
        base = super().config(sections)
        base["client"]["vsync"] = 0
        extra = os.environ.get("MEASURE_SETTINGS", "")
        base["client"].update(kv.split("=", 1) for kv in extra.split(",") if "=" in kv)
        base.setdefault("debug", {})["effects_scene"] = "64,4,2000,%d,%d" % (START, TURN)
        return base

    def test_effects_in_view(self):
        server = self.start_server(["--seed", "7"])
        client = self.start_client(args=("-" + server.address(),))
        client.wait_for_line(r"Map drawn: every chunk on screen", START)
        client.wait_for_line(r"Effects scene on", START + 10)
        time.sleep(TURN * TURNS + 1)
        on, off, state, since = [], [], None, 0
        for line in client.log_text().splitlines():
            if "Effects scene on" in line:
                state, since = on, 0
            elif "Effects scene off" in line:
                state, since = off, 0
            elif "frames in the last second:" in line and state is not None:
                since += 1
                if since > 2:  # the turn's first seconds settle
                    state.append(int(re.search(r"second: (\d+)", line).group(1)))

        def mean(r):
            return sum(r) / len(r) if r else 0

        print("800 x 600, frame cap off, %s" % (os.environ.get("MEASURE_SETTINGS") or "defaults"),
              file=sys.stderr)
        print("  nothing in view:                         %.1f fps (%d..%d, %d s)"
              % (mean(off), min(off), max(off), len(off)), file=sys.stderr)
        print("  64 tracers, 4 grenades, 2000 particles:  %.1f fps (%d..%d, %d s)"
              % (mean(on), min(on), max(on), len(on)), file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
