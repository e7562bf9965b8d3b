"""Joining without the window waiting, as a player sees it: the "Connecting to" screen
counting while a server stays silent, Escape giving the join up, both attempts failing back
onto the list with the reason, the protocol fallback shown on the way into a game, the
command line's join drawn the same way, and the window's close heard during a join."""

import re
import socket
import time

from harness import ClientTestCase, wait_until
from menus import layout, settled_layout, wait_text

WAITING = re.compile(r"Attempt (\d) of 2, protocol (\d): waiting for an answer \((\d+\.\d) s\)$")


class ConnectingTest(ClientTestCase):
    xres, yres = 800, 600
    extra_config = {"debug": {"log_ui": 1}}

    def silent_server(self):
        """A bound UDP socket that never answers, and its address."""
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(sock.close)
        sock.bind(("127.0.0.1", 0))
        sock.setblocking(False)
        return sock, "kel://127.0.0.1:%d" % sock.getsockname()[1]

    def join_typed(self, client, address):
        """Types the address into the list's box and presses Enter, as a player does."""
        box = settled_layout(client)["Favourite"][0]
        client.mouse_move(box[0] - 150, box[1] + box[3] // 2)
        client.click()
        client.type_text(address)
        client.key("Return")

    def waits_shown(self, client, seconds):
        """The attempts and waits the screen showed, frame by frame, for a while."""
        seen = set()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            for text in layout(client):
                m = WAITING.match(text)
                if m:
                    seen.add((int(m.group(1)), int(m.group(2)), m.group(3)))
            time.sleep(0.05)
        return seen

    def test_a_silent_server_keeps_the_window_drawing_and_escape_gives_up(self):
        sock, address = self.silent_server()
        client = self.start_client()
        self.join_typed(client, address)
        wait_text(client, "Connecting to " + address, timeout=5)
        # The wait counts up on screen: frames go on while the server says nothing.
        shown = self.waits_shown(client, 1.5)
        self.assertGreaterEqual(len({wait for attempt, _, wait in shown if attempt == 1}), 4, shown)
        self.assertTrue(all(protocol == 3 for attempt, protocol, _ in shown if attempt == 1))
        client.key("Escape")
        wait_text(client, "Connecting to " + address, timeout=2, present=False)
        wait_text(client, "Favourite", timeout=2)
        client.wait_for_line(r"Join of %s cancelled" % re.escape(address), 5)
        # Nothing more goes out: an attempt still running would ask again within a second.
        time.sleep(0.3)
        while True:
            try:
                sock.recv(2048)
            except BlockingIOError:
                break
        time.sleep(1.5)
        with self.assertRaises(BlockingIOError, msg="the join went on after Escape"):
            sock.recv(2048)
        self.assertNotIn("Disconnected from server", layout(client))

    def test_both_attempts_unanswered_end_on_the_list_with_the_reason(self):
        _, address = self.silent_server()
        client = self.start_client()
        self.join_typed(client, address)
        wait_until(lambda: any(WAITING.match(t) and t.startswith("Attempt 2 of 2, protocol 4")
                               for t in layout(client)), 8, what="the second attempt")
        wait_text(client, "Protocol 3: No response")
        wait_text(client, "Disconnected from server", timeout=8)
        self.assertIn("No response", layout(client))
        self.assertIn("Favourite", layout(client))
        self.assertEqual(client.window_title(), "Cubewright v0.1.5")

    def test_the_fallback_and_the_first_second_are_drawn_on_the_way_into_the_game(self):
        server = self.start_server(["--protocol", "4"])
        client = self.start_client()
        self.join_typed(client, server.address())
        client.wait_for_line(r"Joined %s" % re.escape(server.address()), 20)
        drawn = set(re.findall(r'ui text "([^"]*)"', client.log_text()))
        # The refusal and the first second of the second attempt had frames of their own,
        # no blank window.
        for text in ("Connecting to " + server.address(), "Protocol 3: Wrong protocol"):
            self.assertIn(text, drawn)
        settling = [t for t in drawn
                    if t.startswith("Attempt 2 of 2, protocol 4: connected, waiting for the server")]
        self.assertGreaterEqual(len(settling), 5, "tenths of the first second shown: %s" % settling)
        server.wait_for_line(r"connected \(slot \d+\)")

    def test_the_command_line_join_is_drawn_and_a_silent_server_ends_it_with_status_1(self):
        _, address = self.silent_server()
        client = self.start_client(args=["-" + address])
        wait_text(client, "Connecting to " + address, timeout=5)
        self.assertEqual(client.wait_exit(20), 1)
        self.assertRegex(client.log_text(), r"ERROR .*: Error: Connection failed \(use --help "
                                             r"for instructions\)")

    def test_closing_the_window_during_a_join_ends_the_client_at_once(self):
        _, address = self.silent_server()
        client = self.start_client(args=["-" + address])
        wait_text(client, "Connecting to " + address, timeout=5)
        start = time.monotonic()
        client.close_window()
        self.assertEqual(client.wait_exit(15), 0, "a close, not the join's failure")
        self.assertLess(time.monotonic() - start, 2.0, "the close waited for the join")
