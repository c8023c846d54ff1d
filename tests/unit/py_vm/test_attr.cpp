// Attribute lookup with binding, member conversion, stores through properties, names.

#include "vm_support.h"

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"
#include "py/state.h"

namespace {

// The tests compare three objects, widget, gadget and custom, whose types share one members table.
// Differences in what a lookup gives therefore come from the type's flag or its attr handler, not
// from the members.
class AttrTest : public VmTest {};

// Small ints of equal value compare equal as handles, which the EXPECT_EQ checks on raw nb_obj_t
// values depend on.
nb_obj_t I(nb_int_t v) {
    return nb_obj_new_small_int(v);
}

// Returning the argument lets a test see which self was bound by looking at the result of the
// call.
nb_obj_t ident(nb_obj_t self) {
    return self;
}
nb_obj_t forty_two(nb_obj_t) {
    return I(42);
}
// Holds the (self, value) pair of the latest setter call, or null after a test has reset it. A new
// call replaces the pair, so earlier calls aren't counted.
nb_obj_t set_calls;
nb_obj_t record_set(nb_obj_t self, nb_obj_t value) {
    nb_obj_t pair[2] = {self, value};
    set_calls = nb_obj_new_tuple(2, pair);
    test_keep(set_calls);
    return nb_const_none;
}
NB_DEFINE_CONST_FUN_OBJ_1(ident_obj, ident);
NB_DEFINE_CONST_FUN_OBJ_1(forty_two_obj, forty_two);
NB_DEFINE_CONST_FUN_OBJ_2(record_set_obj, record_set);

// The static and class method wrap the same function as the plain `method` entry, so the self they
// deliver is the one thing that differs.
const nb_obj_static_class_method_t smeth_obj = {{&nb_type_staticmethod}, NB_ROM_PTR(&ident_obj)};
const nb_obj_static_class_method_t cmeth_obj = {{&nb_type_classmethod}, NB_ROM_PTR(&ident_obj)};
// The accessors are in the order getter, setter, deleter, with None for an absent one. This
// property can be read and written but not deleted; the next two drop the setter and then the
// getter as well.
const nb_obj_property_t prop_obj = {
    {&nb_type_property}, NB_ROM_PTR(&forty_two_obj), NB_ROM_PTR(&record_set_obj), nb_const_none};
const nb_obj_property_t ro_obj = {
    {&nb_type_property}, NB_ROM_PTR(&forty_two_obj), nb_const_none, nb_const_none};
const nb_obj_property_t unreadable_obj = {
    {&nb_type_property}, nb_const_none, nb_const_none, nb_const_none};

const nb_rom_map_elem_t widget_table[] = {
    {nb_obj_new_qstr(NB_QSTR_method), NB_ROM_PTR(&ident_obj)},
    {nb_obj_new_qstr(NB_QSTR_smeth), NB_ROM_PTR(&smeth_obj)},
    {nb_obj_new_qstr(NB_QSTR_cmeth), NB_ROM_PTR(&cmeth_obj)},
    {nb_obj_new_qstr(NB_QSTR_prop), NB_ROM_PTR(&prop_obj)},
    {nb_obj_new_qstr(NB_QSTR_ro), NB_ROM_PTR(&ro_obj)},
    {nb_obj_new_qstr(NB_QSTR_unreadable), NB_ROM_PTR(&unreadable_obj)},
    {nb_obj_new_qstr(NB_QSTR_seven), nb_obj_new_small_int(7)},
};
// Both counts are computed from the table, so a new row needs no change here. The cast drops const
// to fit the field type, but the table stays constant data and must not be stored into.
const nb_obj_dict_t widget_dict = {{&nb_type_dict},
                                   {1, 1, 1, sizeof(widget_table) / sizeof(widget_table[0]),
                                    sizeof(widget_table) / sizeof(widget_table[0]),
                                    (nb_map_elem_t *)widget_table}};

// The flag makes lookups on this type run property accessors. Without it, the same entry is
// reported as missing, as gadget_type shows.
NB_DEFINE_TYPE(widget_type, 1, NB_QSTR_Widget, NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
               nb_slot_locals_dict(&widget_dict));
// The same table on a type that does not declare special accessors: properties are invisible.
NB_DEFINE_TYPE(gadget_type, 1, NB_QSTR_Gadget, NB_TYPE_FLAG_NONE,
               nb_slot_locals_dict(&widget_dict));

// A bare header is enough for an instance, since none of the functions in the table reads any
// instance data.
const nb_obj_base_t widget_rec = {&widget_type};
const nb_obj_base_t gadget_rec = {&gadget_type};
const nb_obj_t widget = NB_OBJ_FROM_PTR(&widget_rec);
const nb_obj_t gadget = NB_OBJ_FROM_PTR(&gadget_rec);

// A type with its own attr handler: answers `x`, accepts stores of `x`, raises for `boom` and
// `oops`, and asks for the generic lookup otherwise.
nb_obj_t custom_x = NB_OBJ_NULL;
// A null dest[0] on entry means a load, which is answered in dest[0] or handed to the generic
// lookup by putting the sentinel in dest[1]. Otherwise it is a store with the value in dest[1].
// The two raising names are tested first, so they raise for loads and stores alike.
void custom_attr(nb_obj_t, qstr attr, nb_obj_t *dest) {
    if (attr == NB_QSTR_boom) {
        nb_raise_AttributeError(NB_ERROR_TEXT("boom"));
    }
    if (attr == NB_QSTR_oops) {
        nb_raise_ValueError(NB_ERROR_TEXT("oops"));
    }
    if (dest[0] == NB_OBJ_NULL) {
        if (attr == NB_QSTR_x) {
            dest[0] = I(1);
        } else {
            dest[1] = NB_OBJ_SENTINEL;
        }
    } else if (attr == NB_QSTR_x) {
        custom_x = dest[1];
        // Clearing dest[0] reports that the store was done. For other names dest is left
        // untouched, which the caller turns into "can't set attribute".
        dest[0] = NB_OBJ_NULL;
    }
}
// The second argument matches the number of slots that follow: two here, one for the types above.
NB_DEFINE_TYPE(custom_type, 2, NB_QSTR_Custom, NB_TYPE_FLAG_NONE, nb_slot_attr(custom_attr),
               nb_slot_locals_dict(&widget_dict));
const nb_obj_base_t custom_rec = {&custom_type};
const nb_obj_t custom = NB_OBJ_FROM_PTR(&custom_rec);

struct Lookup {
    nb_obj_t d0, d1;
};
// The array isn't initialised, so nb_load_method_maybe has to write both entries even for a
// missing name. It reports a miss as null instead of raising.
Lookup lookup(nb_obj_t obj, const char *name) {
    nb_obj_t dest[2];
    nb_load_method_maybe(obj, vm_qstr(name), dest);
    return {dest[0], dest[1]};
}

TEST_F(AttrTest, MethodLookupBindsTheRightSelf) {
    const nb_obj_t type = NB_OBJ_FROM_PTR(&widget_type);
    // The self column tells the kinds apart: a plain function gets the instance, a static method
    // gets none, and a class method gets the type. For `prop` the getter has already run, so the
    // result is 42 and there is nothing left to call.
    struct Case {
        const char *name;
        nb_obj_t fun, self;
    } cases[] = {
        {"method", NB_ROM_PTR(&ident_obj), widget},
        {"smeth", NB_ROM_PTR(&ident_obj), NB_OBJ_NULL},
        {"cmeth", NB_ROM_PTR(&ident_obj), type},
        {"seven", I(7), NB_OBJ_NULL},
        {"prop", I(42), NB_OBJ_NULL},
        {"__class__", type, NB_OBJ_NULL},
        {"missing", NB_OBJ_NULL, NB_OBJ_NULL},
    };
    for (const Case &c : cases) {
        Lookup r = lookup(widget, c.name);
        EXPECT_EQ(r.d0, c.fun) << c.name;
        EXPECT_EQ(r.d1, c.self) << c.name;
    }
}

TEST_F(AttrTest, PropertyVisibleOnlyWithSpecialAccessors) {
    // Null here means the lookup hides the property altogether and doesn't hand out the raw
    // property object.
    EXPECT_EQ(lookup(gadget, "prop").d0, NB_OBJ_NULL);
    EXPECT_EQ(lookup(gadget, "method").d1, gadget);
    // With the flag set the property is found, but it has no getter, so the load raises instead of
    // reporting a missing name.
    EXPECT_EQ(test_raises([] { nb_load_attr(widget, NB_QSTR_unreadable); }),
              "AttributeError: unreadable attribute");
}

// An iterator has no `__next__` entry of its own to find: the lookup supplies the built-in next
// with the iterator as self, so it.__next__() acts as next(it). A list can be iterated but isn't
// an iterator, so it gets nothing.
TEST_F(AttrTest, IteratorsAnswerNextWithTheBuiltin) {
    nb_obj_t list = test_keep(nb_obj_new_list(0, nullptr));
    nb_obj_t it = test_keep(nb_getiter(list, nullptr));
    Lookup r = lookup(it, "__next__");
    EXPECT_EQ(r.d0, NB_ROM_PTR(&nb_builtin_next_obj));
    EXPECT_EQ(r.d1, it);
    EXPECT_EQ(lookup(list, "__next__").d0, NB_OBJ_NULL);
}

TEST_F(AttrTest, AttrHandlerFirstThenTheGenericLookup) {
    EXPECT_EQ(nb_load_attr(custom, NB_QSTR_x), I(1));
    // The handler doesn't know `method` and leaves the sentinel, so this result comes from the
    // type's table and is bound to the instance as usual.
    EXPECT_EQ(lookup(custom, "method").d1, custom);
    nb_store_attr(custom, NB_QSTR_x, I(9));
    // The handler answers loads of `x` with a constant 1, so the stored value has to be checked
    // through custom_x and not by loading it again.
    EXPECT_EQ(custom_x, I(9));
}

TEST_F(AttrTest, LoadAttrMakesBoundMethodsThatCompareAndHash) {
    nb_obj_t m1 = test_keep(nb_load_attr(widget, NB_QSTR_method));
    nb_obj_t m2 = test_keep(nb_load_attr(widget, NB_QSTR_method));
    ASSERT_TRUE(nb_obj_is_exact_type(m1, &nb_type_bound_meth));
    // Each load builds a new object, so equality can't rest on identity. Equal methods must also
    // hash alike, or they would fail as dict keys.
    EXPECT_NE(m1, m2);
    EXPECT_TRUE(nb_obj_equal(m1, m2));
    EXPECT_EQ(nb_unary_op(NB_UNARY_OP_HASH, m1), nb_unary_op(NB_UNARY_OP_HASH, m2));
    EXPECT_EQ(nb_call_function_0(m1), widget);
    // The function is the same but the bound self differs, which is enough to make the methods
    // unequal.
    nb_obj_t other = test_keep(nb_load_attr(gadget, NB_QSTR_method));
    EXPECT_FALSE(nb_obj_equal(m1, other));
    // Not a method: the value itself.
    EXPECT_EQ(nb_load_attr(widget, NB_QSTR_seven), I(7));
}

TEST_F(AttrTest, MissingAttributeMessages) {
    EXPECT_EQ(test_raises([] { nb_load_attr(widget, NB_QSTR_nope); }),
              "AttributeError: 'Widget' object has no attribute 'nope'");
    EXPECT_EQ(test_raises([] { nb_load_attr(NB_OBJ_FROM_PTR(&widget_type), NB_QSTR_nope); }),
              "AttributeError: type object 'Widget' has no attribute 'nope'");
}

// With a last argument of false, an AttributeError becomes a null result and a ValueError still
// gets out. With true, the ValueError is swallowed too.
TEST_F(AttrTest, ProtectedLookupSwallowsOnlyWhatItShould) {
    nb_obj_t dest[2] = {I(1), I(1)};
    nb_load_method_protected(custom, NB_QSTR_boom, dest, false);
    EXPECT_EQ(dest[0], NB_OBJ_NULL);
    EXPECT_EQ(test_raises([&] { nb_load_method_protected(custom, NB_QSTR_oops, dest, false); }),
              "ValueError: oops");
    // The entry is already null from the `boom` lookup. Refilling it makes the next check show
    // that this call really cleared it.
    dest[0] = I(1);
    nb_load_method_protected(custom, NB_QSTR_oops, dest, true);
    EXPECT_EQ(dest[0], NB_OBJ_NULL);
}

TEST_F(AttrTest, NativeMethodOnTheClassChecksItsSelf) {
    nb_obj_t dest[2] = {NB_OBJ_NULL, NB_OBJ_NULL};
    // With no self to bind, a native function taken from a class could later be called with any
    // first argument. It is therefore wrapped in an object that compares that argument with the
    // class before the function runs.
    nb_convert_member_lookup(NB_OBJ_NULL, &widget_type, NB_ROM_PTR(&ident_obj), dest);
    ASSERT_TRUE(nb_obj_is_exact_type(dest[0], &nb_type_checked_fun));
    EXPECT_EQ(dest[1], NB_OBJ_NULL);
    nb_obj_t checked = test_keep(dest[0]);
    EXPECT_EQ(nb_call_function_1(checked, widget), widget);
    EXPECT_EQ(test_raises([&] { nb_call_function_1(checked, I(5)); }),
              "TypeError: self must be of type Widget, not int");
    // On `object`, and with a self, nothing is wrapped.
    nb_convert_member_lookup(NB_OBJ_NULL, &nb_type_object, NB_ROM_PTR(&ident_obj), dest);
    EXPECT_EQ(dest[0], NB_ROM_PTR(&ident_obj));
}

TEST_F(AttrTest, ClassmethodOnAClassGetsThatClass) {
    nb_obj_t dest[2];
    // The two calls below cover both sources of the bound class: the object looked up on when
    // there is one, otherwise the type that is passed in.
    nb_obj_t cls = NB_OBJ_FROM_PTR(&widget_type);
    // Looked up through a class object, self is that class (its type is `type`).
    nb_convert_member_lookup(cls, &nb_type_type, NB_ROM_PTR(&cmeth_obj), dest);
    EXPECT_EQ(dest[1], cls);
    nb_convert_member_lookup(NB_OBJ_NULL, &gadget_type, NB_ROM_PTR(&cmeth_obj), dest);
    EXPECT_EQ(dest[1], NB_OBJ_FROM_PTR(&gadget_type));
}

TEST_F(AttrTest, StoreThroughPropertySucceedsOnlyWithTheAccessor) {
    // Reset first, so that a pair left by an earlier setter call can't satisfy the check after the
    // store.
    set_calls = NB_OBJ_NULL;
    nb_store_attr(widget, NB_QSTR_prop, I(5));
    ASSERT_NE(set_calls, NB_OBJ_NULL);
    size_t len;
    nb_obj_t *items;
    nb_obj_tuple_get(set_calls, &len, &items);
    EXPECT_EQ(items[0], widget);
    EXPECT_EQ(items[1], I(5));
    // No deleter, no setter, no property at all: the store is refused.
    EXPECT_EQ(test_raises([] { nb_store_attr(widget, NB_QSTR_prop, NB_OBJ_NULL); }),
              "AttributeError: can't set attribute 'prop'");
    EXPECT_EQ(test_raises([] { nb_store_attr(widget, NB_QSTR_ro, I(1)); }),
              "AttributeError: can't set attribute 'ro'");
    EXPECT_EQ(test_raises([] { nb_store_attr(widget, NB_QSTR_other, I(1)); }),
              "AttributeError: can't set attribute 'other'");
    EXPECT_EQ(test_raises([] { nb_store_attr(custom, NB_QSTR_ro, I(1)); }),
              "AttributeError: can't set attribute 'ro'");
}

// ---- Names --------------------------------------------------------------------------------

TEST_F(AttrTest, NamesSearchLocalsGlobalsOverrideBuiltins) {
    // One name is given a different value at each level: 1 in the override dict, 2 in globals and
    // 3 in locals. Deleting from the innermost level outwards then uncovers the next value each
    // time, which shows the search order.
    qstr q = vm_qstr("spam");
    EXPECT_EQ(test_raises([&] { nb_load_global(q); }), "NameError: name 'spam' isn't defined");
    // The built-ins come last.
    EXPECT_EQ(nb_load_name(NB_QSTR_ValueError), NB_OBJ_FROM_PTR(&nb_type_ValueError));
    nb_obj_t override = test_keep(nb_obj_new_dict(1));
    NB_STATE_VM(nb_module_builtins_override_dict) = nb_obj_to_ptr<nb_obj_dict_t>(override);
    nb_obj_dict_store(override, nb_obj_new_qstr(q), I(1));
    EXPECT_EQ(nb_load_global(q), I(1));
    nb_store_global(q, I(2));
    EXPECT_EQ(nb_load_name(q), I(2));
    // Distinct locals are searched first and written by the name stores.
    nb_obj_t locals = test_keep(nb_obj_new_dict(1));
    // Locals and globals are the same dict at start, so without this switch the name stores below
    // would write to globals.
    nb_locals_set(nb_obj_to_ptr<nb_obj_dict_t>(locals));
    nb_store_name(q, I(3));
    EXPECT_EQ(nb_load_name(q), I(3));
    EXPECT_EQ(nb_load_global(q), I(2));
    nb_delete_name(q);
    EXPECT_EQ(nb_load_name(q), I(2));
    // Deleting a name looks in the current locals alone: `spam` is still in globals, yet the
    // second delete fails.
    EXPECT_EQ(test_raises([&] { nb_delete_name(q); }), "KeyError: spam");
    nb_delete_global(q);
    EXPECT_EQ(nb_load_name(q), I(1));
    // Puts back the starting arrangement, in which locals and globals are one dict.
    nb_locals_set(nb_globals_get());
}

TEST_F(AttrTest, InitialState) {
    nb_map_elem_t *e = nb_map_lookup(&NB_STATE_VM(dict_main).map, nb_obj_new_qstr(NB_QSTR___name__),
                                     NB_MAP_LOOKUP);
    // A failed ASSERT leaves the test, which keeps the next line from reading through a null
    // pointer.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, nb_obj_new_qstr(NB_QSTR___main__));
    EXPECT_EQ(nb_locals_get(), &NB_STATE_VM(dict_main));
    EXPECT_EQ(nb_globals_get(), &NB_STATE_VM(dict_main));
    EXPECT_EQ(test_repr(NB_STATE_VM(sys_mutable)[NB_SYS_MUTABLE_PATH]), "['']");
    EXPECT_EQ(test_repr(NB_OBJ_FROM_PTR(&NB_STATE_VM(nb_sys_argv_obj))), "[]");
    EXPECT_EQ(NB_STATE_VM(nb_loaded_modules_dict).map.used, 0u);
    EXPECT_EQ(NB_STATE_THREAD(nb_pending_exception), NB_OBJ_NULL);
}

} // namespace
