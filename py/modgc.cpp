// The gc module: collection on demand, automatic collection on and off, heap figures.

#include "py/gc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/state.h"

// Gives scripts a handle on the collector: they can run it at once, switch automatic collection on
// or off, and read heap figures. The switch is a flag in the interpreter's memory state, not in
// the module, so enable and disable just write it and isenabled reads it back. Both figures come
// from a fresh gc_info call, so they can change between two calls.
static nb_obj_t gc_collect_fn(void) {
    gc_collect();
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_0(gc_collect_obj, gc_collect_fn);

static nb_obj_t gc_enable(void) {
    NB_STATE_MEM(gc_auto_collect_enabled) = 1;
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_0(gc_enable_obj, gc_enable);

static nb_obj_t gc_disable(void) {
    // gc_collect_fn does not test this flag, so an explicit collect() still calls the collector.
    NB_STATE_MEM(gc_auto_collect_enabled) = 0;
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_0(gc_disable_obj, gc_disable);

static nb_obj_t gc_isenabled(void) {
    return nb_obj_new_bool(NB_STATE_MEM(gc_auto_collect_enabled) != 0);
}
static NB_DEFINE_CONST_FUN_OBJ_0(gc_isenabled_obj, gc_isenabled);

// Bytes in use.
static nb_obj_t gc_mem_alloc(void) {
    gc_info_t info;
    gc_info(&info);
    return nb_obj_new_int_from_uint(info.used);
}
static NB_DEFINE_CONST_FUN_OBJ_0(gc_mem_alloc_obj, gc_mem_alloc);

// Free bytes, plus the area the port could still lend when the heap grows.
static nb_obj_t gc_mem_free(void) {
    gc_info_t info;
    gc_info(&info);
    // With 1000 bytes free and 4000 still to lend this gives 5000, so mem_alloc plus mem_free can
    // exceed the present heap.
    return nb_obj_new_int_from_uint(info.free + gc_get_max_new_split());
}
static NB_DEFINE_CONST_FUN_OBJ_0(gc_mem_free_obj, gc_mem_free);

static const nb_rom_map_elem_t gc_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_gc)},
    {NB_ROM_QSTR(NB_QSTR_collect), NB_ROM_PTR(&gc_collect_obj)},
    {NB_ROM_QSTR(NB_QSTR_enable), NB_ROM_PTR(&gc_enable_obj)},
    {NB_ROM_QSTR(NB_QSTR_disable), NB_ROM_PTR(&gc_disable_obj)},
    {NB_ROM_QSTR(NB_QSTR_isenabled), NB_ROM_PTR(&gc_isenabled_obj)},
    {NB_ROM_QSTR(NB_QSTR_mem_alloc), NB_ROM_PTR(&gc_mem_alloc_obj)},
    {NB_ROM_QSTR(NB_QSTR_mem_free), NB_ROM_PTR(&gc_mem_free_obj)},
};
static NB_DEFINE_CONST_DICT(gc_globals, gc_globals_table);

const nb_obj_module_t nb_module_gc = {{&nb_type_module}, const_cast<nb_obj_dict_t *>(&gc_globals)};
