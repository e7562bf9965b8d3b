"""Helpers of the play tests: the client joined to the local server on flat ground, its
view turned with the mouse through the X server, and the test's own players standing in
front of it and reporting what reaches them."""

import math
import os
import re
import subprocess
import time

from harness import ClientTestCase, HarnessError, wait_until
from world import TOOL

GROUND = 23  # the stage map's top block: the ground is y = 24 (game frame)
SENSITIVITY = 0.002  # radians per pixel of mouse movement (the default setting)
# Where the client spawns on the stage (second team, wire column); the first team, the
# test's own players, spawns this many blocks ahead of it (-x), where they will stand: the
# server takes a player's position only near where it has it.
STAGE_SPAWN = (400, 256)


def view_direction(pitch, yaw):
    return (math.sin(pitch) * math.sin(yaw), math.cos(pitch), math.sin(pitch) * math.cos(yaw))


class Peer:
    """Players of the test (cw-e2e-tool crowd) standing on the stage; their reports are
    read line by line ("player N health H", "... killed by K kind C", ...)."""

    def __init__(self, port, team, count, vxl, x, z, fx, fz, seconds=90):
        self.proc = subprocess.Popen(
            [TOOL, "crowd", str(port), str(team), str(count), vxl, "%.2f" % x, "%.2f" % z,
             "%.3f" % fx, "%.3f" % fz, str(seconds)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = []
        self.players = {}  # id: (x, y, z)
        while len(self.players) < count:
            line = self.proc.stdout.readline().decode()
            m = re.match(r"player (\d+) stands at ([-\d.]+) ([-\d.]+) ([-\d.]+)", line)
            if not m:
                self.stop()
                raise HarnessError("no player: %s %s" % (line, self.proc.stderr.read().decode()))
            self.players[int(m.group(1))] = tuple(float(v) for v in m.groups()[1:])
        os.set_blocking(self.proc.stdout.fileno(), False)
        self._rest = b""

    def read(self):
        data = self.proc.stdout.read() or b""
        data = self._rest + data
        *whole, self._rest = data.split(b"\n")
        self.lines += [w.decode() for w in whole]
        return self.lines

    def wait_for(self, pattern, timeout=10):
        def find():
            for line in self.read():
                m = re.search(pattern, line)
                if m:
                    return m
            return None
        return wait_until(find, timeout, interval=0.1, what="the peer to report %r" % pattern)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        self.proc.stdout.close()
        self.proc.stderr.close()


class PlayCase(ClientTestCase):
    """The client on the second team, standing where the server spawned it on the stage's
    flat ground, first person, facing -x; the test's players spawn `peers_ahead` in front."""

    xres, yres = 800, 600
    log_level = "debug"  # the input path's and the shots' debug lines

    def start_play(self, sections=None, server_args=(), peers_ahead=4):
        self.vxl = os.path.join(self.workdir, "stage.vxl")
        subprocess.run([TOOL, "stage", self.vxl], check=True, timeout=60)
        x, z = STAGE_SPAWN
        spawn = "%d,%d,%d,%d" % (x - peers_ahead, z, x, z)
        self.server = self.start_server(["--map", self.vxl, "--log-level", "debug",
                                         "--spawn", spawn] + list(server_args))
        joined = {"debug": {"join_team": 1}}
        for k, v in (sections or {}).items():
            joined.setdefault(k, {}).update(v)
        self.player = self.start_client(args=("-" + self.server.address(),), sections=joined)
        m = self.player.wait_for_line(
            r"Spawned on team \w+ at \(([-\d.]+), ([-\d.]+), ([-\d.]+)\)", 60)
        x, _, z = (float(v) for v in m.groups())
        # Landed on the ground: the eye 1.25 above it, the camera 1.1 above the eye.
        self.pos = (x, GROUND + 1 + 1.25, z)
        self.camera = (x, self.pos[1] + 1.1, z)
        self.pitch, self.yaw = 1.57075, 4.7122498
        self.peers = []
        self.addCleanup(lambda: [p.stop() for p in self.peers])
        self.player.wait_for_line(r"Map drawn: every chunk on screen", 60)
        # The first movement only tells the camera where the pointer is.
        self.player.xdotool("mousemove_relative", "--", "1", "0")
        time.sleep(0.3)
        self._carry = [0.0, 0.0]

    def peer(self, team, count, x, z, fx, fz):
        p = Peer(self.server.port, team, count, self.vxl, x, z, fx, fz)
        self.peers.append(p)
        return p

    def turn(self, dyaw, dpitch):
        """Turns the view by moving the mouse (yaw falls as the pointer goes right)."""
        dx = -dyaw / SENSITIVITY + self._carry[0]
        dy = dpitch / SENSITIVITY + self._carry[1]
        px, py = round(dx), round(dy)
        self._carry = [dx - px, dy - py]
        if px or py:
            self.player.xdotool("mousemove_relative", "--", str(px), str(py))
        self.yaw = (self.yaw + dyaw) % 6.283
        self.pitch = min(max(self.pitch + dpitch, 0.005), 3.14)
        time.sleep(0.3)

    def look_at(self, point):
        d = [p - c for p, c in zip(point, self.camera)]
        yaw = math.atan2(d[0], d[2]) % (2 * math.pi)
        pitch = math.acos(d[1] / math.sqrt(sum(v * v for v in d)))
        dyaw = (yaw - self.yaw + math.pi) % (2 * math.pi) - math.pi
        self.turn(dyaw, pitch - self.pitch)

    def click(self, button=1, hold=0.1):
        self.player.xdotool("mousedown", button)
        time.sleep(hold)
        self.player.xdotool("mouseup", button)

    def shoot(self, point):
        """One shot at a point; the view then follows the recoil the client logs."""
        self.look_at(point)
        count = self.player.log_line_count()
        self.click()
        m = self.player.wait_for_line(r"Recoil: yaw ([-\d.]+) pitch ([-\d.]+)", 10, after=count)
        self.yaw, self.pitch = float(m.group(1)), float(m.group(2))
        return self.player.wait_for_line(r"Shot from .*: (\w+) (-?\d+) part (\d+)", 5, after=count)

    def fetch_map(self, name):
        path = os.path.join(self.workdir, name)
        subprocess.run([TOOL, "fetch", str(self.server.port), path], check=True,
                       stdout=subprocess.PIPE, timeout=60)
        return path

    def map_changes(self, path):
        """{game cell: (added, colour)} of every cell whose solidity differs from the
        stage map's."""
        p = subprocess.run([TOOL, "diff", self.vxl, path], stdout=subprocess.PIPE, timeout=60,
                           check=True)
        out = {}
        for line in p.stdout.decode().splitlines():
            m = re.match(r"cell (\d+) (\d+) (\d+) (added|removed) ([0-9A-F]{6})", line)
            if m:
                x, y, z = (int(v) for v in m.groups()[:3])
                c = int(m.group(5), 16)
                out[(x, 63 - z, y)] = (m.group(4) == "added", (c >> 16, c >> 8 & 255, c & 255))
        return out
