"""Installing like a desktop program: the tree `cmake --install` lays out, the desktop
entry and metainfo as the desktop's own validators see them, the installed client run
from elsewhere with the per-user folders, its desktop entry opening a kel:// link, and the
.deb `make package` builds."""

import os
import re
import shlex
import shutil
import struct
import subprocess
import tempfile
import unittest

from harness import BUILD_DIR, ClientTestCase, png_read, run, wait_until, xdg_files

APP_ID = "io.github.cubewright.cubewright"
PROGRAMS = ("cubewright", "cubewright-server", "cubewright-mapgen")
ASSET_DIRS = ("kv6", "png", "wav", "fonts")
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def build_assets():
    """Every asset file of the build tree, relative to it (what the data directory holds)."""
    out = []
    for top in ASSET_DIRS:
        for folder, _, files in os.walk(os.path.join(BUILD_DIR, top)):
            out += [os.path.relpath(os.path.join(folder, f), BUILD_DIR) for f in files]
    return sorted(out)


def install(destdir, prefix="/usr"):
    """`cmake --install` of the build tree into destdir; returns the prefix inside it."""
    env = dict(os.environ, DESTDIR=destdir)
    run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], env=env, timeout=120)
    return destdir + prefix


def tree(root):
    return sorted(os.path.relpath(os.path.join(d, f), root)
                  for d, _, files in os.walk(root) for f in files)


def owning_package(path):
    """The Debian package that ships a library, by the name the loader finds it under or
    the file it leads to (with /usr merged, /lib and /usr/lib are the same)."""
    real = os.path.realpath(path)
    candidates = [path, real]
    for p in (path, real):
        candidates.append(p[4:] if p.startswith("/usr/") else "/usr" + p)
    for candidate in candidates:
        p = run(["dpkg", "-S", candidate], check=False)
        if p.returncode == 0:
            return p.stdout.decode().split(":")[0]
    raise AssertionError("no package ships %s" % path)


def desktop_entry(path):
    with open(path) as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


