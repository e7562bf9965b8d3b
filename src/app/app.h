// Program life: start-up in a fixed order, the frame loop, the exit handler.
//
//   main_run(argc, argv)   the whole program; returns the exit status
//   main_init()            brings up every module once the OpenGL context exists
//   main_shutdown()        exit handler: stops workers, disconnects, closes the window
//   fps                    the measured frame rate, integer part of 1/dt
#pragma once

#include "core/paths.h"

extern int fps;

int main_run(int argc, char** argv);
void main_init();
void main_shutdown();

// The folders made at start, in order, each inside its kind's base folder.
struct MainDirectory {
    UserDir kind;
    const char* name;
};
constexpr MainDirectory MAIN_DIRECTORIES[] = {{USER_DIR_STATE, "logs"},
                                              {USER_DIR_CACHE, "cache"},
                                              {USER_DIR_DATA, "screenshots"},
                                              {USER_DIR_DATA, "vxl"}};
