// GLSL programs from source text: compile, link, log what failed.
#pragma once

// The linked program's name, or 0 when OpenGL 2 is missing or a stage fails (logged with
// `what`); callers then draw without it.
unsigned shader_program_build(const char* vertex, const char* fragment, const char* what);
