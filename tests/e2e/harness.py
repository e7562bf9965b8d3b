"""End-to-end harness: the real client under its own Xvfb, driven through the X server.

Each test gets a fresh working directory with a config.ini it writes, its own X server
on a free display, and the client started there. Everything started is stopped again,
also when a test fails; every wait is bounded. On failure the client's log and the last
screenshot's path are printed and the working directory is kept.

Only Debian's python3 and X tools are used (Xvfb, xdotool, xwininfo, ImageMagick's
import), and gdb for the stacks of a client that does not end when it should.
"""

import glob
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD_DIR = os.environ.get("CW_BUILD_DIR", os.path.join(HERE, "..", "..", "build"))
CLIENT = os.path.join(BUILD_DIR, "cubewright")
SERVER = os.path.join(BUILD_DIR, "cubewright-server")
TITLE = "Cubewright v0.1.5"

# Loopback only: service hosts point at a port nothing listens on unless a test
# starts a service there, LAN discovery broadcasts on the loopback net.
LOOPBACK_SERVICES = {
    "serverlist_host": "127.0.0.1:1",
    "service_host": "127.0.0.1:1",
    "lan_broadcast": "127.255.255.255",
}


class HarnessError(AssertionError):
    pass


# OpenAL Soft's configuration for a test's client (ALSOFT_CONF): "null" mixes into nothing,
# "wave" writes the mix as mono 16-bit samples at 44.1 kHz into a file, "none" leaves no
# backend at all (no sound device).
def alsoft_conf_text(backend, wave_path):
    if backend == "wave":
        return ("[general]\ndrivers = wave\nchannels = mono\nsample-type = int16\n"
                "frequency = 44100\ndither = false\nperiod_size = 512\n"
                "[wave]\nfile = %s\n" % wave_path)
    if backend == "null":
        return "[general]\ndrivers = null\n"
    return "[general]\ndrivers = none\n"


def wave_read(path):
    """(rate, channels, samples) of a 16-bit PCM wave file; a data chunk whose size was
    never filled in (a writer that did not finish) runs to the end of the file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise HarnessError("%s is not a wave file" % path)
    pos, rate, channels, bits = 12, None, None, None
    while pos + 8 <= len(data):
        kind, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if kind == b"fmt ":
            _, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
        elif kind == b"data":
            if bits != 16:
                raise HarnessError("%s holds %s-bit samples" % (path, bits))
            count = len(body) // 2
            return rate, channels, list(struct.unpack("<%dh" % count, body[:count * 2]))
        pos += 8 + size + (size & 1)
    raise HarnessError("%s has no data chunk" % path)


def _die_with_parent():
    """Runs in the child before exec: ends it when the test process dies, so nothing
    outlives a test that was killed (a CTest timeout) before its cleanup ran."""
    import ctypes
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def _end_process(proc):
    """Asks a started process to end, then kills it if it has not within 5 s."""
    if proc and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(5)


def wait_until(predicate, timeout, interval=0.05, what="condition"):
    """Polls predicate until it returns a true value; raises after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise HarnessError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def thread_stacks(pid, timeout=60):
    """Every thread's stack of a running process (gdb), for a process that should have
    ended: where it waits is the first thing to know."""
    if not shutil.which("gdb"):
        return "(gdb not installed)"
    try:
        p = subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "thread apply all bt"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=timeout)
    except subprocess.TimeoutExpired:
        return "(gdb did not finish)"
    lines = p.stdout.decode(errors="replace").splitlines()
    return "\n".join(l for l in lines if l.startswith(("#", "Thread ")))


def free_udp_port():
    """A loopback UDP port nothing listens on at the moment of asking."""
    import socket
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(args, env=None, timeout=10, check=True, capture=True):
    p = subprocess.run(args, env=env, timeout=timeout, check=False,
                       stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                       stderr=subprocess.PIPE if capture else subprocess.DEVNULL)
    if check and p.returncode != 0:
        raise HarnessError("%s failed (%d): %s" % (" ".join(args), p.returncode,
                                                   (p.stderr or b"").decode(errors="replace")))
    return p


