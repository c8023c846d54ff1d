#pragma once
// The gifio module: GIF playback into bitmaps, and the GIF writer.

struct nb_obj_module_t;

// The gifio module object (for the table of built-in modules).
extern const nb_obj_module_t nb_module_gifio;
