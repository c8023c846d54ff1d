// The terminalio module's table.

#include "shared-bindings/terminalio/terminalio.h"

#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/terminalio/terminal.h"
#include "shared-module/terminalio/builtin_font.h"

// Builds the terminalio module as one constant table that publishes the Terminal type and, as
// FONT, the supervisor terminal's own font object, and then registers it for import.
static const nb_rom_map_elem_t terminalio_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_terminalio)},
    {NB_ROM_QSTR(NB_QSTR_Terminal), NB_ROM_PTR(&terminalio_terminal_type)},
    {NB_ROM_QSTR(NB_QSTR_FONT), NB_ROM_PTR(&supervisor_terminal_font)},
};
static NB_DEFINE_CONST_DICT(terminalio_globals, terminalio_globals_table);

// The cast only satisfies the record's non-const field; the dict stays constant.
const nb_obj_module_t nb_module_terminalio = {{&nb_type_module},
                                              const_cast<nb_obj_dict_t *>(&terminalio_globals)};
NB_REGISTER_MODULE(NB_QSTR_terminalio, nb_module_terminalio);
