"""What the menu tests share: the layout the client logs with "[debug] log_ui = 1" (every
text of a changed menu frame and its box), clicking a text as a player clicks the widget
that shows it, and a loopback HTTP service with the documents a test chooses."""

import base64
import http.server
import json
import re
import struct
import threading
import time
import zlib

from harness import HarnessError, wait_until

LINE = re.compile(r'ui text "(.*)" at (-?\d+) (-?\d+) (-?\d+) (-?\d+)$')


def layout(client):
    """The texts of the last logged menu frame: {text: [(x, y, w, h), ...]} in draw order."""
    frames = client.log_text().split(" ui frame ")
    texts = {}
    for line in frames[-1].splitlines()[1:]:
        m = LINE.search(line)
        if m:
            texts.setdefault(m.group(1), []).append(tuple(int(v) for v in m.groups()[1:]))
    return texts


def wait_text(client, text, timeout=15, present=True):
    """Waits until the last menu frame shows (or no longer shows) the text; its boxes."""
    def find():
        boxes = layout(client).get(text)
        return boxes if present else boxes is None
    return wait_until(find, timeout, what="menu text %r%s" % (text, "" if present else " gone"))


def settled_layout(client, timeout=15):
    """The layout once it has stayed the same for a quarter of a second (rows that arrive,
    the news strip opening above the table and re-sorting pings all move widgets)."""
    state = {"last": None}

    def settled():
        now = layout(client)
        same = now == state["last"]
        state["last"] = now
        if not same:
            time.sleep(0.25)
        return same and now
    return wait_until(settled, timeout, interval=0.01, what="a settled menu layout")


def reveal(client, text, timeout=15, wheel_steps=24):
    """Waits for the text, scrolling the menu down with the wheel (over the window's
    middle) while it is below the visible part of a panel; its boxes."""
    try:
        return wait_text(client, text, min(timeout, 3))
    except HarnessError:
        pass
    _, _, w, h = client.window_geometry()
    client.mouse_move(w // 2, h // 2)
    for _ in range(wheel_steps):
        client.click(5)
        time.sleep(0.1)
        boxes = layout(client).get(text)
        if boxes:
            return boxes
    return wait_text(client, text, timeout)


def click_text(client, text, nth=0, dx=0, dy=0, timeout=15):
    reveal(client, text, timeout)
    x, y, w, h = settled_layout(client, timeout)[text][nth]
    client.mouse_move(x + w // 2 + dx, y + h // 2 + dy)
    time.sleep(0.15)  # a frame sees the pointer over the widget before the press
    client.click()
    time.sleep(0.15)


def png(width, height, rgb):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def news_item(caption, url, colour=0xFFFFFF):
    return {"caption": caption, "url": url, "tilesize": 1.5, "color": colour,
            "image": base64.b64encode(png(16, 8, (200, 120, 40))).decode()}


class Service:
    """An HTTP/1.0 server on a free loopback port answering the three service paths with
    the documents given; records the paths asked for."""

    def __init__(self, servers, version="v0.1.5", news=()):
        self.documents = {"/serverlist.json": json.dumps(list(servers)),
                          "/cw/version/": version, "/cw/news/": json.dumps(list(news))}
        self.requests = []
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                service.requests.append(self.path)
                body = service.documents.get(self.path)
                if body is None:
                    self.send_error(404)
                    return
                data = body.encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def host(self):
        return "127.0.0.1:%d" % self.port

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()
