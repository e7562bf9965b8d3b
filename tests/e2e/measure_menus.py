"""Measures what the idle server list costs on this machine (not a test): the client's CPU
time over ten seconds as a share of one core, and its frames per second, at 800 x 600 with
each `vsync` setting given (default: 0, the frame cap off, as shipped).

    CW_BUILD_DIR=$PWD/../../build python3 measure_menus.py
    CW_BUILD_DIR=$PWD/../../build MEASURE_VSYNC=0,1,144 python3 measure_menus.py
"""

import os
import re
import time
import unittest

from harness import ClientTestCase

SECONDS = 10


def cpu_seconds(pid):
    """User and system time of a process so far (every thread)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Measure(ClientTestCase):
    xres, yres = 800, 600
    log_level = "debug"
    results = []

    def test_idle_server_list(self):
        for vsync in os.environ.get("MEASURE_VSYNC", "0").split(","):
            client = self.start_client(sections={"client": {"vsync": vsync}})
            time.sleep(3)  # start-up and the first fetches are over
            after = client.log_line_count()
            c0, t0 = cpu_seconds(client.proc.pid), time.monotonic()
            time.sleep(SECONDS)
            c1, t1 = cpu_seconds(client.proc.pid), time.monotonic()
            lines = client.log_text().splitlines()[after:]
            rates = [int(m.group(1)) for m in
                     (re.search(r"frames in the last second: (\d+)", l) for l in lines) if m]
            self.results.append((vsync, 100.0 * (c1 - c0) / (t1 - t0), rates))
            client.stop()
            self.client = None

    @classmethod
    def tearDownClass(cls):
        print("\nload average: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
        for vsync, cpu, rates in cls.results:
            print("vsync %s: %.0f %% of a core, frames per second %s"
                  % (vsync, cpu, ", ".join(map(str, rates))))


if __name__ == "__main__":
    unittest.main()
