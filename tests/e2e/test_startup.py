"""Start-up, window, command line, screenshot, key routing and closing, through the
real client under Xvfb."""

import os
import re
import signal
import socket
import subprocess
import time
import unittest

from harness import CLIENT, ClientTestCase, TITLE, png_read, wait_until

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
                         sorted(["alsoft.conf", "cache", "client.stderr", "client.stdout",
                                 "config.ini", "logs", "screenshots", "vxl"]))

    def test_window_is_titled_centred_and_sized_from_config(self):
        self.xres, self.yres = 720, 400
        c = self.start_client()
        self.assertEqual(c.window_title(), TITLE)
        x, y, w, h = c.window_geometry()
        self.assertEqual((w, h), (720, 400))
        self.assertEqual((x, y), ((1280 - 720) // 2, (1024 - 400) // 2))

    def test_window_sizes_from_config_that_cannot_be_shown(self):
        for (w, h), want in (((100000, 100000), (1280, 1024)), ((-5, 0), (800, 600))):
            with self.subTest(size=(w, h)):
                c = self.start_client(sections={"client": {"xres": w, "yres": h}})
                self.assertEqual(c.window_geometry()[2:], want)
                _, shot = c.screenshot()
                self.assertEqual((shot.width, shot.height), want)
                c.close_window()
                self.assertEqual(c.wait_exit(15), 0)

    def test_help_and_version_answer_without_a_display_and_touch_nothing(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        texts = {}
        for arg in ("--help", "--version"):
            p = subprocess.run([CLIENT, arg], cwd=self.workdir, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
            self.assertEqual(p.returncode, 0, arg)
            texts[arg] = (p.stdout.decode(), p.stderr.decode())
        self.assertEqual(texts["--version"], ("cubewright 0.1.5\n", ""))
        # The usage goes to the console as log lines, the same two as ever.
        console = [re.sub(r"^\S+ \S+\s+\S+:\d+: ", "", l) for l in texts["--help"][1].splitlines()]
        self.assertEqual(console, ["Usage: client                     [server browser]",
                                   "       client -kel://<ip>:<port>  [custom address]"])
        self.assertNotIn("GLFW", texts["--help"][1], "no window system was started")
        self.assertEqual(os.listdir(self.workdir), [], "no folders, no log file")

    def test_an_address_without_a_server_fails_with_status_1(self):
        # A socket that never answers holds the port: no other process starts a server there
        # while the client tries it.
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as quiet:
            quiet.bind(("127.0.0.1", 0))
            port = quiet.getsockname()[1]
            c = self.start_client(args=["-kel://127.0.0.1:%d" % port], wait_window=False)
            self.assertEqual(c.wait_exit(30), 1)
        # Only the address after the leading dash reaches the connection.
        self.assertRegex(c.log_text(), r"Connecting to 127\.0\.0\.1 at port %d" % port)
        self.assertRegex(c.log_text(), r"ERROR .*: Error: Connection failed \(use --help for "
                                       r"instructions\)")

    def test_an_address_on_the_command_line_joins_the_server(self):
        server = self.start_server()
        c = self.start_client(args=["-" + server.address()])
        c.wait_for_line(r"INFO .*: Connection to %s successful$" % re.escape(server.address()))
        server.wait_for_line(r"127\.0\.0\.1:\d+ connected \(slot 0\)")
        # Closing the window says goodbye to the server before the process ends.
        c.close_window()
        self.assertEqual(c.wait_exit(15), 0)
        server.wait_for_line(r"127\.0\.0\.1:\d+ .*disconnected", timeout=5)

    def test_a_bare_kel_link_joins_the_server(self):
        # The form a desktop's URL handler passes: no leading dash.
        server = self.start_server()
        c = self.start_client(args=[server.address() + "/"])
        c.wait_for_line(r"INFO .*: Connection to %s successful$" % re.escape(server.address()))
        server.wait_for_line(r"127\.0\.0\.1:\d+ connected \(slot 0\)")

    def test_a_malformed_link_fails_with_status_1_and_sends_nothing(self):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as listener:
            listener.bind(("127.0.0.1", 0))
            port = listener.getsockname()[1]
            for link in ("kel://127.0.0.1:%d0000000" % port,  # port past 65535
                         "kel://:%d" % port,                   # no host
                         "kel:/127.0.0.1:%d" % port,           # not the scheme
                         "http://127.0.0.1:%d" % port,
                         "kel://127.0.0.1:0"):
                with self.subTest(link=link):
                    count = self.client.log_line_count() if self.client else 0
                    c = self.start_client(args=[link], wait_window=False)
                    self.assertEqual(c.wait_exit(30), 1)
                    log = "\n".join(c.log_text().splitlines()[count:])
                    self.assertRegex(log, r"ERROR .*: Error: Connection failed \(use --help for "
                                          r"instructions\)")
                    self.assertNotIn("Connecting to", log)
            listener.setblocking(False)
            with self.assertRaises(BlockingIOError, msg="a packet reached the port"):
                listener.recv(2048)

    def test_closing_the_window_ends_with_status_0(self):
        c = self.start_client()
        # As a player does: a screenshot first, then the window manager's close.
        c.screenshot()
        time.sleep(1)
        c.close_window()
        self.assertEqual(c.wait_exit(15), 0)

    def test_terminate_signal_ends_cleanly_with_status_0(self):
        c = self.start_client()
        c.proc.send_signal(signal.SIGTERM)
        self.assertEqual(c.wait_exit(15), 0)

    def test_without_a_display_the_window_system_fails_with_status_1(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        c = self.start_client(wait_window=False, env=env)
        self.assertEqual(c.wait_exit(20), 1)
        self.assertRegex(c.log_text(), r"FATAL .*: GLFW3 init failed")

    def test_multisampling_is_announced(self):
        c = self.start_client(sections={"client": {"multisamples": 4}})
        c.wait_for_line(r"INFO .*: MSAAx4 on$")


class ScreenshotTest(ClientTestCase):
    # The menus' background scrolls: held still, the shot and the capture can be compared.
    extra_config = {"debug": {"still_background": 1}}

    def test_screenshot_key_writes_what_is_on_screen(self):
        c = self.start_client()
        time.sleep(0.3)  # a few frames, so the window shows a settled frame
        path, shot = c.screenshot()
        self.assertRegex(os.path.basename(path), r"^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.png$")
        self.assertEqual((shot.width, shot.height), (self.xres, self.yres))
        self.assertTrue(all(shot.data[i] == 255 for i in range(3, len(shot.data), 4)),
                        "every pixel is opaque")
        # The server list's window over the menus' background, tab row on top: a picture
        # upside down or shifted fails here, not only in the comparison.
        background = shot.pixel(5, 5)
        title = shot.pixel(self.xres // 2, int(40 * self.yres / 600) + 3)
        body = shot.pixel(self.xres // 2, self.yres - int(40 * self.yres / 600) - 5)
        self.assertNotEqual(title, background)
        self.assertNotEqual(body, background)
        self.assertNotEqual(title, body)
        seen = c.capture()
        self.assertEqual((seen.width, seen.height), (shot.width, shot.height))
        self.assertEqual(shot.rgb(), seen.rgb(), "screenshot differs from the X server's "
                                                 "picture of the window")
        c.wait_for_line(r"INFO .*: Saved screenshot as screenshots/\d{4}-\d\d-\d\d_"
                        r"\d\d-\d\d-\d\d\.png$")

    def test_shots_and_saved_maps_within_one_second_get_files_of_their_own(self):
        c = self.start_client()
        for key, pattern, folder in (("F5", r"Saved screenshot as screenshots/(\S+)$", "screenshots"),
                                     ("F9", r"Saved map as vxl/(\S+)$", "vxl")):
            count = c.log_line_count()
            c.key(key, key, key)  # 40 ms apart: all three within one second

            def saved():
                lines = c.log_text().splitlines()[count:]
                found = [m.group(1) for m in (re.search(pattern, l) for l in lines) if m]
                return found if len(found) >= 3 else None

            names = wait_until(saved, 15, what="three files after %s" % key)
            self.assertEqual(len(set(names)), 3, names)
            self.assertEqual(sorted(os.listdir(os.path.join(self.workdir, folder))), sorted(names))
            # At least two of them share a second: the later one is numbered.
            self.assertTrue(any(re.search(r"-[12]\.(png|vxl)$", n) for n in names), names)
            if key == "F5":
                for n in names:
                    shot = png_read(os.path.join(self.workdir, folder, n))
                    self.assertEqual((shot.width, shot.height), (self.xres, self.yres))

    def test_a_resized_window_is_captured_at_its_new_size(self):
        c = self.start_client()
        c.xdotool("windowsize", c.window, 500, 300)
        wait_until(lambda: c.window_geometry()[2:] == (500, 300), 10, what="the new size")
        time.sleep(0.2)
        _, shot = c.screenshot()
        self.assertEqual((shot.width, shot.height), (500, 300))
        self.assertEqual(shot.rgb(), c.capture().rgb())


class FrameCapTest(ClientTestCase):
    log_level = "debug"

    def test_vsync_above_1_caps_the_frame_rate(self):
        c = self.start_client(sections={"client": {"vsync": 30}})
        count = c.log_line_count()
        c.wait_for_line(r"frames in the last second", after=count)
        wait_until(lambda: len(re.findall(r"frames in the last second: (\d+)",
                                          c.log_text())) >= 3, 10, what="three seconds counted")
        counts = [int(n) for n in re.findall(r"frames in the last second: (\d+)", c.log_text())]
        # The first second includes start-up; the later ones run at the cap.
        self.assertTrue(all(n <= 32 for n in counts), counts)
        self.assertTrue(any(n >= 10 for n in counts[1:]), counts)


class SaveMapTest(ClientTestCase):

    def test_save_map_key_writes_the_map_into_vxl(self):
        c = self.start_client()
        before = int(time.time())
        c.key("F9")
        m = c.wait_for_line(r"INFO .*: Saved map as (vxl/(\d+)\.vxl)$")
        self.assertGreaterEqual(int(m.group(2)), before - 1)
        path = os.path.join(self.workdir, m.group(1))
        self.assertTrue(os.path.isfile(path))
        # The empty map: 512 x 512 columns, each a bottom layer of one coloured block.
        self.assertGreater(os.path.getsize(path), 512 * 512 * 4)


class FullscreenTest(ClientTestCase):

    def test_full_screen_key_switches_to_the_monitor_and_back_to_800_by_600(self):
        c = self.start_client()
        c.key("F11")
        wait_until(lambda: c.window_geometry() == (0, 0, 1280, 1024), 10,
                   what="a full-screen window")
        _, shot = c.screenshot()
        self.assertEqual((shot.width, shot.height), (1280, 1024))
        c.key("F11")
        wait_until(lambda: c.window_geometry() == ((1280 - 800) // 2, (1024 - 600) // 2, 800, 600),
                   10, what="an 800 x 600 window")
        with open(os.path.join(self.workdir, "config.ini")) as f:
            self.assertIn("xres = 640", f.read(), "the settings file is not written")


class MouseTest(ClientTestCase):
    log_level = "debug"

    def test_mouse_clicks_arrive_at_the_pointer(self):
        c = self.start_client()
        count = c.log_line_count()
        c.mouse_move(100, 50)
        c.click(3)
        c.wait_for_line(r"mouse button 2 action 1 at 100,50", after=count)
        c.mouse_move(10, 20)
        c.click(1)
        c.wait_for_line(r"mouse button 0 action 0 at 10,20", after=count)
        c.wait_for_line(r"mouse button 0 action 1 at 10,20", after=count)


class KeyRoutingTest(ClientTestCase):
    """In the game screen, reached by joining the local server from the command line."""
    log_level = "debug"

    def join(self):
        server = self.start_server()
        c = self.start_client(args=["-" + server.address()])
        c.wait_for_line(r"Connection to .* successful")
        return c

    def test_a_key_bound_to_two_logical_keys_reaches_the_screen_twice(self):
        c = self.join()
        count = c.log_line_count()
        c.key_down("Shift_L")
        # Fixed bindings sort first: Left Shift is "shift" (42), then "sprint" (7). Actions
        # as everywhere past the window layer: 0 press, 1 release.
        c.wait_for_line(r"screen key 7 action 0 raw 340", after=count)
        c.key_up("Shift_L")
        c.wait_for_line(r"screen key 7 action 1 raw 340", after=count)
        lines = [l for l in c.log_text().splitlines()[count:] if "screen key" in l]
        keys = [re.search(r"screen key (\d+) action (\d+)", l).groups() for l in lines]
        self.assertEqual(keys, [("42", "0"), ("7", "0"), ("42", "1"), ("7", "1")])

    def test_a_toggle_does_not_flip_while_chat_input_is_open(self):
        c = self.join()
        count = c.log_line_count()
        c.key("m")
        c.wait_for_line(r"key 32 press state 1", after=count)
        c.key("t")  # opens the chat input on release
        c.wait_for_line(r"screen key 23 action 1", after=count)
        count = c.log_line_count()
        c.key("m")
        c.wait_for_line(r"key 32 release state", after=count)
        self.assertRegex(c.log_text(), r"key 32 press state 1\n(.*\n)*.*key 32 press state 1")
        self.assertNotIn("key 32 press state 0", "\n".join(c.log_text().splitlines()[count:]))
        c.key("Escape")  # closes the chat input
        c.wait_for_line(r"screen key 14 action 1", after=count)
        count = c.log_line_count()
        c.key("m")
        c.wait_for_line(r"key 32 press state 0", after=count)


if __name__ == "__main__":
    unittest.main()
