// Enumerations of native modules: printing, lookup by value, and the type check of arguments.

#include "classes_support.h"

#include "py/enum.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objexcept.h"
#include "py/print.h"

namespace {

// Builds a two-member enumeration from constant objects, then checks lookup by number, printing
// and the refusal of foreign objects. Type and members refer to each other: each member holds the
// type's address, and the type reaches the members through its locals dictionary, so the type is
// declared here ahead of its definition.
extern const nb_obj_type_def_t<2> test_direction_type;
const kl_enum_obj_t direction_input = {{&test_direction_type}, 0, int16_t(NB_QSTR_INPUT)};
const kl_enum_obj_t direction_output = {{&test_direction_type}, 1, int16_t(NB_QSTR_OUTPUT)};

const nb_rom_map_elem_t direction_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_INPUT), NB_ROM_PTR(&direction_input)},
    {NB_ROM_QSTR(NB_QSTR_OUTPUT), NB_ROM_PTR(&direction_output)},
};
NB_DEFINE_CONST_DICT(direction_locals_dict, direction_locals_table);

void direction_print(const nb_print_t *print, nb_obj_t self, nb_print_kind_t kind) {
    (void)kind;
    // The module part of the printed name comes from this argument, giving
    // digitalio.Direction.OUTPUT.
    kl_enum_print(print, self, NB_QSTR_digitalio);
}

// The 2 counts the slots listed and must agree with the earlier declaration.
NB_DEFINE_TYPE(test_direction_type, 2, NB_QSTR_Direction, NB_TYPE_FLAG_NONE,
               nb_slot_print(direction_print), nb_slot_locals_dict(&direction_locals_dict));

using EnumTest = ClassesTest;

TEST_F(EnumTest, MembersPrintWithModuleAndTypeAndAreFoundByValue) {
    const nb_obj_type_t *type = &test_direction_type;
    EXPECT_EQ(kl_enum_find(type, 1), NB_OBJ_FROM_PTR(&direction_output));
    EXPECT_EQ(kl_enum_find(type, 0), NB_OBJ_FROM_PTR(&direction_input));
    // An unknown number gives a null object, not an exception.
    EXPECT_EQ(kl_enum_find(type, 7), NB_OBJ_NULL);
    EXPECT_EQ(test_repr(NB_OBJ_FROM_PTR(&direction_output)), "digitalio.Direction.OUTPUT");
    EXPECT_EQ(kl_enum_value(type, NB_OBJ_FROM_PTR(&direction_output), NB_QSTR_direction), 1);
}

TEST_F(EnumTest, ValueOfAnotherTypeIsATypeError) {
    nb_obj_t exc = test_catch([] {
        // The int 1 equals OUTPUT's number and is still refused.
        kl_enum_value(&test_direction_type, nb_obj_new_small_int(1), NB_QSTR_direction);
    });
    EXPECT_EQ(test_exc_text(exc), "TypeError: direction must be of type Direction, not int");
}

} // namespace
