// The polymorphic iterator with a finaliser, for iterators that hold an outside resource: the
// collector (or an explicit __del__) calls the stored finaliser once the iterator is garbage.

#include "py/objiter.h"

#include "py/map.h"
#include "py/objdict.h"
#include "py/objfun.h"

static nb_obj_t polymorph_fin_iternext(nb_obj_t self) {
    return nb_obj_to_ptr<nb_obj_polymorph_iter_with_finaliser_t>(self)->iternext(self);
}

static nb_obj_t polymorph_fin_del(nb_obj_t self) {
    return nb_obj_to_ptr<nb_obj_polymorph_iter_with_finaliser_t>(self)->finaliser(self);
}
static NB_DEFINE_CONST_FUN_OBJ_1(polymorph_fin_del_obj, polymorph_fin_del);

static const nb_rom_map_elem_t polymorph_fin_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___del__), NB_ROM_PTR(&polymorph_fin_del_obj)},
};
static NB_DEFINE_CONST_DICT(polymorph_fin_locals_dict, polymorph_fin_locals_table);

NB_DEFINE_TYPE(nb_type_polymorph_iter_with_finaliser, 2, NB_QSTR_iterator,
               NB_TYPE_FLAG_ITER_IS_ITERNEXT, nb_slot_iternext(polymorph_fin_iternext),
               nb_slot_locals_dict(&polymorph_fin_locals_dict));

nb_obj_t nb_obj_new_polymorph_iter_with_finaliser(nb_fun_1_t iternext, nb_fun_1_t finaliser) {
    auto *it = static_cast<nb_obj_polymorph_iter_with_finaliser_t *>(
        nb_obj_malloc_with_finaliser_helper(sizeof(nb_obj_polymorph_iter_with_finaliser_t),
                                            &nb_type_polymorph_iter_with_finaliser));
    it->iternext = iternext;
    it->finaliser = finaliser;
    return NB_OBJ_FROM_PTR(it);
}
