// Program life: start-up in a fixed order, the frame loop, the exit handler.
//
//   main_run(argc, argv)   the whole program; returns the exit status
//   main_init()            brings up every module once the OpenGL context exists
//   main_shutdown()        exit handler: stops workers, disconnects, closes the window
//   fps                    the measured frame rate, integer part of 1/dt
#pragma once

extern int fps;

int main_run(int argc, char** argv);
void main_init();
void main_shutdown();

// The working directories made at start, in order.
constexpr const char* MAIN_DIRECTORIES[] = {"logs", "cache", "screenshots", "vxl"};
