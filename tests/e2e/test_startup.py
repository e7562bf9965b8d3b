"""Start-up, window, command line, screenshot, key routing and closing, through the
real client under Xvfb."""

import os
import re
import time
import unittest

from harness import ClientTestCase, TITLE

FILE_LINE = r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d %s %s:\d+: %s$"


class StartupTest(ClientTestCase):

    def test_fresh_directory_gets_its_folders_and_the_days_log(self):
        c = self.start_client()
        c.wait_for_line(r"Game started!")
        for folder in ("logs", "cache", "screenshots", "vxl"):
            self.assertTrue(os.path.isdir(os.path.join(self.workdir, folder)), folder)
        name = os.path.basename(c.log_path())
        m = re.fullmatch(r"(\d\d)-(\d\d)-(\d{4})\.log", name)
        self.assertTrue(m, name)
        first = c.log_text().splitlines()[0]
        self.assertRegex(first, FILE_LINE % ("INFO ", r"app\.cpp", "Game started!"))
        # The file is named after the day the line was written.
        self.assertEqual(first[:10], "%s-%s-%s" % (m.group(3), m.group(1), m.group(2)))
        self.assertEqual(sorted(os.listdir(self.workdir)),
                         sorted(["cache", "client.stderr", "client.stdout", "config.ini", "logs",
                                 "screenshots", "vxl"]))

    def test_window_is_titled_centred_and_sized_from_config(self):
        self.xres, self.yres = 720, 400
        c = self.start_client()
        self.assertEqual(c.window_title(), TITLE)
        x, y, w, h = c.window_geometry()
        self.assertEqual((w, h), (720, 400))
        self.assertEqual((x, y), ((1280 - 720) // 2, (1024 - 400) // 2))

    def test_help_prints_usage_after_the_window_opened_and_exits_0(self):
        c = self.start_client(args=["--help"], wait_window=False)
        self.assertEqual(c.wait_exit(20), 0)
        lines = [l.split(": ", 1)[1] if ": " in l else l for l in c.log_text().splitlines()]
        texts = [re.sub(r"^\S+ \S+ \S+\s+\S+:\d+: ", "", l) for l in c.log_text().splitlines()]
        self.assertIn("Usage: client                     [server browser]", texts)
        usage = texts.index("Usage: client                     [server browser]")
        self.assertEqual(texts[usage + 1], "       client -kel://<ip>:<port>  [custom address]")
        version = [i for i, t in enumerate(texts) if t.startswith("Version: ")]
        vendor = [i for i, t in enumerate(texts) if t.startswith("Vendor: ")]
        renderer = [i for i, t in enumerate(texts) if t.startswith("Renderer: ")]
        self.assertTrue(vendor and renderer and version, texts)
        self.assertLess(vendor[0], renderer[0])
        self.assertLess(renderer[0], version[0])
        self.assertLess(version[0], usage)
        # The console shows the same two lines.
        self.assertIn("       client -kel://<ip>:<port>  [custom address]", c.console_text())

    def test_an_address_fails_until_the_network_exists(self):
        c = self.start_client(args=["-kel://127.0.0.1:32887"], wait_window=False)
        self.assertEqual(c.wait_exit(20), 1)
        self.assertRegex(c.log_text(), r"ERROR .*: Error: Connection failed \(use --help for "
                                       r"instructions\)")

    def test_closing_the_window_ends_with_status_0(self):
        c = self.start_client()
        c.close_window()
        self.assertEqual(c.wait_exit(15), 0)


class ScreenshotTest(ClientTestCase):

    def test_screenshot_key_writes_what_is_on_screen(self):
        c = self.start_client()
        time.sleep(0.3)  # a few frames, so the window shows a settled frame
        path, shot = c.screenshot()
        self.assertRegex(os.path.basename(path), r"^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.png$")
        self.assertEqual((shot.width, shot.height), (self.xres, self.yres))
        self.assertTrue(all(shot.data[i] == 255 for i in range(3, len(shot.data), 4)),
                        "every pixel is opaque")
        seen = c.capture()
        self.assertEqual((seen.width, seen.height), (shot.width, shot.height))
        self.assertEqual(shot.rgb(), seen.rgb(), "screenshot differs from the X server's "
                                                 "picture of the window")
        c.wait_for_line(r"INFO .*: Saved screenshot as screenshots/\d{4}-\d\d-\d\d_"
                        r"\d\d-\d\d-\d\d\.png$")


class KeyRoutingTest(ClientTestCase):
    log_level = "debug"
    extra_config = {"debug": {"start_screen": "ingame"}}

    def test_a_key_bound_to_two_logical_keys_reaches_the_screen_twice(self):
        c = self.start_client()
        count = c.log_line_count()
        c.key_down("Shift_L")
        # Fixed bindings sort first: Left Shift is "shift" (42), then "sprint" (7).
        c.wait_for_line(r"screen key 7 action 1 raw 340", after=count)
        c.key_up("Shift_L")
        c.wait_for_line(r"screen key 7 action 0 raw 340", after=count)
        lines = [l for l in c.log_text().splitlines()[count:] if "screen key" in l]
        keys = [re.search(r"screen key (\d+) action (\d+)", l).groups() for l in lines]
        self.assertEqual(keys, [("42", "1"), ("7", "1"), ("42", "0"), ("7", "0")])

    def test_a_toggle_does_not_flip_while_chat_input_is_open(self):
        c = self.start_client()
        count = c.log_line_count()
        c.key("m")
        c.wait_for_line(r"key 32 press state 1", after=count)
        c.key("t")  # opens the chat input on release
        c.wait_for_line(r"screen key 23 action 0", after=count)
        count = c.log_line_count()
        c.key("m")
        c.wait_for_line(r"key 32 release state", after=count)
        self.assertRegex(c.log_text(), r"key 32 press state 1\n(.*\n)*.*key 32 press state 1")
        self.assertNotIn("key 32 press state 0", "\n".join(c.log_text().splitlines()[count:]))
        c.key("Escape")  # closes the chat input
        c.wait_for_line(r"screen key 14 action 0", after=count)
        count = c.log_line_count()
        c.key("m")
        c.wait_for_line(r"key 32 press state 0", after=count)


if __name__ == "__main__":
    unittest.main()
