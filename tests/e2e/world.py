"""Helpers of the join tests: the server's own map, the views the client shows (the
overview camera over the map, a player's first-person view) and their rays, probes of the
map along them, and the colour test for fogged pixels."""

import math
import os
import re
import subprocess
import zlib

from harness import BUILD_DIR, SERVER, HarnessError, run, wait_until

TOOL = os.path.join(BUILD_DIR, "tests", "cw-e2e-tool")
FOG = (128, 232, 255)  # the local server's sky
FOV = math.radians(70)


def write_server_map(seed, path):
    run([SERVER, "--seed", str(seed), "--write-map", path], timeout=60)
    with open(path, "rb") as f:
        return zlib.crc32(f.read())


def cache_name(crc):
    return "cache/%02X%02X%02X%02X.vxl" % (crc & 255, crc >> 8 & 255, crc >> 16 & 255, crc >> 24)


LEVEL = 1.57075  # pitch of a level view, as a spawn sets it
EYE_RAISE = 1.1  # a standing player's camera above its position
SPECTATOR_SPAWN = (256.0, 59.0, 256.0)  # where the local server puts spectators


class View:
    """Where the camera is and how it looks: along (pitch, yaw) as the camera module
    defines them, or straight down as the overview camera does."""

    def __init__(self, eye, pitch=LEVEL, yaw=LEVEL, down=False):
        self.eye, self.pitch, self.yaw, self.down = tuple(eye), pitch, yaw, down

    def basis(self):
        """Forward, right and up as unit vectors (game frame)."""
        if self.down:
            # Rotated a quarter turn about x: the screen's up is -z.
            return (0.0, -1.0, 0.0), (1.0, 0.0, 0.0), (0.0, 0.0, -1.0)
        p, y = self.pitch, self.yaw
        f = (math.sin(p) * math.sin(y), math.cos(p), math.sin(p) * math.cos(y))
        s = (-f[2], 0.0, f[0])  # f x up
        n = math.sqrt(sum(c * c for c in s))
        s = tuple(c / n for c in s)
        u = (s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0])
        return f, s, u


# The overview camera that looks down on the map while the team menu is open.
OVERVIEW = View((256.0, 79.0, 256.0), down=True)


def spawned(client, after=0):
    """(team name, position) of the local player's spawn, from the client's log."""
    m = client.wait_for_line(
        r"Spawned on team (\w+) at \(([-\d.]+), ([-\d.]+), ([-\d.]+)\)", 30, after=after)
    return m.group(1), tuple(float(v) for v in m.groups()[1:])


def rest_position(vxl, x, z):
    """Where a player dropped into column (x, z) of the map comes to rest."""
    out = run([TOOL, "rest", vxl, "%.3f" % x, "%.3f" % z], timeout=30).stdout.decode().split()
    return tuple(float(v) for v in out)


def dry_columns(vxl, team):
    """Columns (x, z) on the team's half of the map, in a fixed order, whose ground is dry:
    places to have the server spawn players (--spawn), since it takes a player's position
    only near where it has it."""
    for x in (range(400, 340, -6) if team == 1 else range(110, 170, 6)):
        for z in (256, 220, 292, 184, 328):
            if rest_position(vxl, x + 0.5, z + 0.5)[1] > 4:  # above the bottom layer's water
                yield x, z


def first_person_view(client, vxl, team, after=0):
    """The view of the local player standing where it spawned (after log line `after`), on
    team 0 or 1."""
    _, pos = spawned(client, after)
    x, y, z = rest_position(vxl, pos[0], pos[2])
    return View((x, y + EYE_RAISE, z), LEVEL, LEVEL if team == 0 else 4.7122498)


def pixel_ray(view, px, py, width, height):
    """Direction through window pixel (px, py) of the view (game frame)."""
    f, s, u = view.basis()
    t = math.tan(FOV / 2)
    nx = (2 * (px + 0.5) / width - 1) * t * width / height
    ny = (1 - 2 * (py + 0.5) / height) * t
    d = tuple(f[i] + s[i] * nx + u[i] * ny for i in range(3))
    n = math.sqrt(sum(c * c for c in d))
    return tuple(c / n for c in d)


def probe(vxl, origin, direction):
    """(cell, colour, free cell before it) of the first solid cell on the ray, or None."""
    p = subprocess.run([TOOL, "ray", vxl] + ["%.6f" % v for v in origin + direction],
                       stdout=subprocess.PIPE, timeout=30)
    words = p.stdout.decode().split()
    if p.returncode != 0 or len(words) != 7:
        return None
    c = int(words[3], 16)
    return (tuple(int(v) for v in words[0:3]), (c >> 16, c >> 8 & 255, c & 255),
            tuple(int(v) for v in words[4:7]))


def fogged(observed, colour, fog=FOG, tolerance=14):
    """Whether observed is colour, lit by some factor, blended towards fog: the least
    squares fit a * colour + b * fog with a, b >= 0 leaves every channel within tolerance
    and keeps a visible share of the colour."""
    cc = sum(c * c for c in colour)
    ff = sum(f * f for f in fog)
    cf = sum(c * f for c, f in zip(colour, fog))
    co = sum(c * o for c, o in zip(colour, observed))
    fo = sum(f * o for f, o in zip(fog, observed))
    det = cc * ff - cf * cf
    if det <= 1e-9 or cc == 0:
        return False
    a = (co * ff - fo * cf) / det
    b = (cc * fo - cf * co) / det
    if b < 0:
        b, a = 0, co / cc
    if a < 0.15:
        return False
    return all(abs(a * c + b * f - o) <= tolerance for c, f, o in zip(colour, fog, observed))


# The rows above the chat lines at 800 x 600 (the newest line's top is 178 above the
# bottom): each screenshot adds a line naming its file there, so pictures of the game are
# compared above them.
ABOVE_CHAT = (0, 410)


def settled_screenshot(client, timeout=30, rows=None):
    """Screenshots until two in a row are the same picture (the meshes are in), compared
    over the rows (first, end) when given."""
    last = [None]

    def picture(image):
        data = image.rgb()
        if rows is None:
            return data
        stride = image.width * 3
        return data[rows[0] * stride:rows[1] * stride]

    def same():
        _, image = client.screenshot()
        now = picture(image)
        ok = last[0] is not None and now == last[0]
        last[0] = now
        return image if ok else None

    return wait_until(same, timeout, interval=0.3, what="a steady picture")


def screen_point(view, point, width, height):
    """Window pixel (x, y from the top-left) where the view draws a world point (game
    frame), or None behind the camera: the inverse of pixel_ray."""
    f, s, u = view.basis()
    v = tuple(p - e for p, e in zip(point, view.eye))
    depth = sum(a * b for a, b in zip(v, f))
    if depth <= 0:
        return None
    t = math.tan(FOV / 2)
    nx = sum(a * b for a, b in zip(v, s)) / depth / (t * width / height)
    ny = sum(a * b for a, b in zip(v, u)) / depth / t
    return ((nx + 1) / 2 * width - 0.5, (1 - ny) / 2 * height - 0.5)
