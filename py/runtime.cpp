// The runtime: per-run state, names, attributes and calls (operators, iteration and import
// helpers are in the runtime_*.cpp files beside this one).

#include "py/runtime.h"

#include <cstring>

#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime_deps.h"
#include "py/state.h"

// ---- Interpreter state ----------------------------------------------------------------------

// sys.argv is embedded in the state; give it the storage any list constructor gives.
static void init_embedded_list(nb_obj_list_t *list) {
    // The list record is part of the state, so its header is filled in by hand and just the item
    // array is allocated. alloc and items must agree: 4 slots, none in use yet.
    list->base.type = &nb_type_list;
    list->alloc = 4;
    list->len = 0;
    list->items = m_new<nb_obj_t>(4);
}

void nb_init(void) {
    // Must run before the rest: the steps below write into the state and allocate the dict tables
    // and the path list.
    nb_state_core_init();
    NB_STATE_VM(nb_optimise_value) = 0;

    nb_obj_dict_init(&NB_STATE_VM(nb_loaded_modules_dict), 3);
    nb_obj_dict_init(&NB_STATE_VM(dict_main), 1);
    // Lets the main program see __name__ == "__main__".
    nb_obj_dict_store(NB_OBJ_FROM_PTR(&NB_STATE_VM(dict_main)), nb_obj_new_qstr(NB_QSTR___name__),
                      nb_obj_new_qstr(NB_QSTR___main__));
    // While this is null, nb_load_global and nb_load_build_class go straight to the built-ins.
    NB_STATE_VM(nb_module_builtins_override_dict) = nullptr;
    // Locals and globals start as the same dict, so names stored at the top level are global.
    // nb_load_name compares the two pointers to avoid searching one dict twice.
    nb_locals_set(&NB_STATE_VM(dict_main));
    nb_globals_set(&NB_STATE_VM(dict_main));

    nb_obj_t path = nb_obj_new_list(0, nullptr);
    nb_obj_list_append(path, nb_obj_new_qstr(NB_QSTR_));
    NB_STATE_VM(sys_mutable)[NB_SYS_MUTABLE_PATH] = path;
    init_embedded_list(&NB_STATE_VM(nb_sys_argv_obj));
}

void nb_deinit(void) {}

// ---- Names ------------------------------------------------------------------------------------

static nb_map_elem_t *dict_find(nb_obj_dict_t *dict, qstr q) {
    // Gives null when the name is absent; callers test for that before reading value.
    return nb_map_find_qstr(&dict->map, nb_obj_new_qstr(q));
}

