"""The real client against cubewright-server on loopback: connecting, the handshake, the
map download and the state data, as a player on `make run` sees them in the log."""

from harness import ClientTestCase


class LocalServerTest(ClientTestCase):
    def test_client_downloads_the_map_and_reaches_the_team_selection(self):
        server = self.start_server(("--seed", "3"))
        c = self.start_client(args=("-" + server.address(),))
        c.wait_for_line(r"Server supports the following extensions:", timeout=30)
        c.wait_for_line(r"map crc32: 0x[0-9A-F]{8}", timeout=30)
        c.wait_for_line(r"map data was \d+ bytes", timeout=60)
        log = server.log_text()
        self.assertIn('runs "Cubewright (Windows) 332a8eb" 0.1.5 (client 0x43)', log)
        self.assertIn("announces extension 0xC0 of version 1", log)
        self.assertTrue(self.client.running())

    def test_version_fallback_to_protocol_four(self):
        server = self.start_server(("--seed", "3", "--protocol", "4"))
        c = self.start_client(args=("-" + server.address(),))
        c.wait_for_line(r"map data was \d+ bytes", timeout=60)
        self.assertIn("speaks protocol 3, not 4: disconnected", server.log_text())