class Xvfb:
    """An X server on a display it picks itself (-displayfd), so it never uses or
    takes over a display someone else started."""

    def __init__(self, width=1280, height=1024):
        self.width, self.height = width, height
        self.proc = None
        self.display = None

    def start(self, timeout=10):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             "%dx%dx24" % (self.width, self.height), "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True, preexec_fn=_die_with_parent)
        os.close(write_fd)
        data = b""
        deadline = time.monotonic() + timeout
        try:
            while not data.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise HarnessError("Xvfb did not report a display")
                ready, _, _ = select.select([read_fd], [], [], left)
                if ready:
                    chunk = os.read(read_fd, 64)
                    if not chunk:
                        raise HarnessError("Xvfb closed its display pipe")
                    data += chunk
        finally:
            os.close(read_fd)
        self.display = ":" + data.decode().strip()
        return self

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env.pop("WAYLAND_DISPLAY", None)
        env["XAUTHORITY"] = "/dev/null"
        return env

    def stop(self):
        _end_process(self.proc)
        self.proc = None


def ini_text(sections):
    """config.ini text from {section: {key: value}} (values written as given)."""
    lines = []
    for section, entries in sections.items():
        lines.append("[%s]" % section)
        for key, value in entries.items():
            lines.append("%s = %s" % (key, value))
        lines.append("")
    return "\r\n".join(lines)


class Client:
    """The real client in a working directory, on a given X server."""

    def __init__(self, xvfb, workdir, args=(), env=None, program=None, logs_dir=None,
                 data_dir=None, cwd=None):
        """program: the client binary (an installed one, say); logs_dir and data_dir: where
        it writes its logs and its screenshots and maps ("logs" and the working directory
        unless it uses per-user folders); cwd: the directory it starts in (workdir, which
        also holds its captured console, unless given)."""
        self.env = env
        self.xvfb = xvfb
        self.workdir = workdir
        self.cwd = cwd or workdir
        self.program = program or CLIENT
        self.logs_dir = logs_dir or os.path.join(self.cwd, "logs")
        self.data_dir = data_dir or self.cwd
        self.args = list(args)
        self.proc = None
        self.window = None
        self.stdout_path = os.path.join(workdir, "client.stdout")
        self.stderr_path = os.path.join(workdir, "client.stderr")
        self.last_screenshot = None

    def start(self):
        if not os.access(self.program, os.X_OK):
            raise HarnessError("no client binary at %s (build first)" % self.program)
        self._out = open(self.stdout_path, "wb")
        self._err = open(self.stderr_path, "wb")
        env = self.env if self.env is not None else self.xvfb.env()
        self.proc = subprocess.Popen([self.program] + self.args, cwd=self.cwd, env=env,
                                     stdin=subprocess.DEVNULL, stdout=self._out, stderr=self._err,
                                     start_new_session=True, preexec_fn=_die_with_parent)
        return self

    # --- process ---------------------------------------------------------------

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def wait_exit(self, timeout=10):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("client still running after %.1f s; its threads:\n%s"
                               % (timeout, thread_stacks(self.proc.pid)))

    def stop(self):
        _end_process(self.proc)
        for f in (getattr(self, "_out", None), getattr(self, "_err", None)):
            if f:
                f.close()

    # --- log -------------------------------------------------------------------

    def log_path(self):
        files = sorted(glob.glob(os.path.join(self.logs_dir, "*.log")))
        return files[-1] if files else None

    def log_text(self):
        path = self.log_path()
        if not path:
            return ""
        with open(path, "rb") as f:
            return f.read().decode(errors="replace")

    def console_text(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_for_line(self, pattern, timeout=15, after=0):
        """Waits for a log line matching the regular expression pattern (searched in
        each line) and returns the match. after: skip that many lines first."""
        rx = re.compile(pattern)

        def find():
            lines = self.log_text().splitlines()[after:]
            for line in lines:
                m = rx.search(line)
                if m:
                    return m
            if not self.running():
                # One more read: the last lines may have landed as it ended.
                for line in self.log_text().splitlines()[after:]:
                    m = rx.search(line)
                    if m:
                        return m
                raise HarnessError("client ended (status %s) before logging %r"
                                   % (self.proc.returncode, pattern))
            return None

        return wait_until(find, timeout, what="log line %r" % pattern)

    def log_line_count(self):
        return len(self.log_text().splitlines())

    # --- window ----------------------------------------------------------------

    def wait_window(self, timeout=15):
        """Waits for the client's mapped window and focuses it; returns its id."""
        def find():
            if not self.running():
                raise HarnessError("client ended (status %s) before its window appeared"
                                   % self.proc.returncode)
            p = run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid),
                     "--name", "^" + re.escape(TITLE) + "$"], env=self.xvfb.env(), check=False)
            ids = p.stdout.decode().split()
            return ids[0] if p.returncode == 0 and ids else None

        self.window = wait_until(find, timeout, interval=0.1, what="the client window")
        self.focus()
        return self.window

    def xdotool(self, *args, timeout=10):
        return run(["xdotool"] + [str(a) for a in args], env=self.xvfb.env(), timeout=timeout)

    def focus(self):
        self.xdotool("windowfocus", "--sync", self.window)

    def window_title(self):
        return self.xdotool("getwindowname", self.window).stdout.decode().strip()

    def window_geometry(self):
        """(x, y, width, height) of the window as the X server has it."""
        out = run(["xwininfo", "-id", self.window], env=self.xvfb.env()).stdout.decode()
        get = lambda name: int(re.search(name + r":\s+(-?\d+)", out).group(1))
        return (get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"),
                get("Height"))

    # --- input -----------------------------------------------------------------

    def key(self, *names):
        """Presses and releases each X key name (e.g. "F5", "Shift_L", "m")."""
        self.xdotool("key", "--delay", "40", *names)

    def key_down(self, name):
        self.xdotool("keydown", name)

    def key_up(self, name):
        self.xdotool("keyup", name)

    def type_text(self, text):
        self.xdotool("type", "--delay", "30", text)

    def mouse_move(self, x, y):
        """Moves the pointer to (x, y) in window pixels from the top-left."""
        self.xdotool("mousemove", "--window", self.window, x, y)

    def click(self, button=1):
        self.xdotool("click", button)

    def close_window(self):
        """Asks the window to close as a window manager's close button does."""
        x11_close_window(self.xvfb.display, int(self.window))

    # --- pictures --------------------------------------------------------------

    def screenshot(self, timeout=15):
        """Takes a screenshot with the client's own key and returns (path, Image)."""
        count = self.log_line_count()
        self.key("F5")
        m = self.wait_for_line(r"Saved screenshot as (screenshots/\S+\.png)", timeout, after=count)
        path = os.path.join(self.data_dir, m.group(1))
        self.last_screenshot = path
        wait_until(lambda: os.path.exists(path), timeout, what=path)
        return path, png_read(path)

    def save_map(self, timeout=15):
        """Saves the map with the client's own key (F9) and returns the file's path."""
        count = self.log_line_count()
        self.key("F9")
        m = self.wait_for_line(r"Saved map as (vxl/\d+(?:-\d+)?\.vxl)", timeout, after=count)
        path = os.path.join(self.data_dir, m.group(1))
        wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, timeout, what=path)
        return path

    def capture(self):
        """The window's pixels as the X server shows them (ImageMagick's import)."""
        _, _, w, h = self.window_geometry()
        data = run(["import", "-window", self.window, "-depth", "8", "rgb:-"],
                   env=self.xvfb.env(), timeout=20).stdout
        if len(data) != w * h * 3:
            raise HarnessError("capture gave %d bytes for %dx%d" % (len(data), w, h))
        return Image(w, h, 3, data)


