"""Playing against the local server, with the mouse and keys through the X server: shots
that hit the test's own players where they are aimed, the spade and blocks changing the
server's map, a thrown grenade and a typed chat line reaching another player."""

import math
import time
import unittest

from play import GROUND, PlayCase


class PlayTest(PlayCase):

    def test_shots_hit_the_peer_in_the_part_aimed_at(self):
        self.start_play()
        x, _, z = self.pos
        # Two of the first team 4 ahead (the client faces -x), side by side, facing it.
        peer = self.peer(0, 2, x - 4, z, 1, 0)
        (a, pa), (b, pb) = sorted(peer.players.items(), key=lambda kv: kv[1][2])
        self.player.wait_for_line(r"stand1 joined the Blue team", 15)
        # Their places reach the client with the world updates, and standing still where
        # they spawned they take no damage for the server's first 2 s.
        time.sleep(2.2)
        # Aim points from the body's boxes, the eye being where it stands: the chest below
        # the arm across it, the gun at the right hip (+z, facing +x), the middle of the head.
        cases = [
            (a, pa, (0.2, -0.1), 0, r"player %d health 40" % a),  # rifle in the torso: 60
            (a, pa, (0.6, 0.45), 2, r"player %d killed by \d+ kind 0" % a),  # the arms: 40 more
            (b, pb, (1.15, -0.05), 1, r"player %d killed by \d+ kind 1" % b),  # head shot
        ]
        for victim, (vx, vy, vz), (up, side), part, heard in cases:
            shot = self.shoot((vx, vy + up, vz + side))
            self.assertEqual((shot.group(1), int(shot.group(2)), int(shot.group(3))),
                             ("player", victim, part), "the client's own scan")
            peer.wait_for(heard)
            time.sleep(0.6)  # the rifle's delay, as the server counts it

    def test_the_spade_digs_the_aimed_block_out_of_the_servers_map(self):
        self.start_play()
        cx, cz = math.floor(self.pos[0]), math.floor(self.pos[2])
        self.player.key("1")  # the spade
        time.sleep(1)
        self.look_at((cx - 0.5, GROUND + 1, cz + 0.5))  # the top of the block ahead
        count = self.player.log_line_count()
        # Two swings, 0.2 s apart, break the block.
        self.click(hold=0.6)
        self.player.wait_for_line(r"Block action 1 at", 10, after=count)
        time.sleep(0.5)
        changes = self.map_changes(self.fetch_map("after.vxl"))
        self.assertEqual(changes, {(cx - 1, GROUND, cz): (False, (0, 0, 0))})

    def test_placed_blocks_and_a_block_line_are_in_the_servers_map(self):
        self.start_play()
        cx, cz = math.floor(self.pos[0]), math.floor(self.pos[2])
        self.player.key("2")  # the block
        time.sleep(1)
        # One block on the ground two ahead, then a line of five across one ahead.
        self.look_at((cx - 1.5, GROUND + 1, cz + 0.5))
        self.click()
        time.sleep(0.7)
        self.look_at((cx - 0.5, GROUND + 1, cz - 1.5))
        self.player.xdotool("mousedown", 3)
        time.sleep(0.2)
        self.look_at((cx - 0.5, GROUND + 1, cz + 2.5))
        self.player.xdotool("mouseup", 3)
        time.sleep(1)
        changes = self.map_changes(self.fetch_map("after.vxl"))
        grey = (111, 111, 111)  # the block colour the client joined with
        expected = {(cx - 2, GROUND + 1, cz): (True, grey)}
        for dz in range(-2, 3):
            expected[(cx - 1, GROUND + 1, cz + dz)] = (True, grey)
        self.assertEqual(changes, expected)

    def test_a_thrown_grenade_reaches_the_server_and_the_other_players(self):
        self.start_play(peers_ahead=12)
        x, y, z = self.pos
        peer = self.peer(0, 1, x - 12, z, 1, 0)
        self.player.wait_for_line(r"stand0 joined the Blue team", 15)
        self.player.key("4")  # the grenade
        time.sleep(1)
        self.click(hold=0.5)
        m = peer.wait_for(r"sees a grenade from \d+ fuse ([\d.]+) at ([-\d.]+) ([-\d.]+) ([-\d.]+)")
        fuse, gx, gy, gz = (float(v) for v in m.groups())
        self.assertGreater(fuse, 2.0)
        self.assertLess(fuse, 2.6, "three seconds less the half second it was held")
        # From where the player stands (wire axes: x, z, 63 - y).
        self.assertAlmostEqual(gx, x, delta=0.5)
        self.assertAlmostEqual(gy, z, delta=0.5)
        self.assertAlmostEqual(gz, 63 - y, delta=0.5)
        # It goes off at its fuse: the server's blast takes the ground where it lands.
        self.player.wait_for_line(r"Block action 3 at", 10)

    def test_a_chat_line_typed_with_the_keyboard_reaches_the_peer(self):
        self.start_play(peers_ahead=12)
        x, _, z = self.pos
        peer = self.peer(0, 1, x - 12, z, 1, 0)
        self.player.wait_for_line(r"stand0 joined the Blue team", 15)
        self.player.key("t")
        self.player.type_text("hello there")
        self.player.key("Return")
        peer.wait_for(r"hears \d+ kind 0: hello there$")
        # The command key opens the line with "/"; Tab completes the command.
        self.player.key("slash")
        self.player.type_text("he")
        self.player.key("Tab", "Return")
        peer.wait_for(r"hears \d+ kind 0: /help$")


if __name__ == "__main__":
    unittest.main()