// Resolves a name that may be local: the locals dict first, then the whole nb_load_global chain. A
// local entry therefore hides a global or built-in of the same name.
nb_obj_t nb_load_name(qstr q) {
    nb_obj_dict_t *locals = nb_locals_get();
    if (locals != nb_globals_get()) {
        nb_map_elem_t *elem = dict_find(locals, q);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return nb_load_global(q);
}

// Search order is globals, then the override dict if there is one, then the built-in table. The
// first hit wins, so a program can shadow a built-in, and NameError is raised after all of them
// miss.
nb_obj_t nb_load_global(qstr q) {
    nb_map_elem_t *elem = dict_find(nb_globals_get(), q);
    if (elem == nullptr) {
        nb_obj_dict_t *override = NB_STATE_VM(nb_module_builtins_override_dict);
        if (override != nullptr) {
            elem = dict_find(override, q);
        }
        if (elem == nullptr) {
            // The cast just lets the read-only entry share elem with the dict lookups; the entry
            // is read here and not written.
            elem = const_cast<nb_map_elem_t *>(nb_builtins_find(q));
        }
        if (elem == nullptr) {
            nb_raise_msg_varg(&nb_type_NameError, NB_ERROR_TEXT("name '%q' isn't defined"), q);
        }
    }
    return elem->value;
}

// Stores a name in a namespace dict (refused when the dict is read-only).
static void store_name_in(nb_obj_dict_t *dict, qstr q, nb_obj_t value) {
    // The store below works on the bare map, so the read-only check has to be made on the dict
    // beforehand.
    nb_ensure_not_fixed(dict);
    nb_map_store_qstr(&dict->map, nb_obj_new_qstr(q), value);
}

void nb_store_name(qstr q, nb_obj_t value) {
    store_name_in(nb_locals_get(), q, value);
}

// Works on the current locals alone, with no fallback to the globals as nb_load_name has.
void nb_delete_name(qstr q) {
    nb_obj_dict_delete(NB_OBJ_FROM_PTR(nb_locals_get()), nb_obj_new_qstr(q));
}

void nb_store_global(qstr q, nb_obj_t value) {
    store_name_in(nb_globals_get(), q, value);
}

void nb_delete_global(qstr q) {
    nb_obj_dict_delete(NB_OBJ_FROM_PTR(nb_globals_get()), nb_obj_new_qstr(q));
}

// Looks in the override dict and then takes the built-in. The globals are skipped, so a global
// called __build_class__ does not change how class statements work.
nb_obj_t nb_load_build_class(void) {
    nb_obj_dict_t *override = NB_STATE_VM(nb_module_builtins_override_dict);
    if (override != nullptr) {
        nb_map_elem_t *elem = dict_find(override, NB_QSTR___build_class__);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return NB_OBJ_FROM_PTR(&nb_builtin___build_class___obj);
}

// ---- Attributes -------------------------------------------------------------------------------

static bool is_heap_or_rom_obj(nb_obj_t o) {
    // Null and the sentinel are markers without a type record, so they must be ruled out before a
    // caller asks for the object's type.
    return nb_obj_is_obj(o) && o != NB_OBJ_NULL && o != NB_OBJ_SENTINEL;
}

// Turns a raw class member into the pair a call needs: dest[0] is the value or function, dest[1]
// the object to pass as first argument. Several branches leave dest[1] untouched, so the caller
// must set both words to null beforehand. A null self means the member was looked up on the class,
// not on an instance.
void nb_convert_member_lookup(nb_obj_t self, const nb_obj_type_t *type, nb_obj_t member,
                              nb_obj_t *dest) {
    if (!is_heap_or_rom_obj(member)) {
        dest[0] = member;
        return;
    }
    const nb_obj_type_t *mtype = nb_obj_get_type(member);
    if (mtype->flags & NB_TYPE_FLAG_BINDS_SELF) {
        if (!(mtype->flags & NB_TYPE_FLAG_BUILTIN_FUN)) {
            // With a null self this also leaves dest[1] null, so a function fetched from its class
            // comes out plain and the caller supplies the first argument.
            dest[0] = member;
            dest[1] = self;
        } else if (type->flags & NB_TYPE_FLAG_INSTANCE_TYPE) {
            // A native function stored in a user class acts as a static method.
            dest[0] = member;
        } else if (self != NB_OBJ_NULL || type == &nb_type_object) {
            // Either there is a real instance to bind, or the method belongs to object, whose
            // methods suit any argument and need no checking wrapper.
            dest[0] = member;
            dest[1] = self;
        } else {
            // str.upper looked up on the class: calling it must check its first argument.
            dest[0] = nb_obj_new_checked_fun(type, member);
        }
    } else if (mtype == &nb_type_staticmethod) {
        // dest[1] stays null, so the wrapped function is called without self or class.
        dest[0] = nb_obj_to_ptr<nb_obj_static_class_method_t>(member)->fun;
    } else if (mtype == &nb_type_classmethod) {
        // The class passed on is that of the object used for the lookup, not the one where the
        // member was found. A class method of int reached through True gets bool, although type is
        // int by then. If self is itself a class, it is passed as it stands.
        nb_obj_t cls = NB_OBJ_FROM_PTR(type);
        if (self != NB_OBJ_NULL) {
            const nb_obj_type_t *self_type = nb_obj_get_type(self);
            cls = self_type == &nb_type_type ? self : NB_OBJ_FROM_PTR(self_type);
        }
        dest[0] = nb_obj_to_ptr<nb_obj_static_class_method_t>(member)->fun;
        dest[1] = cls;
    } else if (mtype == &nb_type_property && self != NB_OBJ_NULL &&
               !(type->flags & NB_TYPE_FLAG_INSTANCE_TYPE)) {
        // The getter runs during the lookup and its result becomes a plain value. Properties of
        // user classes, or ones looked up without an instance, fall to the last branch and are
        // returned as property objects.
        nb_obj_t getter = nb_obj_to_ptr<nb_obj_property_t>(member)->fget;
        if (getter == nb_const_none) {
            nb_raise_AttributeError(NB_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = nb_call_function_1(getter, self);
    } else {
        dest[0] = member;
    }
}

// Leaves one of three results in dest: both null for not found, a value with null beside it, or a
// function with its self. Absence is not an error here, but an attr handler or a property getter
// may still raise.
void nb_load_method_maybe(nb_obj_t obj, qstr attr, nb_obj_t *dest) {
    dest[0] = NB_OBJ_NULL;
    dest[1] = NB_OBJ_NULL;
    const nb_obj_type_t *type = nb_obj_get_type(obj);

    // Answered ahead of the type's own handler, so a handler is not consulted for __class__.
    if (attr == NB_QSTR___class__) {
        dest[0] = NB_OBJ_FROM_PTR(type);
        return;
    }
    // Any iterator kind (iternext, custom, stream) answers __next__ with the built-in next.
    if (attr == NB_QSTR___next__ &&
        (type->flags & (NB_TYPE_FLAG_ITER_IS_ITERNEXT | NB_TYPE_FLAG_ITER_IS_CUSTOM)) != 0) {
        // Calling the pair amounts to next(obj).
        dest[0] = NB_OBJ_FROM_PTR(&nb_builtin_next_obj);
        dest[1] = obj;
        return;
    }
    nb_attr_fun_t attr_fun = nb_type_get_attr(type);
    if (attr_fun != nullptr) {
        attr_fun(obj, attr, dest);
        // Anything but the sentinel in dest[1] makes the handler's answer final, including both
        // words null for "no such attribute".
        if (dest[1] != NB_OBJ_SENTINEL) {
            return;
        }
        // The handler asks for the generic lookup.
        dest[1] = NB_OBJ_NULL;
    }
    // A native type inherits the methods of its single native base (bool those of int, a named
    // tuple those of tuple); user classes searched their bases in their attr handler.
    for (;;) {
        const nb_obj_dict_t *locals = nb_type_get_locals_dict(type);
        if (locals != nullptr) {
            nb_map_elem_t *elem =
                nb_map_find_qstr(const_cast<nb_map_t *>(&locals->map), nb_obj_new_qstr(attr));
            if (elem != nullptr) {
                nb_obj_t member = elem->value;
                // A property on a type without the special-accessors flag is reported as not
                // found: dest is still null in both words.
                if (nb_obj_is_exact_type(member, &nb_type_property) &&
                    !(type->flags & NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)) {
                    return;
                }
                nb_convert_member_lookup(obj, type, member, dest);
                return;
            }
        }
        if (type->flags & NB_TYPE_FLAG_INSTANCE_TYPE) {
            return;
        }
        // The parent slot may hold a type or a tuple. Both begin with an object header, so its
        // type field tells them apart before the cast to nb_obj_type_t.
        const void *parent = nb_type_get_parent(type);
        if (parent == nullptr || parent == &nb_type_object ||
            static_cast<const nb_obj_base_t *>(parent)->type != &nb_type_type) {
            return; // no base, object, or a tuple of bases
        }
        // Only type moves up to the base; obj stays the same, so a method found there is still
        // bound to the original object.
        type = static_cast<const nb_obj_type_t *>(parent);
    }
}

// nb_load_method_maybe with absence turned into AttributeError, so dest[0] is non-null whenever
// this returns.
void nb_load_method(nb_obj_t obj, qstr attr, nb_obj_t *dest) {
    nb_load_method_maybe(obj, attr, dest);
    if (dest[0] != NB_OBJ_NULL) {
        return;
    }
    // For a class the message names the class itself; the general message would give the name of
    // its type.
    if (nb_obj_is_exact_type(obj, &nb_type_type)) {
        nb_raise_msg_varg(&nb_type_AttributeError,
                          NB_ERROR_TEXT("type object '%q' has no attribute '%q'"),
                          qstr(nb_obj_to_ptr<nb_obj_type_t>(obj)->name), attr);
    }
    nb_raise_msg_varg(&nb_type_AttributeError, NB_ERROR_TEXT("'%s' object has no attribute '%q'"),
                      nb_obj_get_type_str(obj), attr);
}

// Runs the lookup under a catch frame and reports an AttributeError as not found. With
// catch_all_exc every other exception is swallowed too; without it they travel on to the next
// outer frame.
void nb_load_method_protected(nb_obj_t obj, qstr attr, nb_obj_t *dest, bool catch_all_exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nb_load_method_maybe(obj, attr, dest);
        // The frame buffer is a local variable, so it must be unlinked before the function
        // returns.
        nlr_pop();
        return;
    }
    if (!catch_all_exc && !nb_obj_exception_match(nlr.ret_val, &nb_type_AttributeError)) {
        nlr_jump(nlr.ret_val);
    }
    // The lookup may have written part of its answer before raising, so both words are cleared
    // again.
    dest[0] = NB_OBJ_NULL;
    dest[1] = NB_OBJ_NULL;
}

// A method has to become a single object here, so a pair with self is wrapped in a newly made
// bound method. Code that calls at once can use nb_load_method and skip that object.
nb_obj_t nb_load_attr(nb_obj_t obj, qstr attr) {
    nb_obj_t dest[2];
    nb_load_method(obj, attr, dest);
    if (dest[1] == NB_OBJ_NULL) {
        return dest[0];
    }
    return nb_obj_new_bound_meth(dest[0], dest[1]);
}

// Stores value, or deletes the attribute when value is null. The type's handler is asked first,
// then a property in the type's own table; unlike the load, no base is searched here.
void nb_store_attr(nb_obj_t obj, qstr attr, nb_obj_t value) {
    const nb_obj_type_t *type = nb_obj_get_type(obj);
    nb_attr_fun_t attr_fun = nb_type_get_attr(type);
    if (attr_fun != nullptr) {
        // The sentinel in dest[0] tells the handler this is a store or delete rather than a load.
        // The handler sets dest[0] to null to report that it did the work.
        nb_obj_t dest[2] = {NB_OBJ_SENTINEL, value};
        attr_fun(obj, attr, dest);
        if (dest[0] == NB_OBJ_NULL) {
            return;
        }
    }
    // A property counts as handling the store only when it has the accessor for it; otherwise
    // the store fails like any other unhandled one.
    const nb_obj_dict_t *locals = nb_type_get_locals_dict(type);
    if (locals != nullptr) {
        nb_map_elem_t *elem =
            nb_map_find_qstr(const_cast<nb_map_t *>(&locals->map), nb_obj_new_qstr(attr));
        if (elem != nullptr && nb_obj_is_exact_type(elem->value, &nb_type_property)) {
            const nb_obj_property_t *prop = nb_obj_to_ptr<nb_obj_property_t>(elem->value);
            if (value != NB_OBJ_NULL) {
                if (prop->fset != NB_OBJ_NULL && prop->fset != nb_const_none) {
                    nb_call_function_2(prop->fset, obj, value);
                    return;
                }
            } else if (prop->fdel != NB_OBJ_NULL && prop->fdel != nb_const_none) {
                nb_call_function_1(prop->fdel, obj);
                return;
            }
        }
    }
    // Failed deletes end here as well and share the message.
    nb_raise_msg_varg(&nb_type_AttributeError, NB_ERROR_TEXT("can't set attribute '%q'"), attr);
}

// ---- Calls ------------------------------------------------------------------------------------

nb_obj_t nb_call_function_n_kw(nb_obj_t fun, size_t n_args, size_t n_kw, const nb_obj_t *args) {
    // args holds n_args positional values followed by n_kw key and value pairs, so n_args + 2 *
    // n_kw words. The call slot also receives fun, from which the callee reads its own record.
    const nb_obj_type_t *type = nb_obj_get_type(fun);
    nb_call_fun_t call = nb_type_get_call(type);
    if (call == nullptr) {
        nb_raise_msg_varg(&nb_type_TypeError, NB_ERROR_TEXT("'%q' object isn't callable"),
                          qstr(type->name));
    }
    return call(fun, n_args, n_kw, args);
}

nb_obj_t nb_call_function_0(nb_obj_t fun) {
    return nb_call_function_n_kw(fun, 0, 0, nullptr);
}

nb_obj_t nb_call_function_1(nb_obj_t fun, nb_obj_t arg) {
    // The parameter itself serves as a one-element array, which is valid just for the duration of
    // the call.
    return nb_call_function_n_kw(fun, 1, 0, &arg);
}

nb_obj_t nb_call_function_2(nb_obj_t fun, nb_obj_t arg1, nb_obj_t arg2) {
    nb_obj_t args[2] = {arg1, arg2};
    return nb_call_function_n_kw(fun, 2, 0, args);
}

// Takes the layout nb_load_method leaves behind: function, self or null, then the arguments.
nb_obj_t nb_call_method_n_kw(size_t n_args, size_t n_kw, const nb_obj_t *args) {
    if (args[1] == NB_OBJ_NULL) {
        return nb_call_function_n_kw(args[0], n_args, n_kw, args + 2);
    }
    // self already sits right before the arguments, so starting one word earlier and counting one
    // more passes it without copying.
    return nb_call_function_n_kw(args[0], n_args + 1, n_kw, args + 1);
}

// The argument array of a call with * and ** arguments, on the Python value stack. Every word
// goes through args_push, which grows the array when it is full: lengths known up front only
// size the first block, and iterating a starred argument may run code that changes them.
struct call_args_t {
    // May move when the array grows, so it has to be read again after each push.
    nb_obj_t *buf;
    size_t alloc; // words
    size_t len;   // words
};

// Makes room for more words beyond len. Since len does not exceed alloc, the subtraction cannot
// wrap.
static void args_need(call_args_t *a, size_t more) {
    if (a->alloc - a->len >= more) {
        return;
    }
    size_t want = m_size_add(a->len, more);
    // Doubling keeps repeated single pushes cheap, and want covers big jumps and an empty array.
    // With alloc 4 and len 4, one more word gives 8, ten more give 14; with alloc 0, one word
    // gives 1.
    size_t grown = a->alloc * 2 > want ? a->alloc * 2 : want;
    a->buf = static_cast<nb_obj_t *>(nb_pystack_realloc(a->buf, a->alloc * sizeof(nb_obj_t),
                                                        m_size_mul(grown, sizeof(nb_obj_t))));
    // Updated after the reallocation, so alloc still matches the block if that raises.
    a->alloc = grown;
}

static void args_push(call_args_t *a, nb_obj_t value) {
    args_need(a, 1);
    a->buf[a->len++] = value;
}

static void args_push_items(call_args_t *a, size_t n, const nb_obj_t *items) {
    // No Python code runs between fetching items and copying them, so a list's array cannot move
    // in between.
    args_need(a, n);
    memcpy(a->buf + a->len, items, n * sizeof(nb_obj_t));
    a->len += n;
}

static void args_push_key(call_args_t *a, nb_obj_t key, nb_obj_t value) {
    // The callee gets keyword names as qstrs. The conversion happens before either word is pushed,
    // because it may raise.
    if (!nb_obj_is_qstr(key)) {
        key = nb_obj_str_intern_checked(key);
    }
    args_push(a, key);
    args_push(a, value);
}

// Exact types only: a subclass may define its own iteration, so it has to go through the iterator
// protocol. The items pointer refers to the object's own storage and goes stale once a list is
// resized.
static bool tuple_or_list_items(nb_obj_t o, size_t *len, nb_obj_t **items) {
    if (nb_obj_is_exact_type(o, &nb_type_tuple)) {
        nb_obj_tuple_get(o, len, items);
        return true;
    }
    if (nb_obj_is_exact_type(o, &nb_type_list)) {
        nb_obj_list_get(o, len, items);
        return true;
    }
    return false;
}

static void args_push_mapping(call_args_t *a, nb_obj_t mapping) {
    if (nb_obj_is_dict_or_ordereddict(mapping)) {
        // Bounds and table are read through the map on every step, so nothing stale is read
        // even if interning a key runs into code that changes the dict.
        const nb_map_t *map = &nb_obj_to_ptr<nb_obj_dict_t>(mapping)->map;
        for (size_t i = 0; i < map->alloc; ++i) {
            const nb_map_elem_t *elem = &map->table[i];
            // The table also has unused slots, hence the walk over alloc rather than used.
            if (nb_map_slot_is_filled(elem->key)) {
                args_push_key(a, elem->key, elem->value);
            }
        }
        return;
    }
    // Any other mapping: keys() and __getitem__ of each key.
    nb_obj_t getitem[3];
    // Three words for function, self and key. The first two are looked up once, and the loop
    // rewrites the third for each key.
    nb_load_method(mapping, NB_QSTR___getitem__, getitem);
    nb_obj_t keys[2];
    nb_load_method(mapping, NB_QSTR_keys, keys);
    // The iterator may keep its state in this buffer, so it must stay in scope for the whole loop.
    nb_obj_iter_buf_t iter_buf;
    nb_obj_t iter = nb_getiter(nb_call_method_n_kw(0, 0, keys), &iter_buf);
    nb_obj_t key;
    while ((key = nb_iternext(iter)) != NB_OBJ_NULL) {
        getitem[2] = key;
        nb_obj_t value = nb_call_method_n_kw(1, 0, getitem);
        args_push_key(a, key, value);
    }
}

// Expands a call with * or ** into one flat array and makes the call. args holds the function, the
// self slot if have_self, the positionals, the keyword pairs and last the star mask as a small
// int. The counts are packed a byte each: 0x0203 means 3 positionals and 2 keyword pairs.
nb_obj_t nb_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const nb_obj_t *args) {
    size_t n_args = n_args_n_kw & 0xFF;
    size_t n_kw = (n_args_n_kw >> 8) & 0xFF;
    nb_obj_t fun = args[0];
    const nb_obj_t *pos = args + (have_self ? 2 : 1);
    const nb_obj_t *kw = pos + n_args;
    // Bit i marks positional i as starred: f(a, *b, c) has mask 2. The mask follows the 2 * n_kw
    // words of the pairs.
    nb_uint_t star_mask = nb_uint_t(nb_obj_small_int_value(kw[2 * n_kw]));

    // First guess of the size; the pushes below grow it when it was short.
    size_t guess = n_args + (have_self ? 1 : 0) + 2 * n_kw;
    // Bits are tested for the first 31 positionals, which keeps the shift within the word; the
    // push loop treats later ones as plain.
    for (size_t i = 0; i < n_args && i < 31; ++i) {
        size_t len;
        nb_obj_t *items;
        if ((star_mask >> i) & 1 && tuple_or_list_items(pos[i], &len, &items)) {
            guess += len;
        }
    }
    for (size_t i = 0; i < n_kw; ++i) {
        nb_obj_t mapping = kw[2 * i + 1];
        // A null key marks the pair as a ** argument whose value is the mapping.
        if (kw[2 * i] == NB_OBJ_NULL && nb_obj_is_dict_or_ordereddict(mapping)) {
            guess += 2 * nb_obj_to_ptr<nb_obj_dict_t>(mapping)->map.used;
        }
    }

    call_args_t a;
    a.alloc = guess;
    a.len = 0;
    // For f(x, *t, k=1) with three items in t the guess is 2 + 2 + 3 = 7 words, of which 6 get
    // used, as the starred argument is also counted as itself. Iterators and other mappings add
    // nothing to the guess.
    a.buf = static_cast<nb_obj_t *>(nb_pystack_alloc(m_size_mul(guess, sizeof(nb_obj_t))));
    // Growth can move the array to a newer block, leaving this one allocated. Keeping the oldest
    // address lets one free release them all.
    void *first_block = a.buf;

    // A method load that found a plain function leaves the self slot empty.
    if (have_self && args[1] != NB_OBJ_NULL) {
        // Goes first, so the callee sees it as positional 0.
        args_push(&a, args[1]);
    }
    for (size_t i = 0; i < n_args; ++i) {
        nb_obj_t arg = pos[i];
        if (i >= 31 || !((star_mask >> i) & 1)) {
            args_push(&a, arg);
            continue;
        }
        size_t len;
        nb_obj_t *items;
        if (tuple_or_list_items(arg, &len, &items)) {
            args_push_items(&a, len, items);
            continue;
        }
        nb_obj_iter_buf_t iter_buf;
        nb_obj_t iter = nb_getiter(arg, &iter_buf);
        nb_obj_t item;
        while ((item = nb_iternext(iter)) != NB_OBJ_NULL) {
            args_push(&a, item);
        }
    }
    // Taken before any keyword word is pushed: everything after this point comes in pairs, so
    // (a.len - n_pos) / 2 is their number. A length of 8 with 4 positionals means 2 keywords.
    size_t n_pos = a.len;
    for (size_t i = 0; i < n_kw; ++i) {
        if (kw[2 * i] != NB_OBJ_NULL) {
            args_push_key(&a, kw[2 * i], kw[2 * i + 1]);
        } else {
            args_push_mapping(&a, kw[2 * i + 1]);
        }
    }

    nb_obj_t result = nb_call_function_n_kw(fun, n_pos, (a.len - n_pos) / 2, a.buf);
    // Skipped when the call raises; the catch frame then restores pystack_cur, which releases the
    // blocks as well.
    nb_pystack_free(first_block);
    return result;
}

// For callers that cannot let an exception through: it is printed on the console and null is
// returned, which differs from a function returning None.
nb_obj_t nb_call_function_1_protected(nb_obj_t fun, nb_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nb_obj_t result = nb_call_function_1(fun, arg);
        nlr_pop();
        return result;
    }
    nb_obj_print_exception(&nb_plat_print, nlr.ret_val);
    return NB_OBJ_NULL;
}

// Two-argument form of nb_call_function_1_protected, with the same null result after an exception.
nb_obj_t nb_call_function_2_protected(nb_obj_t fun, nb_obj_t arg1, nb_obj_t arg2) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nb_obj_t result = nb_call_function_2(fun, arg1, arg2);
        nlr_pop();
        return result;
    }
    nb_obj_print_exception(&nb_plat_print, nlr.ret_val);
    return NB_OBJ_NULL;
}

