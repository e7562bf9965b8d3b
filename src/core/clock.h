// The program's one clock: monotonic seconds since it was first read, in double (a float
// loses milliseconds after a few hours). The session, the menus, the HUD and the game all
// read it; tests drive their own.
#pragma once

double clock_now();
// Replaces the clock (tests); null goes back to the steady clock.
void clock_set_source(double (*source)());
