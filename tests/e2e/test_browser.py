"""The server browser as a player uses it: the list of a loopback list service with the
local server in it, pings, LAN discovery, sorting both ways, the filter, joining by row, by
news tile and by typed address, the new-version notice, favourites across a restart, and
the idle list's frame rate."""

import json
import os
import re
import time

from harness import ClientTestCase, wait_until
from menus import Service, click_text, layout, news_item, settled_layout, wait_text


def row(name, identifier, players, max_players, country, map_name="hills", mode="ctf"):
    return {"name": name, "identifier": identifier, "players_current": players,
            "players_max": max_players, "country": country, "map": map_name, "game_mode": mode}


class BrowserTest(ClientTestCase):
    xres, yres = 800, 600
    extra_config = {"debug": {"log_ui": 1}}

    def open_browser(self, version="v0.1.5", lan_port=None, name="Loopback Home"):
        args = ["--name", name]
        if lan_port:
            args += ["--lan-port", str(lan_port)]
        server = self.start_server(args)
        local = row(name, server.address(), 0, 32, "DE", "gen1", "ctf")
        servers = [local,
                   row("Busy Far", "kel://127.0.0.1:9", 20, 24, "US", "canyon", "tc"),
                   row("Alpha Island", "kel://127.0.0.1:7", 3, 16, "ZZ", "island", "ctf")]
        news = [news_item("Play at home", server.address(), 0x00FF00)]
        service = Service(servers, version, news)
        self.addCleanup(service.stop)
        sections = {"services": {"serverlist_host": service.host(), "service_host": service.host()}}
        client = self.start_client(sections=sections)
        client.wait_for_line(r"Server list: 3 servers", 15)
        wait_text(client, "Play at home")  # the news strip is open above the table
        wait_text(client, "Alpha Island")
        return server, service, client

    def names_in_order(self, client):
        texts = layout(client)
        names = ["Loopback Home", "Busy Far", "Alpha Island"]
        found = [(texts[n][-1][1], n) for n in names if n in texts]
        return [n for _, n in sorted(found)]

    def test_rows_sort_filter_and_a_click_joins(self):
        server, service, client = self.open_browser()
        # LAN rows of other servers on this machine may join in: they add servers, not players.
        wait_until(lambda: any(re.fullmatch(r"23 players on \d+ servers", t) for t in layout(client)),
                   15, what="the totals")
        self.assertEqual(set(service.requests), {"/serverlist.json", "/cw/version/", "/cw/news/"})
        for text in ("20/24", "0/32", "3/16", "canyon", "tc", "Players", "Ping"):
            wait_text(client, text)
        # The local server answers its ping; the others (nobody listens) stay "?".
        wait_until(lambda: any(re.fullmatch(r"\d+ms", t) for t in layout(client)), 10,
                   what="a measured ping")
        self.assertIn("?", layout(client))
        self.assertEqual(self.names_in_order(client), ["Busy Far", "Alpha Island", "Loopback Home"])
        # A second click on a header reverses its order; servers that never answered stay
        # below those that did.
        for header, order in (("Name", ["Alpha Island", "Busy Far", "Loopback Home"]),
                              ("Name", ["Loopback Home", "Busy Far", "Alpha Island"]),
                              ("Players", ["Busy Far", "Alpha Island", "Loopback Home"]),
                              ("Ping", ["Loopback Home", "Busy Far", "Alpha Island"]),
                              ("Mode", ["Loopback Home", "Alpha Island", "Busy Far"]),
                              ("Map", ["Busy Far", "Loopback Home", "Alpha Island"])):
            click_text(client, header)
            wait_until(lambda: self.names_in_order(client) == order, 5,
                       what="%s order %s, not %s" % (header, order, self.names_in_order(client)))
        # The filter: the labelled text box left of "Favourite", in any case.
        texts = settled_layout(client)
        label, fav = texts["Filter or address:"][0], texts["Favourite"][0]
        self.assertLess(label[0], fav[0])
        client.mouse_move(fav[0] - 100, fav[1] + fav[3] // 2)
        client.click()
        client.type_text("CanYon")
        wait_until(lambda: self.names_in_order(client) == ["Busy Far"], 5, what="filtered rows")
        wait_text(client, "20 players on 1 servers")
        for _ in "CanYon":
            client.key("BackSpace")
        wait_until(lambda: len(self.names_in_order(client)) == 3, 5, what="all rows again")

        click_text(client, "Loopback Home", nth=-1)  # ours, below any LAN row of that name
        server.wait_for_line(r"127\.0\.0\.1:\d+ connected", 15)
        client.wait_for_line(r"Joined kel://127\.0\.0\.1:%d" % server.port, 15)
        wait_until(lambda: client.window_title() == "Cubewright v0.1.5 - Loopback Home", 5,
                   what="the window title")

    def test_a_news_tile_joins_and_the_new_version_notice_closes(self):
        server, service, client = self.open_browser(version="v9.9.9")
        client.wait_for_line(r"newest game version: v9\.9\.9")
        wait_text(client, "NEW CLIENT VERSION AVAILABLE!")
        click_text(client, "Close")
        wait_text(client, "NEW CLIENT VERSION AVAILABLE!", present=False)
        # The tile's image stands above its caption.
        caption = wait_text(client, "Play at home")[0]
        client.mouse_move(caption[0] + 10, caption[1] - 30)
        time.sleep(0.15)
        client.click()
        server.wait_for_line(r"127\.0\.0\.1:\d+ connected", 15)
        wait_until(lambda: client.window_title() == "Cubewright v0.1.5 - Play at home", 5,
                   what="the window title")

    def test_the_local_server_on_the_lan_is_one_row_marked_as_both(self):
        # Discovery asks ports 32882-32891; this server answers on one of them. Every other
        # client on loopback would see it too, so the browser tests never run side by side
        # (a lock in CMakeLists.txt).
        lan_port = 32882 + os.getpid() % 10
        # A name of its own: other servers on this machine may answer discovery too.
        name = "Home %d" % os.getpid()
        server, service, client = self.open_browser(lan_port=lan_port, name=name)
        # Listed and found on the LAN: one row, marked, above the other listed rows.
        wait_text(client, "[LAN] " + name, 12)
        time.sleep(1)
        names = layout(client)
        self.assertNotIn(name, names)
        self.assertEqual(len(names["[LAN] " + name]), 1)
        self.assertLess(names["[LAN] " + name][0][1], names["Busy Far"][0][1])
        self.assertTrue(any(re.fullmatch(r"23 players on \d+ servers", t) for t in names), names)

    def test_a_typed_address_joins_and_favourites_survive_a_restart(self):
        server, service, client = self.open_browser()
        fav = settled_layout(client)["Favourite"][0]
        client.mouse_move(fav[0] - 150, fav[1] + fav[3] // 2)
        client.click()
        client.type_text(server.address())
        time.sleep(0.2)
        click_text(client, "Favourite")
        client.wait_for_line(r"added to the favourites")
        saved = json.load(open(os.path.join(self.workdir, "servers.json")))
        self.assertEqual(saved["favourites"][0]["identifier"], server.address())
        client.mouse_move(fav[0] - 150, fav[1] + fav[3] // 2)
        client.click()
        client.key("Return")
        server.wait_for_line(r"127\.0\.0\.1:\d+ connected", 15)
        client.close_window()
        self.assertEqual(client.wait_exit(15), 0)

        # Next start: no list service at all, and the favourite is still listed first.
        service.stop()
        client = self.start_client()
        wait_text(client, "* " + server.address())
        client.wait_for_line(r"Fetching the server list failed")

    def test_the_idle_list_draws_at_most_60_frames_a_second(self):
        # vsync off, as shipped: the game may run free, the menus do not.
        client = self.start_client(sections={"client": {"vsync": 0},
                                             "debug": {"log_level": "debug"}})
        wait_text(client, "Servers")
        time.sleep(4)
        rates = [int(m) for m in re.findall(r"frames in the last second: (\d+)", client.log_text())]
        self.assertGreaterEqual(len(rates), 3)
        # Counted over a second or a little more; the first one includes the start.
        self.assertLessEqual(max(rates[1:]), 63, rates)
