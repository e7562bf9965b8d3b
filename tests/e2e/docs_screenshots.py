"""Takes the screenshots of the menus and the HUD in docs/ (not a test): the server list of a
loopback list service with the local server in it (a row under the pointer), the settings
screen and the controls screen; then, on the local server with bots, the team and weapon
menus over the map and the HUD in play; last, on a server whose teams spawn a few steps
apart, the death screen. Each with the client's own screenshot key at 800 x 600.

    CW_BUILD_DIR=$PWD/../../build python3 docs_screenshots.py
"""

import os
import shutil
import time
import unittest

from harness import ClientTestCase, wait_until
from hud import hud_layout, wait_hud_text
from menus import Service, click_text, news_item, settled_layout, wait_text

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs")


class Screenshots(ClientTestCase):
    xres, yres = 800, 600
    extra_config = {"debug": {"log_ui": 1}}

    def shoot(self, client, name):
        settled_layout(client)
        time.sleep(0.5)
        path, _ = client.screenshot()
        shutil.copy(path, os.path.join(DOCS, name))
        print("wrote docs/%s" % name)

    def test_menus(self):
        server = self.start_server(["--name", "Loopback Home"])
        servers = [
            {"name": "Loopback Home", "identifier": server.address(), "players_current": 0,
             "players_max": 32, "country": "DE", "map": "gen1", "game_mode": "ctf"},
            {"name": "Harbour Nights", "identifier": "kel://127.0.0.1:9", "players_current": 14,
             "players_max": 24, "country": "NL", "map": "harbour", "game_mode": "tc"},
            {"name": "Alpine Assault", "identifier": "kel://127.0.0.1:7", "players_current": 24,
             "players_max": 24, "country": "CH", "map": "alps", "game_mode": "ctf"},
        ]
        service = Service(servers, "v0.1.5", [news_item("Play at home", server.address(), 0x40FF40)])
        self.addCleanup(service.stop)
        client = self.start_client(sections={"services": {"serverlist_host": service.host(),
                                                          "service_host": service.host()}})
        wait_text(client, "Play at home")
        wait_text(client, "Alpine Assault")
        # The pointer over a row, which the list highlights.
        row = settled_layout(client)["Harbour Nights"][0]
        client.mouse_move(row[0] + row[2] // 2, row[1] + row[3] // 2)
        self.shoot(client, "serverlist.png")
        click_text(client, "Settings")
        wait_text(client, "All settings")
        self.shoot(client, "settings.png")
        click_text(client, "Controls")
        wait_text(client, "Color up")
        self.shoot(client, "controls.png")

    def test_hud(self):
        server = self.start_server(["--seed", "1", "--bots", "7", "--bot-seed", "3"])
        client = self.start_client(args=("-" + server.address(),))
        client.wait_for_line(r"Map drawn: every chunk on screen", 60)
        wait_hud_text(client, "Press 1 to join Blue")
        time.sleep(1)
        path, _ = client.screenshot()
        shutil.copy(path, os.path.join(DOCS, "team-menu.png"))
        print("wrote docs/team-menu.png")
        client.key("1")
        wait_hud_text(client, "Press 2 to select")
        time.sleep(1)
        path, _ = client.screenshot()
        shutil.copy(path, os.path.join(DOCS, "weapon-menu.png"))
        print("wrote docs/weapon-menu.png")
        client.key("2")
        wait_hud_text(client, "30-120")
        # The item comes up and the bots run off into the map.
        time.sleep(4)
        path, _ = client.screenshot()
        shutil.copy(path, os.path.join(DOCS, "hud.png"))
        print("wrote docs/hud.png")

    def test_death_screen(self):
        # Both teams spawn on ground twenty steps apart: the bots find the player soon.
        server = self.start_server(["--seed", "1", "--bots", "5", "--bot-seed", "3",
                                    "--spawn", "140,256,160,256"])
        client = self.start_client(args=("-" + server.address(),))
        client.wait_for_line(r"Map drawn: every chunk on screen", 60)
        wait_hud_text(client, "Press 1 to join Blue")
        client.key("1")
        wait_hud_text(client, "Press 1 to select")
        client.key("1")
        wait_until(lambda: any(t.startswith("Killed by [bot]") for t in hud_layout(client)), 180,
                   what="a bot's kill")
        time.sleep(1.2)
        path, _ = client.screenshot()
        shutil.copy(path, os.path.join(DOCS, "death.png"))
        print("wrote docs/death.png")


if __name__ == "__main__":
    unittest.main()
