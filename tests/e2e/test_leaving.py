"""Leaving a game as a player does: Escape, then Y, shows the server list at once whether
the server answers or has gone silent, and the server hears a goodbye, not a time-out
(ENet gives a silent peer 5 s at least); closing the window in a game with the server
silent ends the client at once too."""

import os
import re
import signal
import time

from harness import ClientTestCase, run, wait_until
from hud import wait_hud_text
from menus import wait_text

# The server's line for a client that left; a time-out would come 5 s or more after.
LEFT = r"127\.0\.0\.1:\d+ \(DEV_CLIENT\) disconnected"


class LeavingTest(ClientTestCase):
    xres, yres = 800, 600
    extra_config = {"debug": {"log_ui": 1, "join_team": 1}}

    def play(self):
        """The local server and the client in a game on it."""
        server = self.start_server()
        client = self.start_client(args=("-" + server.address(),))
        client.wait_for_line(r"Connection to kel://127\.0\.0\.1:\d+ successful", 30)
        client.wait_for_line(r"Spawned on team Green", 60)
        return server, client

    def silence(self, server):
        """Stops the server's process: it neither reads nor answers until resumed."""
        os.kill(server.proc.pid, signal.SIGSTOP)
        resume = lambda: os.kill(server.proc.pid, signal.SIGCONT)
        self.addCleanup(resume)
        return resume

    def leave(self, client):
        """Escape, then Y; the seconds from the Y to the server list's first frame."""
        client.key("Escape")
        wait_hud_text(client, "EXIT GAME? Y/N", timeout=10)
        start = time.monotonic()
        client.key("y")
        wait_text(client, "Favourite", timeout=15)
        return time.monotonic() - start

    def test_leaving_says_goodbye_and_the_server_hears_it_at_once(self):
        server, client = self.play()
        start = time.monotonic()
        self.leave(client)
        server.wait_for_line(LEFT, timeout=10)
        self.assertLess(time.monotonic() - start, 4.0, "the server timed the client out")
        # The client had the server's answer to its goodbye.
        client.wait_for_line(r"Left 127\.0\.0\.1:%d$" % server.port, 5)
        self.assertNotIn("No answer", client.log_text())

    def test_leaving_a_silent_server_shows_the_list_at_once(self):
        server, client = self.play()
        resume = self.silence(server)
        count = client.log_line_count()
        shown = self.leave(client)
        self.assertLess(shown, 2.0, "the list waited for the server")
        client.wait_for_line(r"No answer from 127\.0\.0\.1:%d to the goodbye" % server.port, 10,
                             after=count)
        lines = client.log_text().splitlines()[count:]
        listed = next(i for i, l in enumerate(lines) if 'ui text "Favourite"' in l)
        gave_up = next(i for i, l in enumerate(lines) if "No answer from" in l)
        self.assertLess(listed, gave_up, "the list was drawn while the goodbye waited")
        # Woken within ENet's time-out, the server reads the goodbye that waited for it.
        resume()
        server.wait_for_line(LEFT, timeout=3)

    def test_closing_the_window_with_the_server_silent_ends_the_client_at_once(self):
        server, client = self.play()
        resume = self.silence(server)
        start = time.monotonic()
        client.close_window()
        wait_until(lambda: run(["xwininfo", "-id", client.window], env=self.xvfb.env(),
                               check=False).returncode != 0, 10, what="the window gone")
        gone = time.monotonic() - start
        self.assertEqual(client.wait_exit(15), 0)
        ended = time.monotonic() - start
        self.assertLess(gone, 2.0, "the window stayed while the goodbye waited")
        self.assertLess(ended, 3.0, "the exit waited the whole 3 s for the server")
        self.assertRegex(client.log_text(), r"No answer from 127\.0\.0\.1:%d to the goodbye"
                         % server.port)
        resume()
        server.wait_for_line(LEFT, timeout=3)


if __name__ == "__main__":
    import unittest
    unittest.main()