def _x11_read(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise HarnessError("X server closed the connection")
        data += chunk
    return data


def x11_close_window(display, window, timeout=5):
    """Sends WM_DELETE_WINDOW to window, speaking the X protocol on the display's
    local socket (xdotool can only destroy a window, which no player can do)."""
    import socket
    number = display.lstrip(":").split(".")[0]
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(timeout)
    try:
        sock.connect("/tmp/.X11-unix/X" + number)
        sock.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
        head = _x11_read(sock, 8)
        if head[0] != 1:
            raise HarnessError("X server refused the connection")
        _x11_read(sock, struct.unpack("<H", head[6:8])[0] * 4)

        def intern(name):
            raw = name.encode()
            pad = (4 - len(raw) % 4) % 4
            sock.sendall(struct.pack("<BBHHxx", 16, 0, 2 + (len(raw) + pad) // 4, len(raw))
                         + raw + b"\0" * pad)
            while True:
                reply = _x11_read(sock, 32)
                if reply[0] == 1:
                    return struct.unpack("<I", reply[8:12])[0]
                if reply[0] == 0:
                    raise HarnessError("X error %d interning %s" % (reply[1], name))

        protocols = intern("WM_PROTOCOLS")
        delete = intern("WM_DELETE_WINDOW")
        event = struct.pack("<BBHII5I", 33, 32, 0, window, protocols, delete, 0, 0, 0, 0)
        sock.sendall(struct.pack("<BBHII", 25, 0, 11, window, 0) + event)
        # A round trip makes sure the server has handled the event before we leave; an
        # error before its reply means the close never reached the window, which would
        # otherwise look like a client that does not end.
        sock.sendall(struct.pack("<BxH", 43, 1))
        while True:
            reply = _x11_read(sock, 32)
            if reply[0] == 0:
                raise HarnessError("X error %d sending WM_DELETE_WINDOW to window 0x%x"
                                   % (reply[1], window))
            if reply[0] == 1:
                break
    finally:
        sock.close()


class Server:
    """The project's own game server on loopback, in its own folder, with discovery and
    HTTP off unless asked for."""

    def __init__(self, workdir, port=None, args=()):
        self.workdir = workdir
        os.makedirs(workdir, exist_ok=True)
        self.fixed_port = port is not None
        self.port = port or free_udp_port()
        self.extra = list(args)
        self.proc = None
        self.log_path = os.path.join(workdir, "server.log")

    @property
    def args(self):
        return ["--bind", "127.0.0.1", "--port", str(self.port), "--lan-port", "0",
                "--http-port", "0"] + self.extra

    def start(self, timeout=30):
        if not os.access(SERVER, os.X_OK):
            raise HarnessError("no server binary at %s (build first)" % SERVER)
        # A free port may be taken by another test's socket before the server binds it:
        # then it tries another.
        for attempt in range(5):
            self._log = open(self.log_path, "wb")
            self.proc = subprocess.Popen([SERVER] + self.args, cwd=self.workdir,
                                         stdin=subprocess.DEVNULL, stdout=self._log,
                                         stderr=subprocess.STDOUT, start_new_session=True,
                                         preexec_fn=_die_with_parent)
            try:
                self.wait_for_line(r"Serving .* on port %d" % self.port, timeout)
                return self
            except HarnessError:
                taken = (self.proc.poll() is not None and not self.fixed_port and
                         "Cannot listen on port %d" % self.port in self.log_text())
                if not taken or attempt == 4:
                    raise
                self._log.close()
                self.port = free_udp_port()
        return self

    def address(self):
        return "kel://127.0.0.1:%d" % self.port

    def log_text(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_for_line(self, pattern, timeout=15):
        rx = re.compile(pattern)

        def find():
            m = rx.search(self.log_text())
            if not m and self.proc.poll() is not None:
                raise HarnessError("server ended (status %s) before logging %r"
                                   % (self.proc.returncode, pattern))
            return m

        return wait_until(find, timeout, what="server line %r" % pattern)

    def stop(self):
        _end_process(self.proc)
        if getattr(self, "_log", None):
            self._log.close()


class Image:
    """Pixels top row first, channels per pixel 3 (RGB) or 4 (RGBA)."""

    def __init__(self, width, height, channels, data):
        self.width, self.height, self.channels, self.data = width, height, channels, bytes(data)

    def pixel(self, x, y):
        i = (y * self.width + x) * self.channels
        return tuple(self.data[i:i + self.channels])

    def rgb(self):
        if self.channels == 3:
            return self.data
        out = bytearray()
        c = self.channels
        for i in range(0, len(self.data), c):
            out += self.data[i:i + 3]
        return bytes(out)


def png_read(path):
    """Decodes a non-interlaced PNG of any colour type at bit depth 8 (and palette or
    grey at 1, 2, 4) into an RGBA Image."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise HarnessError("%s is not a PNG" % path)
    pos, idat, palette, trns = 8, b"", None, None
    width = height = depth = ctype = interlace = None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"tRNS":
            trns = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    if interlace:
        raise HarnessError("interlaced PNG not supported")
    raw = zlib.decompress(idat)
    samples = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    bits = samples * depth
    stride = (width * bits + 7) // 8
    bpp = max(1, bits // 8)
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        ftype = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 255
            elif ftype == 2:
                line[i] = (line[i] + b) & 255
            elif ftype == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        prev = line
    out = bytearray()
    for line in rows:
        if depth == 8:
            vals = line
        else:
            vals = []
            mask = (1 << depth) - 1
            for x in range(width):
                bit = x * depth
                vals.append((line[bit // 8] >> (8 - depth - bit % 8)) & mask)
        for x in range(width):
            if ctype == 6:
                out += vals[x * 4:x * 4 + 4]
            elif ctype == 2:
                rgb = bytes(vals[x * 3:x * 3 + 3])
                alpha = 0 if trns and len(trns) >= 6 and rgb == trns[1:6:2] else 255
                out += rgb + bytes([alpha])
            elif ctype == 3:
                i = vals[x]
                alpha = trns[i] if trns and i < len(trns) else 255
                out += palette[i * 3:i * 3 + 3] + bytes([alpha])
            else:
                g = vals[x] if depth == 8 else vals[x] * 255 // ((1 << depth) - 1)
                if ctype == 4:
                    out += bytes([g, g, g, vals[x * 2 + 1]])
                else:
                    out += bytes([g, g, g, 255])
    if ctype == 4:
        # Grey with alpha at depth 8 carries two samples per pixel.
        out = bytearray()
        for line in rows:
            for x in range(width):
                g, a = line[x * 2], line[x * 2 + 1]
                out += bytes([g, g, g, a])
    return Image(width, height, 4, out)


def xdg_files(xdg_root, kind):
    """The client's own folder inside one of the per-user folders start_client's xdg_root
    sets up ("config", "state", "cache" or "data")."""
    return os.path.join(xdg_root, kind, "cubewright")


class ClientTestCase(unittest.TestCase):
    """Base for end-to-end tests: self.start_client(...) gives a running client in a
    fresh directory on a fresh X server; both are stopped after the test."""

    xres, yres = 640, 480
    log_level = None  # e.g. "debug" for the debug lines of the input path
    extra_config = {}
    sound = "null"  # OpenAL Soft backend: "null", "wave" (into self.sound_output) or "none"

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="cw-e2e-")
        self.sound_output = os.path.join(self.workdir, "sound.wav")
        self.xvfb = None
        self.client = None
        self.game_server = None

    def start_server(self, args=()):
        """The local game server on a free loopback port (folder "server" of the test)."""
        self.game_server = Server(os.path.join(self.workdir, "server"), args=args).start()
        return self.game_server

    def config(self, sections=None):
        """The test's config.ini: capped frame rate, loopback services, and more."""
        base = {
            "client": {"xres": self.xres, "yres": self.yres, "vsync": 60, "windowed": 1},
            "services": dict(LOOPBACK_SERVICES),
        }
        if self.log_level:
            base["debug"] = {"log_level": self.log_level}
        for section, entries in list(self.extra_config.items()) + list((sections or {}).items()):
            base.setdefault(section, {}).update(entries)
        return base

    def start_client(self, args=(), sections=None, wait_window=True, config_text=None, env=None,
                     program=None, xdg_root=None, cwd=None):
        """env: the client's whole environment instead of the X server's (tests of a
        missing display). program: another client binary (an installed one). xdg_root: a
        folder for the per-user folders of an installed client: its "config", "state",
        "cache" and "data" become $XDG_CONFIG_HOME and the rest, config.ini goes into
        config/cubewright, and the client's logs and screenshots are looked for there.
        cwd: the directory the client starts in, instead of self.workdir."""
        if self.xvfb is None:
            self.xvfb = Xvfb().start()
        config_dir, logs_dir, data_dir = cwd or self.workdir, None, None
        env = dict(env if env is not None else self.xvfb.env())
        if xdg_root:
            env["HOME"] = os.path.join(xdg_root, "home")
            for kind in ("config", "state", "cache", "data"):
                env["XDG_%s_HOME" % kind.upper()] = os.path.join(xdg_root, kind)
            config_dir = xdg_files(xdg_root, "config")
            logs_dir = os.path.join(xdg_files(xdg_root, "state"), "logs")
            data_dir = xdg_files(xdg_root, "data")
            os.makedirs(config_dir, exist_ok=True)
        with open(os.path.join(config_dir, "config.ini"), "w", newline="") as f:
            f.write(config_text if config_text is not None else ini_text(self.config(sections)))
        # The machine's own audio setup never matters: every client gets its backend.
        conf = os.path.join(self.workdir, "alsoft.conf")
        with open(conf, "w") as f:
            f.write(alsoft_conf_text(self.sound, self.sound_output))
        env["ALSOFT_CONF"] = conf
        self.client = Client(self.xvfb, self.workdir, args, env, program, logs_dir, data_dir,
                             cwd).start()
        if wait_window:
            self.client.wait_window()
            self.client.wait_for_line(r"Version: ")
        return self.client

    def run(self, result=None):
        result = result if result is not None else self.defaultTestResult()
        before = len(result.failures) + len(result.errors)
        try:
            super().run(result)
        finally:
            failed = len(result.failures) + len(result.errors) > before
            if self.client:
                self.client.stop()
            if self.game_server:
                self.game_server.stop()
            if self.xvfb:
                self.xvfb.stop()
            if failed:
                print("\n----- %s failed; working directory kept: %s" % (self.id(), self.workdir))
                if self.client:
                    print("----- client log:\n" + self.client.log_text())
                    print("----- client console:\n" + self.client.console_text())
                    print("----- last screenshot: %s" % self.client.last_screenshot)
                if self.game_server:
                    print("----- server log:\n" + self.game_server.log_text())
            else:
                shutil.rmtree(self.workdir, ignore_errors=True)
        return result
