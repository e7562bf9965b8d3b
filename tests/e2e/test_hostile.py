"""A minute of malformed traffic from the local server's hostile mode against the client
built with AddressSanitizer and UndefinedBehaviorSanitizer (registered in that tree)."""

import os
import re
import subprocess
import time
import unittest

from harness import ClientTestCase
from world import TOOL

SANITIZER_LINES = re.compile(r"ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer|"
                             r"UndefinedBehaviorSanitizer")


class HostileServerTest(ClientTestCase):
    xres, yres = 640, 480
    log_level = None

    def test_a_minute_of_malformed_traffic(self):
        server = self.start_server(["--seed", "3", "--hostile", "11"])
        sections = {"debug": {"join_team": 0}}
        if os.environ.get("CW_ASSET_TREE"):
            # config.ini values hold 31 characters: reach the tree through a short link.
            os.symlink(os.environ["CW_ASSET_TREE"], os.path.join(self.workdir, "assets"))
            sections["debug"]["asset_root"] = "assets"
        # The sanitizer options come from make sanitize-test through the environment.
        client = self.start_client(args=("-" + server.address(),), sections=sections)
        client.wait_for_line(r"Connection to kel://127\.0\.0\.1:\d+ successful", 60)
        server.wait_for_line(r"Hostile mode: sending malformed traffic", 60)
        end = time.monotonic() + 60
        while time.monotonic() < end:
            self.assertTrue(client.running(), "the client ended:\n" + client.console_text())
            # The screenshot key answers: the frame loop is not stuck.
            client.screenshot(timeout=30)
            time.sleep(5)
        self.assertIsNone(SANITIZER_LINES.search(client.console_text()))
        # Still connected, and the traffic did arrive and was dropped or applied.
        self.assertNotIn("server disconnected!", client.log_text())
        self.assertNotRegex(server.log_text(), r"DEV_CLIENT\d*\) disconnected")
        self.assertRegex(client.log_text(), r"Invalid packet id|Empty packet dropped")

        # The map is still a well-formed map: saved and read back.
        path = client.save_map(30)
        check = subprocess.run([TOOL, "check", path], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(check.returncode, 0, check.stderr.decode())

        # A clean end: the window closes, the client says goodbye and exits with 0.
        client.close_window()
        self.assertEqual(client.wait_exit(60), 0, client.console_text())
        self.assertIsNone(SANITIZER_LINES.search(client.console_text()))
        server.wait_for_line(r"\(DEV_CLIENT\d*\) disconnected", 15)


if __name__ == "__main__":
    unittest.main()
