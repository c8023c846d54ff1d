/*
 * Declares the Terminal type, whose three slots terminal.cpp fills in.
 */
#pragma once
// terminalio.Terminal.

#include "py/obj.h"
#include "shared-module/terminalio/terminal.h"

extern const nb_obj_type_def_t<3> terminalio_terminal_type;
