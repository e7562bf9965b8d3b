"""Measures what tracers, grenades and particles cost on this machine (not a test): the
frame rate at 800 x 600 with the frame cap off, looking at the generated map from the
lobby view, first without them and then, in the same run, with 64 tracers, 4 grenades and
2,000 particles kept in view ([debug] effects_scene). MEASURE_SETTINGS=voxlap_models=1
draws the particles as point sprites.

    CW_BUILD_DIR=$PWD/../../build python3 measure_effects.py
"""

import os
import re
import sys
import unittest

from harness import ClientTestCase

START = 30  # seconds after start-up when the scene fills


class Measure(ClientTestCase):
    xres, yres = 800, 600
    log_level = "debug"

    def config(self, sections=None):
        base = super().config(sections)
        base["client"]["vsync"] = 0
        extra = os.environ.get("MEASURE_SETTINGS", "")
        base["client"].update(kv.split("=", 1) for kv in extra.split(",") if "=" in kv)
        base.setdefault("debug", {})["effects_scene"] = "64,4,2000,%d" % START
        return base

    def test_effects_in_view(self):
        server = self.start_server(["--seed", "7"])
        client = self.start_client(args=("-" + server.address(),))
        client.wait_for_line(r"Map drawn: every chunk on screen", 60)
        drawn = client.log_line_count()
        client.wait_for_line(r"Effects scene on", START + 30)
        on = client.log_line_count()
        client.wait_for_line(r"frames in the last second", 30, after=on)
        import time
        time.sleep(14)
        lines = client.log_text().splitlines()

        def rates(a, b):
            r = [int(re.search(r"frames in the last second: (\d+)", l).group(1))
                 for l in lines[a:b] if "frames in the last second:" in l]
            return r[2:] or r  # settling seconds left out

        empty, full = rates(drawn, on), rates(on, len(lines))

        def mean(r):
            return sum(r) / len(r) if r else 0

        print("800 x 600, frame cap off, %s" % (os.environ.get("MEASURE_SETTINGS") or "defaults"),
              file=sys.stderr)
        print("  nothing in view:                           %.1f fps (%d..%d, %d s)"
              % (mean(empty), min(empty), max(empty), len(empty)), file=sys.stderr)
        print("  64 tracers, 4 grenades, 2000 particles:    %.1f fps (%d..%d, %d s)"
              % (mean(full), min(full), max(full), len(full)), file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