class InstallTest(ClientTestCase):
    xres, yres = 640, 400

    def setUp(self):
        super().setUp()
        self.usr = install(os.path.join(self.workdir, "destdir"))

    def test_the_install_holds_programs_assets_licences_and_desktop_files(self):
        files = set(tree(self.usr))
        headless = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for program in PROGRAMS:
            self.assertIn("bin/" + program, files)
            p = run([os.path.join(self.usr, "bin", program), "--version"], env=headless)
            self.assertEqual(p.stdout.decode(), "%s 0.1.5\n" % program)
        assets = build_assets()
        self.assertGreater(len(assets), 60, "the build made its asset tree")
        for name in assets:
            installed = os.path.join(self.usr, "share/cubewright", name)
            with open(os.path.join(BUILD_DIR, name), "rb") as a, open(installed, "rb") as b:
                self.assertEqual(a.read(), b.read(), name)
        for doc in ("copyright", "LICENSE-DejaVu.txt", "LICENSE-flags.txt", "README.md"):
            self.assertIn("share/doc/cubewright/" + doc, files)
        with open(os.path.join(self.usr, "share/doc/cubewright/LICENSE-DejaVu.txt")) as f:
            self.assertIn("Bitstream", f.read())
        for size in ICON_SIZES:
            icon = "share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, APP_ID)
            self.assertIn(icon, files)
            image = png_read(os.path.join(self.usr, icon))
            self.assertEqual((image.width, image.height), (size, size))
            # Drawn on a clear background: transparent corners, an opaque middle.
            self.assertEqual(image.pixel(0, 0)[3], 0)
            self.assertEqual(image.pixel(size // 3, size // 2)[3], 255, icon)

        desktop = os.path.join(self.usr, "share/applications", APP_ID + ".desktop")
        metainfo = os.path.join(self.usr, "share/metainfo", APP_ID + ".metainfo.xml")
        p = run(["desktop-file-validate", desktop], check=False)
        self.assertEqual(p.returncode, 0, p.stdout.decode() + p.stderr.decode())
        self.assertEqual(p.stdout.decode().strip(), "", "no hints either")
        p = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo], check=False,
                timeout=60)
        self.assertEqual(p.returncode, 0, p.stdout.decode() + p.stderr.decode())
        entry = desktop_entry(desktop)
        self.assertEqual(entry["Exec"], "cubewright %u")
        self.assertIn("x-scheme-handler/kel", entry["MimeType"].split(";"))
        self.assertIn("application/x-cubewright-demo", entry["MimeType"].split(";"))
        # The demo file type, as the desktop's database builds it from the package's file.
        mime = os.path.join(self.workdir, "mime")
        shutil.copytree(os.path.join(self.usr, "share/mime"), mime)
        run(["update-mime-database", mime], timeout=60)
        with open(os.path.join(mime, "globs")) as f:
            self.assertIn("application/x-cubewright-demo:*.cwdemo", f.read().splitlines())
        with open(os.path.join(mime, "magic"), "rb") as f:
            self.assertIn(b"CWDEMO\x1a\n", f.read())
        self.assertEqual(entry["Icon"], APP_ID)
        with open(metainfo) as f:
            text = f.read()
        self.assertIn("<launchable type=\"desktop-id\">%s.desktop</launchable>" % APP_ID, text)
        self.assertIn("<release version=\"0.1.5\"", text)

    def test_the_installed_client_finds_its_assets_and_uses_the_per_user_folders(self):
        program = os.path.join(self.usr, "bin/cubewright")
        assets = os.path.join(self.usr, "share/cubewright")
        xdg = os.path.join(self.workdir, "xdg")
        elsewhere = os.path.join(self.workdir, "elsewhere")
        os.makedirs(elsewhere)
        c = self.start_client(program=program, xdg_root=xdg, cwd=elsewhere)
        c.wait_for_line(r"Assets from %s$" % re.escape(assets))
        # config.ini was read from the settings folder: the window has its size.
        self.assertEqual(c.window_geometry()[2:], (self.xres, self.yres))
        path, shot = c.screenshot()
        self.assertEqual(os.path.dirname(path), os.path.join(xdg_files(xdg, "data"), "screenshots"))
        self.assertEqual((shot.width, shot.height), (self.xres, self.yres))
        for folder in (xdg_files(xdg, "cache") + "/cache", xdg_files(xdg, "data") + "/vxl"):
            self.assertTrue(os.path.isdir(folder), folder)
        self.assertRegex(os.path.basename(c.log_path()), r"^\d\d-\d\d-\d{4}\.log$")
        self.assertIn("Game started!", c.log_text())
        c.close_window()
        self.assertEqual(c.wait_exit(15), 0)
        self.assertEqual(os.listdir(elsewhere), [], "nothing lands where it was started")
        self.assertFalse(os.path.exists(os.path.join(xdg, "home")), "the XDG folders were given")

        # --portable keeps everything in the working directory again, assets as installed.
        c = self.start_client(program=program, args=["--portable"], cwd=elsewhere)
        c.wait_for_line(r"Assets from %s$" % re.escape(assets))
        c.screenshot()
        c.close_window()
        self.assertEqual(c.wait_exit(15), 0)
        self.assertEqual(sorted(os.listdir(elsewhere)),
                         ["cache", "config.ini", "logs", "screenshots", "vxl"])
        self.assertEqual(len(os.listdir(os.path.join(elsewhere, "screenshots"))), 1)
        self.assertEqual(len(os.listdir(os.path.join(xdg_files(xdg, "data"), "screenshots"))), 1)

    def test_the_desktop_entry_opens_a_kel_link_and_joins(self):
        entry = desktop_entry(os.path.join(self.usr, "share/applications", APP_ID + ".desktop"))
        server = self.start_server()
        # What a launcher does with the link: %u becomes it, the program is found on PATH.
        argv = [server.address() if a == "%u" else a for a in shlex.split(entry["Exec"])]
        self.assertEqual(argv[0], "cubewright")
        program = os.path.join(self.usr, "bin", argv[0])
        c = self.start_client(program=program, args=argv[1:],
                              xdg_root=os.path.join(self.workdir, "xdg"))
        c.wait_for_line(r"Connection to %s successful" % re.escape(server.address()), 30)
        server.wait_for_line(r"127\.0\.0\.1:\d+ connected")
        # The window carries the class the entry names, so a dock files it under the entry.
        wm_class = run(["xprop", "-id", c.window, "WM_CLASS"], env=self.xvfb.env()).stdout.decode()
        self.assertEqual(re.findall(r'"([^"]*)"', wm_class), [entry["StartupWMClass"]] * 2)


    def test_the_desktop_entry_opens_a_demo_file_and_plays_it(self):
        entry = desktop_entry(os.path.join(self.usr, "share/applications", APP_ID + ".desktop"))
        # A demo of nothing but its header, where a file manager has it: a path with a blank.
        folder = os.path.join(self.workdir, "my demos")
        os.makedirs(folder)
        demo = os.path.join(folder, "match.cwdemo")
        texts = b"0.1.5".ljust(16, b"\0") + b"kel://127.0.0.1:32887".ljust(64, b"\0")
        header = (b"CWDEMO\x1a\n" + struct.pack("<HHB3xqII", 1, 256, 3, 1700000000, 0, 0) +
                  texts + b"A server".ljust(64, b"\0") + b"hills".ljust(64, b"\0"))
        with open(demo, "wb") as f:
            f.write(header.ljust(256, b"\0"))
        # A launcher hands over the file as a file:// address.
        url = "file://" + demo.replace(" ", "%20")
        argv = [url if a == "%u" else a for a in shlex.split(entry["Exec"])]
        program = os.path.join(self.usr, "bin", argv[0])
        c = self.start_client(program=program, args=argv[1:],
                              xdg_root=os.path.join(self.workdir, "xdg"))
        c.wait_for_line(r"Playing demo %s: A server \(kel://127\.0\.0\.1:32887\) on hills"
                        % re.escape(demo))
        c.wait_for_line(r"Demo ended at 0\.0 s")
        c.close_window()
        self.assertEqual(c.wait_exit(15), 0)


