#pragma once
// The jpegio module: baseline JPEG decoding into bitmaps.

struct nb_obj_module_t;

// The jpegio module object (for the table of built-in modules).
extern const nb_obj_module_t nb_module_jpegio;