// ---- Type-checked native methods ----------------------------------------------------------------

static nb_obj_t checked_fun_call(nb_obj_t self_in, size_t n_args, size_t n_kw,
                                 const nb_obj_t *args) {
    const nb_obj_checked_fun_t *self = nb_obj_to_ptr<nb_obj_checked_fun_t>(self_in);
    // Without a positional argument there is no self to check, and the call goes to the wrapped
    // function as it is.
    if (n_args > 0) {
        // Instances of subclasses are accepted: the native methods find their record in them.
        const nb_obj_type_t *arg_type = nb_obj_get_type(args[0]);
        // The identity test settles the common case before the subclass search. str.upper(5) fails
        // both and raises "self must be of type str, not int".
        if (arg_type != self->type &&
            !nb_obj_is_subclass_fast(NB_OBJ_FROM_PTR(arg_type), NB_OBJ_FROM_PTR(self->type))) {
            nb_raise_msg_varg(&nb_type_TypeError, NB_ERROR_TEXT("%q must be of type %q, not %q"),
                              qstr(NB_QSTR_self), qstr(self->type->name), qstr(arg_type->name));
        }
    }
    return nb_call_function_n_kw(self->fun, n_args, n_kw, args);
}

// Binds self but lacks the built-in function flag, so nb_convert_member_lookup treats one stored
// in a user class as an ordinary method, and the instance then has to pass the type check.
NB_DEFINE_TYPE(nb_type_checked_fun, 1, NB_QSTR_function, NB_TYPE_FLAG_BINDS_SELF,
               nb_slot_call(checked_fun_call));

