"""The real client against cubewright-server on loopback: connecting, the handshake, the
map download and the state data, as a player on `make run` sees them in the log."""

import os
import signal
import subprocess
import time

from harness import BUILD_DIR, ClientTestCase, HarnessError, free_udp_port, wait_until

SERVER = os.path.join(BUILD_DIR, "cubewright-server")


class LocalServerTest(ClientTestCase):
    def start_server(self, *extra):
        self.port = free_udp_port()
        log = open(os.path.join(self.workdir, "server.log"), "w")
        self.server = subprocess.Popen(
            [SERVER, "--bind", "127.0.0.1", "--port", str(self.port), "--lan-port", "0",
             "--http-port", "0", "--seed", "3"] + list(extra),
            stdout=log, stderr=subprocess.STDOUT)
        self.addCleanup(self.stop_server)
        wait_until(lambda: "Serving" in self.server_log(), 30, what="the server to listen")

    def server_log(self):
        with open(os.path.join(self.workdir, "server.log"), errors="replace") as f:
            return f.read()

    def stop_server(self):
        if self.server.poll() is None:
            self.server.send_signal(signal.SIGTERM)
            try:
                self.server.wait(10)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()

    def test_client_downloads_the_map_and_reaches_the_team_selection(self):
        self.start_server()
        c = self.start_client(args=("-kel://127.0.0.1:%d" % self.port,))
        c.wait_for_line(r"Server supports the following extensions:", timeout=30)
        c.wait_for_line(r"map crc32: 0x[0-9A-F]{8}", timeout=30)
        c.wait_for_line(r"map data was \d+ bytes", timeout=60)
        log = self.server_log()
        self.assertIn('runs "Cubewright (Windows) 332a8eb" 0.1.5 (client 0x43)', log)
        self.assertIn("announces extension 0xC0 of version 1", log)
        self.assertTrue(self.client.running())

    def test_version_fallback_to_protocol_four(self):
        self.start_server("--protocol", "4")
        c = self.start_client(args=("-kel://127.0.0.1:%d" % self.port,))
        c.wait_for_line(r"map data was \d+ bytes", timeout=60)
        self.assertIn("speaks protocol 3, not 4: disconnected", self.server_log())
