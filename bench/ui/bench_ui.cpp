// One frame of a server-list-like screen: a window, a tab row, and a scrolling panel
// of rows of six buttons each.
#include "ui/ui.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

// Builds the same immediate-mode screen again in every iteration and counts the draw commands it
// leaves. The context lives across iterations, so only the first frame starts from a fresh one.
// Begin and end calls must stay paired and nested as they are here.
static void BM_ServerListFrame(benchmark::State& state) {
    auto ctx = std::make_unique<UiContext>();
    ui_init(*ctx);
    const int rows = static_cast<int>(state.range(0));
    // The pointer rests inside the window, so the frames are built with the mouse over the list.
    ui_input_mousemove(*ctx, 400, 300);
    size_t commands = 0;
    for (auto _ : state) {
        UiContext& c = *ctx;
        ui_begin(c);
        if (ui_begin_window(c, "Main", {100, 0, 600, 600}, UI_OPT_NOTITLE | UI_OPT_NOFRAME)) {
            int tabs[] = {90, 90, 90, -1};
            ui_layout_row(c, 4, tabs, 0);
            ui_button(c, "Servers", 0, UI_OPT_ALIGNCENTER | UI_OPT_NOINTERACT);
            ui_button(c, "Settings", 0, UI_OPT_ALIGNCENTER);
            ui_button(c, "Controls", 0, UI_OPT_ALIGNCENTER);
            ui_button(c, "123 players on 45 servers", 0, UI_OPT_ALIGNRIGHT | UI_OPT_NOINTERACT);
            int full = -1;
            ui_layout_row(c, 1, &full, -1);
            ui_begin_panel(c, "Servers");
            int cols[] = {70, 20, 200, 120, 60, -1};
            char name[32];
            for (int i = 0; i < rows; i++) {
                // Most labels repeat in every row, so the row index is pushed as an id around its
                // buttons and popped after them.
                ui_push_id(c, &i, sizeof i);
                ui_layout_row(c, 6, cols, 0);
                snprintf(name, sizeof name, "Server number %d", i);
                ui_button(c, "12/32", 0, UI_OPT_NOFRAME);
                // Icon numbers run from 64 to 163 and then repeat.
                ui_button(c, "", 64 + i % 100, UI_OPT_NOFRAME);
                ui_button(c, name, 0, UI_OPT_NOFRAME);
                ui_button(c, "hallway", 0, UI_OPT_NOFRAME);
                ui_button(c, "ctf", 0, UI_OPT_NOFRAME | UI_OPT_ALIGNCENTER);
                ui_button(c, "42ms", 0, UI_OPT_NOFRAME | UI_OPT_ALIGNCENTER);
                ui_pop_id(c);
            }
            ui_end_panel(c);
            ui_end_window(c);
        }
        ui_end(c);
        // Read after the frame is closed; the last frame's count is reported.
        commands = ui_commands(c).size();
    }
    state.counters["commands"] = static_cast<double>(commands);
}
// At six buttons a row, the largest case builds 30,000 of them per frame.
BENCHMARK(BM_ServerListFrame)->Arg(50)->Arg(500)->Arg(5000);