// Made by nb_convert_member_lookup when a native method is fetched from its class without an
// instance; type is the class whose instances the first argument must belong to.
nb_obj_t nb_obj_new_checked_fun(const nb_obj_type_t *type, nb_obj_t fun) {
    nb_obj_checked_fun_t *o = nb_obj_malloc<nb_obj_checked_fun_t>(&nb_type_checked_fun);
    o->type = type;
    o->fun = fun;
    return NB_OBJ_FROM_PTR(o);
}

// ---- Method-table operator helpers --------------------------------------------------------------

static nb_obj_t op_getitem(nb_obj_t self, nb_obj_t key) {
    // The third argument of nb_obj_subscr picks the operation: the sentinel loads, null deletes
    // and any other value is stored.
    return nb_obj_subscr(self, key, NB_OBJ_SENTINEL);
}
NB_DEFINE_CONST_FUN_OBJ_2(nb_op_getitem_obj, op_getitem);

static nb_obj_t op_setitem(nb_obj_t self, nb_obj_t key, nb_obj_t value) {
    // The result is dropped, since __setitem__ gives None to its caller.
    nb_obj_subscr(self, key, value);
    return nb_const_none;
}
NB_DEFINE_CONST_FUN_OBJ_3(nb_op_setitem_obj, op_setitem);

static nb_obj_t op_delitem(nb_obj_t self, nb_obj_t key) {
    nb_obj_subscr(self, key, NB_OBJ_NULL);
    return nb_const_none;
}
NB_DEFINE_CONST_FUN_OBJ_2(nb_op_delitem_obj, op_delitem);

static nb_obj_t op_contains(nb_obj_t self, nb_obj_t key) {
    // The container is the left operand here, the reverse of how "key in self" reads.
    return nb_binary_op(NB_BINARY_OP_CONTAINS, self, key);
}
NB_DEFINE_CONST_FUN_OBJ_2(nb_op_contains_obj, op_contains);
