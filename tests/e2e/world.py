"""Helpers of the join tests: the server's own map, the lobby camera's rays, probes of
the map along them, and the colour test for fogged pixels."""

import math
import os
import re
import subprocess
import zlib

from harness import BUILD_DIR, SERVER, HarnessError, run, wait_until

TOOL = os.path.join(BUILD_DIR, "tests", "cw-e2e-tool")
FOG = (128, 232, 255)  # the local server's sky
PITCH, YAW, FOV = 1.79, 2.04, math.radians(70)


def write_server_map(seed, path):
    run([SERVER, "--seed", str(seed), "--write-map", path], timeout=60)
    with open(path, "rb") as f:
        return zlib.crc32(f.read())


def cache_name(crc):
    return "cache/%02X%02X%02X%02X.vxl" % (crc & 255, crc >> 8 & 255, crc >> 16 & 255, crc >> 24)


def lobby_position(client):
    m = client.wait_for_line(r"Looking round the map from \(([-\d.]+), ([-\d.]+), ([-\d.]+)\)", 30)
    return tuple(float(v) for v in m.groups())


def pixel_ray(px, py, width, height):
    """Direction through window pixel (px, py) of the lobby camera (game frame)."""
    f = (math.sin(PITCH) * math.sin(YAW), math.cos(PITCH), math.sin(PITCH) * math.cos(YAW))
    s = (f[1] * 0 - f[2] * 1, f[2] * 0 - f[0] * 0, f[0] * 1 - f[1] * 0)  # f x up
    n = math.sqrt(sum(c * c for c in s))
    s = tuple(c / n for c in s)
    u = (s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0])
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


def settled_screenshot(client, timeout=30):
    """Screenshots until two in a row are the same picture (the meshes are in)."""
    last = [None]

    def same():
        _, image = client.screenshot()
        ok = last[0] is not None and image.rgb() == last[0]
        last[0] = image.rgb()
        return image if ok else None

    return wait_until(same, timeout, interval=0.3, what="a steady picture")


def screen_point(eye, point, width, height):
    """Window pixel (x, y from the top-left) where the lobby camera draws a world point
    (game frame), or None behind the camera: the inverse of pixel_ray."""
    f = (math.sin(PITCH) * math.sin(YAW), math.cos(PITCH), math.sin(PITCH) * math.cos(YAW))
    s = (-f[2], 0.0, f[0])  # f x up
    n = math.sqrt(sum(c * c for c in s))
    s = tuple(c / n for c in s)
    u = (s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0])
    v = tuple(p - e for p, e in zip(point, eye))
    depth = sum(a * b for a, b in zip(v, f))
    if depth <= 0:
        return None
    t = math.tan(FOV / 2)
    nx = sum(a * b for a, b in zip(v, s)) / depth / (t * width / height)
    ny = sum(a * b for a, b in zip(v, u)) / depth / t
    return ((nx + 1) / 2 * width - 0.5, (1 - ny) / 2 * height - 0.5)
