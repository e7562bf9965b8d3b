"""What the in-game tests share: the HUD's texts as the client logs them with
"[debug] log_ui = 1" (every text of a changed HUD frame, its box and colour), the layout of
the frame a screenshot shows, and the pixels inside a text's box."""

import re

from harness import wait_until

LINE = re.compile(r'hud text "(.*)" at (-?\d+) (-?\d+) (-?\d+) (-?\d+) colour ([0-9A-F]{6})$')


def _frames(lines):
    """Indices of the lines that start a HUD frame's texts."""
    return [i for i, l in enumerate(lines) if l.endswith(" hud frame")]


def _layout_at(lines, start):
    texts = {}
    for line in lines[start + 1:]:
        if line.endswith(" hud frame"):
            break
        m = LINE.search(line)  # other threads' lines may come between
        if not m:
            continue
        box = tuple(int(v) for v in m.groups()[1:5])
        texts.setdefault(m.group(1), []).append((box, int(m.group(6), 16)))
    return texts


def hud_layout(client, before=None):
    """The texts of the last logged HUD frame (before log line index `before`):
    {text: [((x, y, w, h), 0xRRGGBB), ...]} in window pixels from the top-left."""
    lines = client.log_text().splitlines()
    if before is not None:
        lines = lines[:before]
    frames = _frames(lines)
    return _layout_at(lines, frames[-1]) if frames else {}


def wait_hud_text(client, text, timeout=30, present=True):
    """Waits until the HUD shows (or no longer shows) the text; its (box, colour) list."""
    def find():
        found = hud_layout(client).get(text)
        return found if present else found is None
    return wait_until(find, timeout, what="HUD text %r%s" % (text, "" if present else " gone"))


def hud_screenshot(client):
    """(image, layout) of one screenshot: the HUD's texts as that very frame drew them
    (the last frame logged before the screenshot was saved)."""
    count = client.log_line_count()
    _, image = client.screenshot()
    lines = client.log_text().splitlines()
    saved = next(i for i in range(count, len(lines)) if "Saved screenshot as" in lines[i])
    return image, hud_layout(client, before=saved)


def ink(image, box, colour, tolerance=60):
    """Pixels of the box whose colour is within tolerance of the given one per channel."""
    x, y, w, h = box
    want = (colour >> 16, colour >> 8 & 255, colour & 255)
    n = 0
    for py in range(max(y, 0), min(y + h, image.height)):
        for px in range(max(x, 0), min(x + w, image.width)):
            p = image.pixel(px, py)
            if all(abs(a - b) <= tolerance for a, b in zip(p[:3], want)):
                n += 1
    return n
