// Heap settings for the whole process. The software OpenGL driver frees and allocates
// its per-draw vertex memory every frame; with glibc's defaults that memory goes back to
// the kernel each time and comes back as fresh zero-filled pages. Keeping the heap from
// shrinking lets every frame reuse the last one's pages.
#pragma once

// Once at start-up, before the window exists: large blocks from the heap rather than
// their own mappings, no trimming of the heap's top, and a generous top pad.
// Returns false when the C library refused a setting (nothing else changes then).
bool heap_keep_warm();
