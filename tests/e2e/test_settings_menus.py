"""The settings and controls screens as a player uses them: a new field of view typed into
its slider and applied, a key captured for a binding, the bytes of "config.ini" after both,
and a restart that shows them again."""

import os
import time

from harness import ClientTestCase, wait_until
from menus import click_text, layout, reveal, wait_text

CLIENT_KEYS = ["name", "xres", "yres", "windowed", "multisamples", "greedy_meshing", "vsync",
               "mouse_sensitivity", "show_news", "vol", "show_fps", "voxlap_models",
               "force_displaylist", "inverty", "smooth_fog", "ambient_occlusion", "camera_fov",
               "hold_down_sights", "chat_shadow", "show_player_arms", "auto_record"]
DEFAULTS = {"name": "DEV_CLIENT", "xres": "800", "yres": "600", "windowed": "1",
            "multisamples": "0", "greedy_meshing": "0", "vsync": "0",
            "mouse_sensitivity": "0.002000", "show_news": "1", "vol": "10", "show_fps": "0",
            "voxlap_models": "0", "force_displaylist": "0", "inverty": "0", "smooth_fog": "0",
            "ambient_occlusion": "0", "camera_fov": "70.000000", "hold_down_sights": "0",
            "chat_shadow": "0", "show_player_arms": "0", "auto_record": "0"}
# The named bindings in table order (category, then label) with their default keys.
CONTROLS = [("cube_color_down", 264), ("cube_color_left", 263), ("cube_color_right", 262),
            ("cube_color_up", 265), ("cube_color_sample", 69), ("chat_global", 84),
            ("chat_command", 47), ("fullscreen", 300), ("hide_hud", 295), ("quit_game", 256),
            ("record_demo", 297), ("save_map", 298), ("screenshot", 294), ("change_team", 44),
            ("volume_down", 333), ("volume_up", 334), ("view_map", 77), ("network_stats", 301),
            ("view_score", 258), ("move_backward", 83), ("crouch", 341), ("move_forward", 87),
            ("jump", 32), ("move_left", 65), ("move_right", 68), ("sneak", 86), ("sprint", 340),
            ("change_weapon", 46), ("last_tool", 81), ("reload", 82), ("tool_block", 50),
            ("tool_grenade", 52), ("tool_gun", 51), ("tool_spade", 49)]


def expected_ini(written, client_values, control_values):
    """What the writer makes of the file the test wrote: every line kept in its place with
    its value updated, missing client keys appended under "client", then the bindings."""
    entries = [[section, key, value] for section, items in written.items()
               for key, value in items.items()]
    for key in CLIENT_KEYS:
        value = client_values.get(key, DEFAULTS[key])
        for e in entries:
            if e[1] == key:
                e[2] = value
                break
        else:
            entries.append(["client", key, value])
    for key, code in CONTROLS:
        entries.append(["controls", key, str(control_values.get(key, code))])
    out, section = "", ""
    for s, k, v in entries:
        if s != section:
            out += "\r\n[%s]\r\n" % s
            section = s
        out += k.ljust(31) + "= %s\r\n" % v
    return out.encode()


class SettingsMenusTest(ClientTestCase):
    xres, yres = 800, 600
    extra_config = {"debug": {"log_ui": 1}}

    def type_into_slider(self, client, value_text, typed):
        """[SHIFT] + left click on a slider turns it into a text field."""
        x, y, w, h = wait_text(client, value_text)[0]
        client.mouse_move(x + w // 2, y + h // 2)
        time.sleep(0.15)
        client.key_down("Shift_L")
        time.sleep(0.15)
        client.click()
        time.sleep(0.15)
        client.key_up("Shift_L")
        time.sleep(0.15)
        client.key(*["BackSpace"] * 8)
        client.type_text(typed)
        client.key("Return")

    def test_fov_and_a_key_binding_are_saved_byte_exactly_and_used_after_a_restart(self):
        client = self.start_client()
        click_text(client, "Settings")
        wait_text(client, "All settings")
        self.type_into_slider(client, "70.00", "90")
        wait_text(client, "90.00")
        click_text(client, "Apply changes")
        client.wait_for_line(r"Settings applied")

        click_text(client, "Controls")
        wait_text(client, "Color up")
        click_text(client, "Up")
        time.sleep(0.2)
        client.key("F1")
        client.wait_for_line(r"Key cube_color_up bound to 290")
        wait_text(client, "F1")
        reveal(client, "Reset")

        path = os.path.join(self.workdir, "config.ini")
        got = open(path, "rb").read()
        want = expected_ini(self.config(), {"camera_fov": "90.000000", "vsync": "60"},
                            {"cube_color_up": 290})
        self.assertEqual(got.decode(), want.decode())
        client.close_window()
        self.assertEqual(client.wait_exit(15), 0)

        # The next start reads both back: the screens show them.
        client = self.start_client(config_text=got.decode())
        click_text(client, "Settings")
        wait_text(client, "90.00")
        click_text(client, "Controls")
        wait_text(client, "F1")
        texts = layout(client)
        self.assertEqual(texts["F1"][0][1], texts["Color up"][0][1])  # on the binding's row
