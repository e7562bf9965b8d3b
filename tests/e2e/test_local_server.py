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

    def test_a_player_joins_a_match_of_bots(self):
        # make run's match: seven bots, the player makes it four a side.
        server = self.start_server(("--seed", "3", "--bots", "7", "--bot-seed", "2"))
        c = self.start_client(args=("-" + server.address(),),
                              sections={"debug": {"join_team": 0}})
        c.wait_for_line(r"\[bot\] \w+ joined the Green team", timeout=60)
        c.wait_for_line(r"DEV_CLIENT joined the Blue team", timeout=30)
        # The first team had four bots: the newest crosses over for the player.
        c.wait_for_line(r"\[bot\] \w+ changed teams", timeout=30)
        c.wait_for_line(r"Welcome to Cubewright server: bring the enemy intel to your base", 10)
        self.assertNotRegex(c.log_text(), r"WARN|ERROR")
        self.assertTrue(self.client.running())
