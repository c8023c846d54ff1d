// The collections module: deque, namedtuple and OrderedDict (the types live with the containers).

#include "py/objdeque.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"

// Exposes deque, namedtuple and OrderedDict to scripts: a constant table maps their interned names
// to static objects, a dict wraps the table, and the module object takes that dict as its globals,
// so no function has to run to register them.
static const nb_rom_map_elem_t collections_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_collections)},
    {NB_ROM_QSTR(NB_QSTR_deque), NB_ROM_PTR(&nb_type_deque)},
    {NB_ROM_QSTR(NB_QSTR_namedtuple), NB_ROM_PTR(&nb_collections_namedtuple_obj)},
    {NB_ROM_QSTR(NB_QSTR_OrderedDict), NB_ROM_PTR(&nb_type_ordereddict)},
};
static NB_DEFINE_CONST_DICT(collections_globals, collections_globals_table);

const nb_obj_module_t nb_module_collections = {{&nb_type_module},
                                               const_cast<nb_obj_dict_t *>(&collections_globals)};