class PackageTest(unittest.TestCase):

    def test_the_deb_holds_the_install_and_depends_on_the_linked_libraries(self):
        out = tempfile.mkdtemp(prefix="cw-deb-")
        try:
            p = run(["cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", out],
                    check=False, timeout=240)
            self.assertEqual(p.returncode, 0, p.stdout.decode() + p.stderr.decode())
            deb = os.path.join(out, "cubewright_0.1.5_%s.deb" % run(
                ["dpkg", "--print-architecture"]).stdout.decode().strip())
            self.assertTrue(os.path.isfile(deb), os.listdir(out))
            field = lambda name: run(["dpkg-deb", "-f", deb, name]).stdout.decode().strip()
            self.assertEqual(field("Package"), "cubewright")
            self.assertEqual(field("Version"), "0.1.5")

            # The same files as an install into /usr.
            listing = run(["dpkg-deb", "-c", deb]).stdout.decode().splitlines()
            packed = sorted(l.split()[-1][2:] for l in listing if not l.startswith("d"))
            usr = install(os.path.join(out, "destdir"))
            self.assertEqual(packed, ["usr/" + f for f in tree(usr)])

            # Every shared library a program needs comes from a package named in Depends.
            depends = {re.split(r"[ (]", d.strip())[0] for d in field("Depends").split(",")}
            self.assertFalse([d for d in depends if d.endswith("-dev")], depends)
            unpacked = os.path.join(out, "unpacked")
            run(["dpkg-deb", "-x", deb, unpacked])
            needed = set()
            for program in PROGRAMS:
                path = os.path.join(unpacked, "usr/bin", program)
                dynamic = run(["readelf", "-d", path]).stdout.decode()
                needed |= set(re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", dynamic))
                self.assertNotIn("RUNPATH", dynamic)
                self.assertNotIn("RPATH", dynamic)
            self.assertIn("libglfw.so.3", needed)
            ldconfig = run(["ldconfig", "-p"]).stdout.decode()
            for lib in sorted(needed):
                m = re.search(r"^\s*%s \([^)]*\) => (\S+)$" % re.escape(lib), ldconfig, re.M)
                self.assertIsNotNone(m, lib)
                package = owning_package(m.group(1))
                self.assertIn(package, depends, "%s comes from %s" % (lib, package))
        finally:
            shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
