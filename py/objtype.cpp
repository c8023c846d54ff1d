// User classes, their instances and the type `type`: class creation, the lookup order, the
// special-method slots, descriptors and properties, native bases, super() and the class
// statement's __build_class__.

#include "py/objtype.h"

#include <cstring>

#include "py/misc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objproperty.h"
#include "py/objstaticmethod.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// ---- Records and small helpers ------------------------------------------------------------------

// A user class on the heap: the type record with all twelve slot words at their fixed indices
// (an absent parent or protocol keeps index 0 and a zero word) and, after them, the native base
// found when the class was made, so instances need no walk of the hierarchy.
struct user_class_t {
    nb_obj_type_t type;
    nb_type_slot_t slots[NB_SLOT_NUM];
    const nb_obj_type_t *native_base;
};
static_assert(offsetof(user_class_t, slots) == sizeof(nb_obj_type_t),
              "the slot array must follow the record directly");

// Fixed slot indices of user classes.
enum : uint8_t {
    UC_MAKE_NEW = 1,
    UC_PRINT,
    UC_CALL,
    UC_UNARY_OP,
    UC_BINARY_OP,
    UC_ATTR,
    UC_SUBSCR,
    UC_ITER,
    UC_BUFFER,
    UC_LOCALS_DICT,
    UC_PARENT,
    UC_PROTOCOL,
};
static_assert(size_t(UC_PROTOCOL) == size_t(NB_SLOT_NUM));

bool nb_obj_is_type(nb_obj_t o) {
    return nb_obj_is_obj(o) && o > NB_OBJ_SENTINEL &&
           nb_obj_to_ptr<nb_obj_base_t>(o)->type == &nb_type_type;
}

static const nb_obj_type_t *as_type(nb_obj_t o) {
    return nb_obj_to_ptr<const nb_obj_type_t>(o);
}

// The record of o when it is an instance of a user class, else null.
static nb_obj_instance_t *as_instance(nb_obj_t o) {
    if (!nb_obj_is_obj(o) || o <= NB_OBJ_SENTINEL) {
        return nullptr;
    }
    nb_obj_instance_t *inst = nb_obj_to_ptr<nb_obj_instance_t>(o);
    return nb_obj_is_instance_type(inst->base.type) ? inst : nullptr;
}

static nb_obj_t qstr_obj(qstr q) {
    return nb_obj_new_qstr(q);
}

// The native sub-object of an instance whose class has a native base, checked to be built.
static nb_obj_t native_part(nb_obj_t self_in) {
    nb_obj_t sub = nb_obj_to_ptr<nb_obj_instance_t>(self_in)->subobj[0];
    nb_obj_assert_native_inited(sub);
    return sub;
}

// fun(first, args...): short argument arrays on the machine stack, longer ones on the heap.
static nb_obj_t call_with_first(nb_obj_t fun, nb_obj_t first, size_t n_args, size_t n_kw,
                                const nb_obj_t *args) {
    size_t n_rest = n_args + 2 * n_kw;
    constexpr size_t SHORT_WORDS = 4;
    if (n_rest < SHORT_WORDS) {
        nb_obj_t buf[SHORT_WORDS];
        buf[0] = first;
        if (n_rest != 0) { // args may be null then
            memcpy(buf + 1, args, n_rest * sizeof(nb_obj_t));
        }
        return nb_call_function_n_kw(fun, n_args + 1, n_kw, buf);
    }
    nb_obj_t *buf = m_new<nb_obj_t>(m_size_add(n_rest, 1));
    buf[0] = first;
    memcpy(buf + 1, args, n_rest * sizeof(nb_obj_t));
    nb_obj_t result = nb_call_function_n_kw(fun, n_args + 1, n_kw, buf);
    m_free(buf);
    return result;
}

// Calls a looked-up method pair {function, self or null}.
static nb_obj_t call_pair(const nb_obj_t *meth, size_t n_args, size_t n_kw, const nb_obj_t *args) {
    if (meth[1] == NB_OBJ_NULL) {
        return nb_call_function_n_kw(meth[0], n_args, n_kw, args);
    }
    return call_with_first(meth[0], meth[1], n_args, n_kw, args);
}

static nb_obj_t call_pair_0(const nb_obj_t *meth) {
    nb_obj_t a[2] = {meth[0], meth[1]};
    return nb_call_method_n_kw(0, 0, a);
}

static nb_obj_t call_pair_1(const nb_obj_t *meth, nb_obj_t arg) {
    nb_obj_t a[3] = {meth[0], meth[1], arg};
    return nb_call_method_n_kw(1, 0, a);
}

static nb_obj_t call_pair_2(const nb_obj_t *meth, nb_obj_t arg1, nb_obj_t arg2) {
    nb_obj_t a[4] = {meth[0], meth[1], arg1, arg2};
    return nb_call_method_n_kw(2, 0, a);
}

// ---- Native bases -------------------------------------------------------------------------------

// The more derived of two native bases met along different parent chains; *conflict is set when
// neither derives from the other (two unrelated native layouts cannot share one sub-object).
static const nb_obj_type_t *merge_native(const nb_obj_type_t *a, const nb_obj_type_t *b,
                                         bool *conflict) {
    if (a == nullptr || a == b) {
        return b;
    }
    if (b == nullptr) {
        return a;
    }
    if (nb_obj_is_subclass_fast(NB_OBJ_FROM_PTR(b), NB_OBJ_FROM_PTR(a))) {
        return b;
    }
    if (!nb_obj_is_subclass_fast(NB_OBJ_FROM_PTR(a), NB_OBJ_FROM_PTR(b))) {
        *conflict = true;
    }
    return a;
}

// The native base along the parent chains of type: every type that is neither a user class nor
// object. Recurses for all bases of a tuple but the last.
static const nb_obj_type_t *find_native_base(const nb_obj_type_t *type, bool *conflict) {
    nb_cstack_check();
    const nb_obj_type_t *found = nullptr;
    for (;;) {
        if (type == &nb_type_object) {
            return found;
        }
        if (!nb_obj_is_instance_type(type)) {
            return merge_native(found, type, conflict);
        }
        const void *parent = nb_type_get_parent(type);
        if (parent == nullptr) {
            return found;
        }
        const nb_obj_base_t *p = static_cast<const nb_obj_base_t *>(parent);
        if (p->type != &nb_type_tuple) {
            type = reinterpret_cast<const nb_obj_type_t *>(p);
            continue;
        }
        const nb_obj_tuple_t *bases = reinterpret_cast<const nb_obj_tuple_t *>(p);
        if (bases->len == 0) {
            return found;
        }
        for (size_t i = 0; i + 1 < bases->len; ++i) {
            found =
                merge_native(found, find_native_base(as_type(bases->items[i]), conflict), conflict);
        }
        type = as_type(bases->items[bases->len - 1]);
    }
}

const nb_obj_type_t *nb_obj_native_base(const nb_obj_type_t *cls) {
    if (!nb_obj_is_instance_type(cls)) {
        return nullptr;
    }
    return reinterpret_cast<const user_class_t *>(cls)->native_base;
}

// Builds self's native part of type native from args[1 ..] and the keywords (args[0] is self or
// its class).
static void build_native_part(nb_obj_instance_t *self, const nb_obj_type_t *native, size_t n_args,
                              const nb_obj_t *args, nb_map_t *kw) {
    // The native constructor takes positional values followed by key/value pairs.
    size_t n_pos = n_args - 1;
    size_t n_kw = kw != nullptr ? kw->used : 0;
    nb_obj_t *buf = m_new<nb_obj_t>(m_size_add(n_pos, m_size_mul(2, n_kw)));
    if (n_pos != 0) { // args + 1 may be past a one-word array, or null
        memcpy(buf, args + 1, n_pos * sizeof(nb_obj_t));
    }
    size_t k = n_pos;
    for (size_t i = 0; kw != nullptr && i < kw->alloc; ++i) {
        if (nb_map_slot_is_filled(kw->table[i].key)) {
            buf[k++] = kw->table[i].key;
            buf[k++] = kw->table[i].value;
        }
    }
    nb_obj_t sub = nb_type_get_make_new(native)(native, n_pos, n_kw, buf);
    m_free(buf);
    self->subobj[0] = sub;
}

// The marker a native sub-object slot holds until the native part is built; it is also what
// super().__init__() returns, bound to the instance, when the native base's constructor answers.
static nb_obj_t native_base_init_wrapper(size_t n_args, const nb_obj_t *args, nb_map_t *kw) {
    nb_obj_instance_t *self = as_instance(args[0]);
    const nb_obj_type_t *native = self != nullptr ? nb_obj_native_base(self->base.type) : nullptr;
    if (native == nullptr) {
        nb_raise_TypeError(NB_ERROR_TEXT("arg must be user-type"));
    }
    build_native_part(self, native, n_args, args, kw);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(native_base_init_wrapper_obj, 1, native_base_init_wrapper);

// super().__new__(cls, ...) in a class with a native base: a new instance of cls whose native
// part is built from the other arguments, so that an immutable base (tuple, int, str) gets its
// value from __new__.
static nb_obj_t native_base_new(size_t n_args, const nb_obj_t *args, nb_map_t *kw) {
    const nb_obj_type_t *native =
        nb_obj_is_type(args[0]) ? nb_obj_native_base(as_type(args[0])) : nullptr;
    if (native == nullptr) {
        nb_raise_TypeError(NB_ERROR_TEXT("__new__ arg must be a user-type"));
    }
    nb_obj_instance_t *self = nb_obj_new_instance(as_type(args[0]), &native);
    build_native_part(self, native, n_args, args, kw);
    return NB_OBJ_FROM_PTR(self);
}
static NB_DEFINE_CONST_FUN_OBJ_KW(native_base_new_obj, 1, native_base_new);

static nb_obj_t native_marker() {
    return NB_OBJ_FROM_PTR(&native_base_init_wrapper_obj);
}

void nb_obj_assert_native_inited(nb_obj_t native) {
    if (native == native_marker()) {
        nb_raise_NotImplementedError(
            NB_ERROR_TEXT("Call super().__init__() before accessing native object."));
    }
}

nb_obj_t nb_obj_cast_to_native_base(nb_obj_t obj, const nb_obj_type_t *native_type) {
    if (!nb_obj_is_obj(obj) || obj <= NB_OBJ_SENTINEL) {
        return NB_OBJ_NULL;
    }
    const nb_obj_type_t *type = nb_obj_to_ptr<nb_obj_base_t>(obj)->type;
    if (type == native_type) {
        return obj;
    }
    if (!nb_obj_is_instance_type(type) || nb_obj_is_instance_type(native_type)) {
        return NB_OBJ_NULL;
    }
    const nb_obj_type_t *native = nb_obj_native_base(type);
    if (native == nullptr ||
        !nb_obj_is_subclass_fast(NB_OBJ_FROM_PTR(native), NB_OBJ_FROM_PTR(native_type))) {
        return NB_OBJ_NULL;
    }
    // The marker is refused: a caller must never take it for its own record.
    nb_obj_t sub = nb_obj_to_ptr<nb_obj_instance_t>(obj)->subobj[0];
    return sub != native_marker() ? sub : NB_OBJ_NULL;
}

// ---- Class lookup -------------------------------------------------------------------------------

// True when the native type has the slot a special method stands for (an iterator kind counts
// for the iter slot).
static bool native_answers(const nb_obj_type_t *type, nb_type_slot_id_t slot) {
    if (slot == NB_SLOT_iter &&
        (type->flags & (NB_TYPE_FLAG_ITER_IS_ITERNEXT | NB_TYPE_FLAG_ITER_IS_CUSTOM)) != 0) {
        return true;
    }
    return nb_type_has_slot(type, slot);
}

void nb_obj_class_lookup(nb_class_lookup_t *lookup, const nb_obj_type_t *type) {
    nb_cstack_check();
    nb_obj_t *dest = lookup->dest;
    for (;;) {
        bool native = !nb_obj_is_instance_type(type) && type != &nb_type_object;
        if (lookup->slot != NB_SLOT_NUM && native && native_answers(type, lookup->slot)) {
            dest[0] = NB_OBJ_SENTINEL;
            return;
        }
        const nb_obj_dict_t *locals = nb_type_get_locals_dict(type);
        if (locals != nullptr) {
            nb_map_elem_t *elem =
                nb_map_find_qstr(const_cast<nb_map_t *>(&locals->map), qstr_obj(lookup->attr));
            if (elem != nullptr) {
                if (lookup->is_type) {
                    // A class method found in a base binds the class the lookup started from.
                    nb_convert_member_lookup(NB_OBJ_NULL, as_type(lookup->obj), elem->value, dest);
                } else if (nb_obj_is_property(elem->value)) {
                    dest[0] = elem->value; // the instance handlers call its accessors
                } else {
                    nb_convert_member_lookup(lookup->obj, type, elem->value, dest);
                }
                return;
            }
        }
        if (native && !lookup->is_type) {
            nb_obj_instance_t *inst = as_instance(lookup->obj);
            if (inst != nullptr && nb_obj_native_base(inst->base.type) != nullptr) {
                nb_load_method_maybe(inst->subobj[0], lookup->attr, dest);
                if (dest[0] != NB_OBJ_NULL) {
                    return;
                }
            }
        }
        const void *parent = nb_type_get_parent(type);
        if (parent == nullptr) {
            return;
        }
        const nb_obj_base_t *p = static_cast<const nb_obj_base_t *>(parent);
        if (p->type == &nb_type_tuple) {
            const nb_obj_tuple_t *bases = reinterpret_cast<const nb_obj_tuple_t *>(p);
            if (bases->len == 0) {
                return;
            }
            for (size_t i = 0; i + 1 < bases->len; ++i) {
                if (bases->items[i] == NB_OBJ_FROM_PTR(&nb_type_object)) {
                    continue;
                }
                nb_obj_class_lookup(lookup, as_type(bases->items[i]));
                if (dest[0] != NB_OBJ_NULL) {
                    return;
                }
            }
            type = as_type(bases->items[bases->len - 1]);
        } else {
            type = reinterpret_cast<const nb_obj_type_t *>(p);
        }
        if (type == &nb_type_object) {
            return; // object's own members are not found by a class lookup
        }
    }
}

// dest = the member attr of the instance's class (instance lookup), slot as for the lookup.
static void instance_lookup(nb_obj_t self_in, qstr attr, nb_type_slot_id_t slot, nb_obj_t *dest) {
    dest[0] = NB_OBJ_NULL;
    dest[1] = NB_OBJ_NULL;
    nb_class_lookup_t lookup = {self_in, attr, slot, dest, false};
    nb_obj_class_lookup(&lookup, nb_obj_to_ptr<nb_obj_base_t>(self_in)->type);
}

// dest = the method `name` of obj's class when obj is an instance of a user class. Descriptor
// methods are looked up on the value's class, as the language does, so neither a class object
// nor a native object stored in a class is taken for a descriptor.
static bool descriptor_method(nb_obj_t obj, qstr name, nb_obj_t *dest) {
    if (as_instance(obj) == nullptr) {
        return false;
    }
    instance_lookup(obj, name, NB_SLOT_NUM, dest);
    return dest[0] != NB_OBJ_NULL;
}

// True when a class member under key forces the slow attribute paths: __setattr__,
// __delattr__, a property, or a descriptor (__get__, __set__ or __delete__).
static bool needs_special_accessors(nb_obj_t key, nb_obj_t value) {
    if (key == qstr_obj(NB_QSTR___setattr__) || key == qstr_obj(NB_QSTR___delattr__) ||
        nb_obj_is_property(value)) {
        return true;
    }
    nb_obj_t dest[2];
    return descriptor_method(value, NB_QSTR___get__, dest) ||
           descriptor_method(value, NB_QSTR___set__, dest) ||
           descriptor_method(value, NB_QSTR___delete__, dest);
}

// ---- Instances: creation ------------------------------------------------------------------------

nb_obj_instance_t *nb_obj_new_instance(const nb_obj_type_t *cls,
                                       const nb_obj_type_t **native_base) {
    const nb_obj_type_t *native = nb_obj_native_base(cls);
    *native_base = native;
    size_t bytes = sizeof(nb_obj_instance_t) + (native != nullptr ? sizeof(nb_obj_t) : 0);
    // A class with __del__ has its instances finalised by the collector.
    nb_obj_t del[2] = {NB_OBJ_NULL, NB_OBJ_NULL};
    nb_class_lookup_t lookup = {NB_OBJ_NULL, NB_QSTR___del__, NB_SLOT_NUM, del, false};
    nb_obj_class_lookup(&lookup, cls);
    void *mem = del[0] != NB_OBJ_NULL ? nb_obj_malloc_with_finaliser_helper(bytes, cls)
                                      : nb_obj_malloc_helper(bytes, cls);
    nb_obj_instance_t *o = static_cast<nb_obj_instance_t *>(mem);
    nb_map_init(&o->members, 0);
    if (native != nullptr) {
        o->subobj[0] = native_marker();
    }
    return o;
}

nb_obj_t nb_obj_instance_make_new(const nb_obj_type_t *cls, size_t n_args, size_t n_kw,
                                  const nb_obj_t *args) {
    nb_obj_t fn[2] = {NB_OBJ_NULL, NB_OBJ_NULL};
    nb_class_lookup_t lookup = {NB_OBJ_NULL, NB_QSTR___new__, NB_SLOT_make_new, fn, false};
    nb_obj_class_lookup(&lookup, cls);

    nb_obj_t o;
    const nb_obj_type_t *native = nb_obj_native_base(cls);
    if (fn[0] == NB_OBJ_NULL || fn[0] == NB_OBJ_SENTINEL) {
        o = NB_OBJ_FROM_PTR(nb_obj_new_instance(cls, &native));
    } else {
        o = call_with_first(fn[0], NB_OBJ_FROM_PTR(cls), n_args, n_kw, args);
        if (nb_obj_get_type(o) != cls) {
            return o; // __new__ made something else: no __init__
        }
    }

    // __init__ may build the native part through super().__init__().
    instance_lookup(o, NB_QSTR___init__, NB_SLOT_NUM, fn);
    if (fn[0] != NB_OBJ_NULL) {
        nb_obj_t result = call_pair(fn, n_args, n_kw, args);
        if (result != nb_const_none) {
            nb_raise_TypeError_varg(NB_ERROR_TEXT("__init__() should return None, not '%s'"),
                                    nb_obj_get_type_str(result));
        }
    }
    nb_obj_instance_t *inst = nb_obj_to_ptr<nb_obj_instance_t>(o);
    if (native != nullptr && inst->subobj[0] == native_marker()) {
        inst->subobj[0] = nb_type_get_make_new(native)(native, n_args, n_kw, args);
    }
    return o;
}

// ---- Instances: special methods -----------------------------------------------------------------

void nb_obj_instance_print(const nb_print_t *print, nb_obj_t self_in, nb_print_kind_t kind) {
    const nb_obj_type_t *type = nb_obj_get_type(self_in);
    unsigned k = kind & ~unsigned(PRINT_EXC_SUBCLASS);
    // A traceback's last line (PRINT_EXC) is the class name and str() of the exception, so it
    // asks __str__ as str() does; __repr__ has no say there.
    bool as_str = k == PRINT_STR || k == PRINT_EXC;
    nb_obj_t member[2];
    instance_lookup(self_in, as_str ? NB_QSTR___str__ : NB_QSTR___repr__, NB_SLOT_print, member);
    if (member[0] == NB_OBJ_NULL && as_str) {
        instance_lookup(self_in, NB_QSTR___repr__, NB_SLOT_NUM, member);
    }
    if (member[0] == NB_OBJ_SENTINEL) {
        nb_obj_t sub = native_part(self_in);
        if (nb_obj_is_exception_instance(sub)) {
            // The exception prints its own type name; a subclass names itself instead.
            if (k != PRINT_STR) {
                nb_print_str(print, qstr_str(type->name));
            }
            kind = nb_print_kind_t(kind | PRINT_EXC_SUBCLASS);
        }
        nb_obj_print_helper(print, sub, kind);
        return;
    }
    if (member[0] != NB_OBJ_NULL) {
        nb_obj_t text = call_pair_0(member);
        if (k == PRINT_EXC) {
            nb_print_str(print, qstr_str(type->name));
            nb_print_str(print, ": ");
        }
        nb_obj_print_helper(print, text, PRINT_STR);
        return;
    }
    nb_cprintf(print, NB_ERROR_TEXT("<%q object at %p>"), unsigned(type->name),
               nb_obj_to_ptr(self_in));
}

nb_obj_t nb_obj_instance_unary_op(nb_unary_op_t op, nb_obj_t self_in) {
    qstr name = nb_unary_op_method_name[op];
    if (name == NB_QSTR_) {
        return NB_OBJ_NULL;
    }
    nb_obj_t member[2];
    instance_lookup(self_in, name, NB_SLOT_unary_op, member);
    if (member[0] == NB_OBJ_SENTINEL) {
        nb_obj_t sub = native_part(self_in);
        nb_obj_t result = nb_unary_op(op, sub);
        // int and float take their own conversions as given, without a unary operator: a
        // subclass converts as its native number does.
        nb_float_t f;
        if (result == NB_OBJ_NULL && op == NB_UNARY_OP_FLOAT_MAYBE &&
            nb_obj_get_float_maybe(sub, &f)) {
            result = nb_obj_new_float(f);
        }
        return result;
    }
    if (op == NB_UNARY_OP_HASH && member[0] == nb_const_none) {
        return NB_OBJ_NULL; // __hash__ = None: unhashable
    }
    if (member[0] != NB_OBJ_NULL) {
        nb_obj_t result = call_pair_0(member);
        if (op == NB_UNARY_OP_HASH) {
            // Any integer is cut to the machine word; the small-int encoding keeps its low bits.
            return nb_obj_new_small_int(nb_obj_get_int_truncated(result));
        }
        if (op == NB_UNARY_OP_INT_MAYBE && !nb_obj_is_small_int(result) &&
            !nb_obj_is_big_int(result)) {
            nb_raise_TypeError_varg(NB_ERROR_TEXT("__int__ returned non-int (type %s)"),
                                    nb_obj_get_type_str(result));
        }
        return result;
    }
    if (op == NB_UNARY_OP_HASH) {
        // A class that defines equality but not hashing makes its instances unhashable.
        instance_lookup(self_in, NB_QSTR___eq__, NB_SLOT_NUM, member);
        if (member[0] != NB_OBJ_NULL) {
            return NB_OBJ_NULL;
        }
        return nb_obj_new_small_int(nb_int_t(self_in));
    }
    return NB_OBJ_NULL;
}

nb_obj_t nb_obj_instance_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    qstr name = nb_binary_op_method_name[op];
    bool inplace = op >= NB_BINARY_OP_INPLACE_OR && op <= NB_BINARY_OP_INPLACE_POWER;
    nb_obj_t member[2] = {NB_OBJ_NULL, NB_OBJ_NULL};
    if (name != NB_QSTR_) {
        instance_lookup(lhs, name, NB_SLOT_binary_op, member);
    } else if (inplace && nb_obj_native_base(nb_obj_to_ptr<nb_obj_base_t>(lhs)->type) != nullptr) {
        // An in-place operator without a special name (|=, &=, ...) is the native base's own, so
        // that a subclass of set or dict is updated in place as the base is.
        member[0] = NB_OBJ_SENTINEL;
    }
    if (member[0] == NB_OBJ_SENTINEL) {
        // The native operator answers for its own sub-object; an unsupported operation comes back
        // as null so that the runtime can try the reflected one.
        nb_obj_t sub = native_part(lhs);
        nb_binary_op_fun_t binary = nb_type_get_binary_op(nb_obj_get_type(sub));
        nb_obj_t result = binary != nullptr ? binary(op, sub, rhs) : NB_OBJ_NULL;
        // An in-place operator that changed the sub-object leaves the name bound to the instance.
        if (result == sub && inplace) {
            return lhs;
        }
        if (result == NB_OBJ_NULL && op >= NB_BINARY_OP_REVERSE_OR &&
            op <= NB_BINARY_OP_REVERSE_POWER) {
            // 1 + x for x of a user int class: the native operators have no reversed forms, so
            // the left operand's own operator is asked with the native value on the right. A
            // left operand of a user class takes part as its native value (its own operator
            // has failed already); one without a native part cannot.
            nb_obj_t other = rhs;
            nb_obj_instance_t *other_inst = as_instance(rhs);
            if (other_inst != nullptr) {
                other = nb_obj_native_base(other_inst->base.type) != nullptr &&
                                other_inst->subobj[0] != native_marker()
                            ? other_inst->subobj[0]
                            : NB_OBJ_NULL;
            }
            nb_binary_op_fun_t forward = nullptr;
            if (other != NB_OBJ_NULL) {
                forward = nb_obj_is_small_int(other)
                              ? nb_obj_int_binary_op
                              : nb_type_get_binary_op(nb_obj_get_type(other));
            }
            if (forward != nullptr) {
                result = forward(nb_binary_op_t(op - (NB_BINARY_OP_REVERSE_OR - NB_BINARY_OP_OR)),
                                 other, sub);
            }
        }
        return result;
    }
    if (member[0] == NB_OBJ_NULL) {
        return NB_OBJ_NULL;
    }
    nb_obj_t result = call_pair_1(member, rhs);
    if (result == nb_const_notimplemented) {
        return NB_OBJ_NULL;
    }
    if (op == NB_BINARY_OP_CONTAINS) {
        return nb_obj_new_bool(nb_obj_is_true(result));
    }
    return result;
}

nb_obj_t nb_obj_instance_subscr(nb_obj_t self_in, nb_obj_t index, nb_obj_t value) {
    qstr name = value == NB_OBJ_SENTINEL ? NB_QSTR___getitem__
                : value == NB_OBJ_NULL   ? NB_QSTR___delitem__
                                         : NB_QSTR___setitem__;
    nb_obj_t member[2];
    instance_lookup(self_in, name, NB_SLOT_subscr, member);
    if (member[0] == NB_OBJ_SENTINEL) {
        // Native subscript handlers take the instance itself and find their record in it.
        nb_subscr_fun_t subscr = nb_type_get_subscr(nb_obj_get_type(native_part(self_in)));
        return subscr != nullptr ? subscr(self_in, index, value) : NB_OBJ_NULL;
    }
    if (member[0] == NB_OBJ_NULL) {
        return NB_OBJ_NULL;
    }
    if (value == NB_OBJ_SENTINEL) {
        return call_pair_1(member, index);
    }
    if (value == NB_OBJ_NULL) {
        call_pair_1(member, index);
    } else {
        call_pair_2(member, index, value);
    }
    return nb_const_none;
}

nb_obj_t nb_obj_instance_call(nb_obj_t self_in, size_t n_args, size_t n_kw, const nb_obj_t *args) {
    nb_obj_t member[2];
    instance_lookup(self_in, NB_QSTR___call__, NB_SLOT_call, member);
    if (member[0] == NB_OBJ_NULL) {
        nb_raise_msg_varg(&nb_type_TypeError, NB_ERROR_TEXT("'%q' object isn't callable"),
                          nb_obj_get_type_qstr(self_in));
    }
    if (member[0] == NB_OBJ_SENTINEL) {
        return nb_call_function_n_kw(native_part(self_in), n_args, n_kw, args);
    }
    return call_pair(member, n_args, n_kw, args);
}

bool nb_obj_instance_is_callable(nb_obj_t self_in) {
    nb_obj_t member[2];
    instance_lookup(self_in, NB_QSTR___call__, NB_SLOT_call, member);
    return member[0] != NB_OBJ_NULL;
}

nb_obj_t nb_obj_instance_getiter(nb_obj_t self_in, nb_obj_iter_buf_t *iter_buf) {
    nb_obj_t member[2];
    instance_lookup(self_in, NB_QSTR___iter__, NB_SLOT_iter, member);
    if (member[0] == NB_OBJ_NULL) {
        return NB_OBJ_NULL;
    }
    if (member[0] == NB_OBJ_SENTINEL) {
        // The runtime's getiter makes a heap buffer when it is given none.
        return nb_getiter(native_part(self_in), iter_buf);
    }
    return call_pair_0(member);
}

int nb_obj_instance_get_buffer(nb_obj_t self_in, nb_buffer_info_t *info, unsigned flags) {
    const nb_obj_type_t *native = nb_obj_native_base(nb_obj_get_type(self_in));
    if (native == nullptr || !nb_type_has_slot(native, NB_SLOT_buffer)) {
        return 1;
    }
    nb_obj_t sub = nb_obj_to_ptr<nb_obj_instance_t>(self_in)->subobj[0];
    if (sub == native_marker()) {
        return 1;
    }
    return nb_type_get_buffer(nb_obj_get_type(sub))(sub, info, flags);
}

// ---- Instances: attributes ----------------------------------------------------------------------

// A read-only copy of a map as a dict (modifying it raises TypeError).
static nb_obj_t map_snapshot(const nb_map_t *src) {
    nb_obj_t d = nb_obj_new_dict(0);
    nb_map_t *map = nb_obj_dict_get_map(d);
    nb_map_elem_t *table = nullptr;
    if (src->alloc != 0) {
        table = m_new<nb_map_elem_t>(src->alloc);
        memcpy(table, src->table, src->alloc * sizeof(nb_map_elem_t));
    }
    map->table = table;
    map->alloc = src->alloc;
    map->used = src->used;
    map->all_keys_are_qstrs = src->all_keys_are_qstrs;
    map->is_ordered = src->is_ordered;
    map->is_fixed = 1;
    return d;
}

// Names never handed to __getattr__: the hooks the machinery itself probes for.
static bool getattr_exempt(qstr attr) {
    switch (attr) {
    case NB_QSTR___getattr__:
    case NB_QSTR___get__:
    case NB_QSTR___set__:
    case NB_QSTR___delete__:
    case NB_QSTR___set_name__:
    case NB_QSTR___setattr__:
    case NB_QSTR___delattr__:
        return true;
    default:
        return false;
    }
}

static void instance_load_attr(nb_obj_instance_t *self, nb_obj_t self_in, qstr attr,
                               nb_obj_t *dest) {
    nb_map_elem_t *elem = nb_map_find_qstr(&self->members, qstr_obj(attr));
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == NB_QSTR___dict__) {
        dest[0] = map_snapshot(&self->members);
        return;
    }
    const nb_obj_type_t *type = self->base.type;
    instance_lookup(self_in, attr, NB_SLOT_NUM, dest);
    if (dest[0] != NB_OBJ_NULL) {
        if (!(type->flags & NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)) {
            return;
        }
        nb_obj_t member = dest[0];
        if (nb_obj_is_property(member)) {
            dest[0] = nb_obj_property_get(member, self_in);
            return;
        }
        nb_obj_t get[4];
        if (dest[1] == NB_OBJ_NULL && descriptor_method(member, NB_QSTR___get__, get)) {
            get[2] = self_in;
            get[3] = NB_OBJ_FROM_PTR(type);
            dest[0] = nb_call_method_n_kw(2, 0, get);
        }
        return;
    }
    if (getattr_exempt(attr)) {
        return;
    }
    nb_obj_t getattr[2];
    instance_lookup(self_in, NB_QSTR___getattr__, NB_SLOT_NUM, getattr);
    if (getattr[0] != NB_OBJ_NULL) {
        dest[0] = call_pair_1(getattr, qstr_obj(attr));
        dest[1] = NB_OBJ_NULL;
    }
}

// Offers a store or delete to the native sub-object's attribute handler first (an exception's
// __cause__, a native property); true when it took it.
static bool native_store(nb_obj_instance_t *self, qstr attr, nb_obj_t *dest) {
    if (nb_obj_native_base(self->base.type) == nullptr || self->subobj[0] == native_marker()) {
        return false;
    }
    nb_obj_t sub = self->subobj[0];
    nb_attr_fun_t attr_fun = nb_type_get_attr(nb_obj_get_type(sub));
    if (attr_fun == nullptr) {
        return false;
    }
    attr_fun(sub, attr, dest);
    return dest[0] == NB_OBJ_NULL;
}

// Store (dest[1] = value) or delete (dest[1] null); dest[0] becomes null on success.
static void instance_store_attr(nb_obj_instance_t *self, nb_obj_t self_in, qstr attr,
                                nb_obj_t *dest) {
    nb_obj_t value = dest[1];
    const nb_obj_type_t *type = self->base.type;
    if (type->flags & NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) {
        nb_obj_t member[2];
        instance_lookup(self_in, attr, NB_SLOT_NUM, member);
        if (nb_obj_is_property(member[0])) {
            // Success only when the accessor exists and ran.
            if (nb_obj_property_set(member[0], self_in, value)) {
                dest[0] = NB_OBJ_NULL;
            }
            return;
        }
        nb_obj_t meth[4];
        if (member[0] != NB_OBJ_NULL && member[1] == NB_OBJ_NULL &&
            descriptor_method(member[0],
                              value != NB_OBJ_NULL ? NB_QSTR___set__ : NB_QSTR___delete__, meth)) {
            meth[2] = self_in;
            meth[3] = value;
            nb_call_method_n_kw(value != NB_OBJ_NULL ? 2 : 1, 0, meth);
            dest[0] = NB_OBJ_NULL;
            return;
        }
        instance_lookup(self_in, value != NB_OBJ_NULL ? NB_QSTR___setattr__ : NB_QSTR___delattr__,
                        NB_SLOT_NUM, meth);
        if (meth[0] != NB_OBJ_NULL) {
            meth[2] = qstr_obj(attr);
            meth[3] = value;
            nb_call_method_n_kw(value != NB_OBJ_NULL ? 2 : 1, 0, meth);
            dest[0] = NB_OBJ_NULL;
            return;
        }
    }
    if (native_store(self, attr, dest)) {
        return;
    }
    if (value != NB_OBJ_NULL) {
        nb_map_store_qstr(&self->members, qstr_obj(attr), value);
        dest[0] = NB_OBJ_NULL;
    } else if (nb_map_lookup(&self->members, qstr_obj(attr), NB_MAP_LOOKUP_REMOVE_IF_FOUND) !=
               nullptr) {
        dest[0] = NB_OBJ_NULL;
    }
}

void nb_obj_instance_attr(nb_obj_t self_in, qstr attr, nb_obj_t *dest) {
    nb_obj_instance_t *self = nb_obj_to_ptr<nb_obj_instance_t>(self_in);
    if (dest[0] == NB_OBJ_NULL) {
        instance_load_attr(self, self_in, attr, dest);
    } else {
        instance_store_attr(self, self_in, attr, dest);
    }
}

// ---- Class creation -----------------------------------------------------------------------------

[[noreturn]] static void raise_wrong_type(qstr what, qstr expected, nb_obj_t got) {
    nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q, not %q"), unsigned(what),
                            unsigned(expected), unsigned(nb_obj_get_type_qstr(got)));
}

nb_obj_t nb_obj_new_type(qstr name, nb_obj_t bases_tuple, nb_obj_t locals_dict) {
    if (!nb_obj_is_exact_type(bases_tuple, &nb_type_tuple)) {
        raise_wrong_type(NB_QSTR_bases, NB_QSTR_tuple, bases_tuple);
    }
    if (!nb_obj_is_dict_or_ordereddict(locals_dict)) {
        raise_wrong_type(NB_QSTR_dict, NB_QSTR_dict, locals_dict);
    }
    size_t n_bases;
    nb_obj_t *bases;
    nb_obj_tuple_get(bases_tuple, &n_bases, &bases);

    // Check everything before changing anything, so a refused class leaves its bases alone.
    uint16_t inherited = 0;
    bool conflict = false;
    const nb_obj_type_t *native = nullptr;
    for (size_t i = 0; i < n_bases; ++i) {
        if (!nb_obj_is_type(bases[i])) {
            nb_raise_TypeError(NB_ERROR_TEXT("bases must be types"));
        }
        const nb_obj_type_t *base = as_type(bases[i]);
        if (!nb_type_has_slot(base, NB_SLOT_make_new)) {
            nb_raise_TypeError_varg(NB_ERROR_TEXT("type '%q' isn't an acceptable base type"),
                                    unsigned(base->name));
        }
        inherited |= base->flags & NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
        native = merge_native(native, find_native_base(base, &conflict), &conflict);
    }
    if (conflict) {
        nb_raise_TypeError(NB_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }

    user_class_t *o = m_new<user_class_t>(1);
    nb_obj_type_t *t = &o->type;
    t->base.type = &nb_type_type;
    t->flags = NB_TYPE_FLAG_USER_CLASS | inherited;
    t->name = uint16_t(name);
    t->slot_index_make_new = UC_MAKE_NEW;
    t->slot_index_print = UC_PRINT;
    t->slot_index_call = UC_CALL;
    t->slot_index_unary_op = UC_UNARY_OP;
    t->slot_index_binary_op = UC_BINARY_OP;
    t->slot_index_attr = UC_ATTR;
    t->slot_index_subscr = UC_SUBSCR;
    t->slot_index_iter = UC_ITER;
    t->slot_index_buffer = UC_BUFFER;
    t->slot_index_locals_dict = UC_LOCALS_DICT;
    o->slots[UC_MAKE_NEW - 1].make_new = nb_obj_instance_make_new;
    o->slots[UC_PRINT - 1].print = nb_obj_instance_print;
    o->slots[UC_CALL - 1].call = nb_obj_instance_call;
    o->slots[UC_UNARY_OP - 1].unary_op = nb_obj_instance_unary_op;
    o->slots[UC_BINARY_OP - 1].binary_op = nb_obj_instance_binary_op;
    o->slots[UC_ATTR - 1].attr = nb_obj_instance_attr;
    o->slots[UC_SUBSCR - 1].subscr = nb_obj_instance_subscr;
    o->slots[UC_ITER - 1].getiter = nb_obj_instance_getiter;
    o->slots[UC_BUFFER - 1].buffer = nb_obj_instance_get_buffer;
    o->slots[UC_LOCALS_DICT - 1].locals_dict = nb_obj_to_ptr<const nb_obj_dict_t>(locals_dict);
    if (n_bases > 0) {
        t->slot_index_parent = UC_PARENT;
        o->slots[UC_PARENT - 1].parent = n_bases == 1 ? nb_obj_to_ptr<const void>(bases[0])
                                                      : nb_obj_to_ptr<const void>(bases_tuple);
        const void *protocol = nb_type_get_protocol(as_type(bases[0]));
        if (protocol != nullptr) {
            t->slot_index_protocol = UC_PROTOCOL;
            o->slots[UC_PROTOCOL - 1].protocol = protocol;
        }
    }
    o->native_base = native;
    for (size_t i = 0; i < n_bases; ++i) {
        nb_obj_type_t *base = nb_obj_to_ptr<nb_obj_type_t>(bases[i]);
        if (nb_obj_is_instance_type(base)) {
            base->flags |= NB_TYPE_FLAG_IS_SUBCLASSED;
        }
    }

    // The namespace: special accessors, and the __set_name__ hooks to call once the class is
    // complete (function, self, name triples, in table order). The lookups here run no user
    // code, so the table cannot change under the walk.
    nb_map_t *map = nb_obj_dict_get_map(locals_dict);
    nb_obj_t set_names = NB_OBJ_NULL;
    for (size_t i = 0; i < map->alloc; ++i) {
        nb_obj_t key = map->table[i].key;
        if (!nb_map_slot_is_filled(key)) {
            continue;
        }
        nb_obj_t value = map->table[i].value;
        if (!(t->flags & NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) &&
            needs_special_accessors(key, value)) {
            t->flags |= NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
        }
        nb_obj_t hook[2];
        if (descriptor_method(value, NB_QSTR___set_name__, hook)) {
            if (set_names == NB_OBJ_NULL) {
                set_names = nb_obj_new_list(0, nullptr);
            }
            nb_obj_list_append(set_names, hook[0]);
            nb_obj_list_append(set_names, hook[1]);
            nb_obj_list_append(set_names, key);
        }
    }

    nb_map_elem_t *new_elem = nb_map_lookup(map, qstr_obj(NB_QSTR___new__), NB_MAP_LOOKUP);
    if (new_elem != nullptr && nb_obj_get_type(new_elem->value)->name == NB_QSTR_function) {
        new_elem->value = nb_obj_new_static_class_method(&nb_type_staticmethod, new_elem->value);
    }

    nb_obj_t cls = NB_OBJ_FROM_PTR(o);
    if (set_names != NB_OBJ_NULL) {
        size_t n;
        nb_obj_t *items;
        nb_obj_list_get(set_names, &n, &items);
        for (size_t i = 0; i + 3 <= n; i += 3) {
            nb_obj_t a[4] = {items[i], items[i + 1], cls, items[i + 2]};
            nb_call_method_n_kw(2, 0, a);
        }
    }
    return cls;
}

// ---- The type `type` ----------------------------------------------------------------------------

static void type_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    nb_cprintf(print, NB_ERROR_TEXT("<class '%q'>"), unsigned(as_type(o)->name));
}

static nb_obj_t type_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                              const nb_obj_t *args) {
    (void)type;
    if (n_kw != 0) {
        nb_raise_TypeError(NB_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_args == 1) {
        return NB_OBJ_FROM_PTR(nb_obj_get_type(args[0]));
    }
    if (n_args != 3) {
        nb_raise_TypeError(NB_ERROR_TEXT("type takes 1 or 3 arguments"));
    }
    if (!nb_obj_is_str(args[0])) {
        raise_wrong_type(NB_QSTR_name, NB_QSTR_str, args[0]);
    }
    return nb_obj_new_type(nb_obj_str_get_qstr(args[0]), args[1], args[2]);
}

static nb_obj_t type_call(nb_obj_t self_in, size_t n_args, size_t n_kw, const nb_obj_t *args) {
    const nb_obj_type_t *self = as_type(self_in);
    nb_make_new_fun_t make_new = nb_type_get_make_new(self);
    if (make_new == nullptr) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("can't create '%q' instances"), unsigned(self->name));
    }
    return make_new(self, n_args, n_kw, args);
}

static nb_obj_t type_bases(const nb_obj_type_t *self) {
    if (self == &nb_type_object) {
        return nb_const_empty_tuple;
    }
    const void *parent = nb_type_get_parent(self);
    if (parent == nullptr) {
        nb_obj_t object = NB_OBJ_FROM_PTR(&nb_type_object);
        return nb_obj_new_tuple(1, &object);
    }
    nb_obj_t p = NB_OBJ_FROM_PTR(parent);
    if (nb_obj_is_exact_type(p, &nb_type_tuple)) {
        return p;
    }
    return nb_obj_new_tuple(1, &p);
}

static void type_load_attr(nb_obj_t self_in, qstr attr, nb_obj_t *dest) {
    const nb_obj_type_t *self = as_type(self_in);
    switch (attr) {
    case NB_QSTR___name__:
        dest[0] = qstr_obj(self->name);
        return;
    case NB_QSTR___bases__:
        dest[0] = type_bases(self);
        return;
    case NB_QSTR___dict__: {
        const nb_obj_dict_t *locals = nb_type_get_locals_dict(self);
        if (locals == nullptr) {
            dest[0] = nb_obj_new_dict(0);
        } else if (locals->map.is_fixed) {
            dest[0] = NB_OBJ_FROM_PTR(locals);
        } else {
            dest[0] = map_snapshot(&locals->map);
        }
        return;
    }
    default: {
        nb_class_lookup_t lookup = {self_in, attr, NB_SLOT_NUM, dest, true};
        nb_obj_class_lookup(&lookup, self);
        return;
    }
    }
}

static void type_attr(nb_obj_t self_in, qstr attr, nb_obj_t *dest) {
    if (dest[0] == NB_OBJ_NULL) {
        type_load_attr(self_in, attr, dest);
        return;
    }
    // Stores and deletes change the namespace of user classes only.
    nb_obj_type_t *self = nb_obj_to_ptr<nb_obj_type_t>(self_in);
    const nb_obj_dict_t *locals = nb_type_get_locals_dict(self);
    if (!nb_obj_is_instance_type(self) || locals == nullptr || locals->map.is_fixed) {
        return;
    }
    nb_map_t *map = const_cast<nb_map_t *>(&locals->map);
    nb_obj_t key = qstr_obj(attr);
    nb_obj_t value = dest[1];
    if (value == NB_OBJ_NULL) {
        if (nb_map_lookup(map, key, NB_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = NB_OBJ_NULL;
        }
        return;
    }
    if (!(self->flags & NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) &&
        needs_special_accessors(key, value)) {
        // Subclasses copied the flags when they were made; they would miss the new accessor.
        if (self->flags & NB_TYPE_FLAG_IS_SUBCLASSED) {
            nb_raise_AttributeError(
                NB_ERROR_TEXT("can't add special method to already-subclassed class"));
        }
        self->flags |= NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
    }
    nb_map_lookup(map, key, NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    dest[0] = NB_OBJ_NULL;
}

NB_DEFINE_TYPE(nb_type_type, 4, NB_QSTR_type, NB_TYPE_FLAG_NONE, nb_slot_make_new(type_make_new),
               nb_slot_print(type_print), nb_slot_call(type_call), nb_slot_attr(type_attr));

// ---- super --------------------------------------------------------------------------------------

// The checks super(type, obj) makes: TypeError unless type is a type and obj (or obj's type)
// derives from it.
static void check_super_args(nb_obj_t type, nb_obj_t obj) {
    if (!nb_obj_is_type(type)) {
        nb_raise_TypeError(NB_ERROR_TEXT("first argument to super() must be type"));
    }
    nb_obj_t cls = nb_obj_is_type(obj) ? obj : NB_OBJ_FROM_PTR(nb_obj_get_type(obj));
    if (!nb_obj_is_subclass_fast(cls, type)) {
        nb_raise_TypeError(
            NB_ERROR_TEXT("super(type, obj): obj must be an instance or subtype of type"));
    }
}

static nb_obj_t super_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                               const nb_obj_t *args) {
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(2, 2, false));
    check_super_args(args[0], args[1]);
    nb_obj_super_t *o = nb_obj_malloc<nb_obj_super_t>(type);
    o->type = args[0];
    o->obj = args[1];
    return NB_OBJ_FROM_PTR(o);
}

static void super_print(const nb_print_t *print, nb_obj_t self_in, nb_print_kind_t kind) {
    (void)kind;
    const nb_obj_super_t *self = nb_obj_to_ptr<const nb_obj_super_t>(self_in);
    nb_print_str(print, "<super: ");
    nb_obj_print_helper(print, self->type, PRINT_STR);
    nb_print_str(print, ", ");
    nb_obj_print_helper(print, self->obj, PRINT_STR);
    nb_print_str(print, ">");
}

static void super_attr(nb_obj_t self_in, qstr attr, nb_obj_t *dest) {
    if (dest[0] != NB_OBJ_NULL) {
        return; // loads only
    }
    const nb_obj_super_t *self = nb_obj_to_ptr<const nb_obj_super_t>(self_in);
    const nb_obj_type_t *type = as_type(self->type);
    // super().__init__() and super().__new__() reach the native base's constructor through the
    // make_new slot.
    bool constructor = attr == NB_QSTR___init__ || attr == NB_QSTR___new__;
    nb_class_lookup_t lookup = {self->obj, attr, constructor ? NB_SLOT_make_new : NB_SLOT_NUM, dest,
                                false};
    const void *parent = nb_type_get_parent(type);
    if (parent != nullptr) {
        nb_obj_t p = NB_OBJ_FROM_PTR(parent);
        size_t n = 1;
        nb_obj_t *items = &p;
        if (nb_obj_is_exact_type(p, &nb_type_tuple)) {
            nb_obj_tuple_get(p, &n, &items);
        }
        for (size_t i = 0; i < n && dest[0] == NB_OBJ_NULL; ++i) {
            if (items[i] != NB_OBJ_FROM_PTR(&nb_type_object)) {
                nb_obj_class_lookup(&lookup, as_type(items[i]));
            }
        }
    }
    if (dest[0] == NB_OBJ_SENTINEL) {
        if (attr == NB_QSTR___new__) {
            dest[0] = NB_OBJ_FROM_PTR(&native_base_new_obj); // static: cls is passed explicitly
            dest[1] = NB_OBJ_NULL;
            return;
        }
        dest[0] = native_marker(); // the native-base initialiser, bound to obj
        dest[1] = self->obj;
        return;
    }
    if (dest[0] != NB_OBJ_NULL) {
        nb_obj_t member = dest[0];
        nb_obj_t get[4];
        if (nb_obj_is_property(member)) {
            dest[0] = nb_obj_property_get(member, self->obj);
        } else if (dest[1] == NB_OBJ_NULL && descriptor_method(member, NB_QSTR___get__, get)) {
            get[2] = self->obj;
            get[3] = NB_OBJ_FROM_PTR(nb_obj_get_type(self->obj));
            dest[0] = nb_call_method_n_kw(2, 0, get);
        }
        return;
    }
    // Not in any base: object's own methods (super().__init__() at the top of a hierarchy).
    lookup.slot = NB_SLOT_NUM;
    nb_obj_class_lookup(&lookup, &nb_type_object);
}

NB_DEFINE_TYPE(nb_type_super, 3, NB_QSTR_super, NB_TYPE_FLAG_NONE, nb_slot_make_new(super_make_new),
               nb_slot_print(super_print), nb_slot_attr(super_attr));

void nb_load_super_method(qstr attr, nb_obj_t *dest) {
    check_super_args(dest[1], dest[2]);
    // A super record on the machine stack: the lookup keeps nothing of it.
    nb_obj_super_t sup = {{&nb_type_super}, dest[1], dest[2]};
    nb_load_method(NB_OBJ_FROM_PTR(&sup), attr, dest);
}

// ---- __build_class__ ----------------------------------------------------------------------------

struct restore_locals_t {
    nlr_jump_callback_node_t node; // first: the callback gets this address
    nb_obj_dict_t *old_locals;
};

static void restore_locals(nlr_jump_callback_node_t *node) {
    nb_locals_set(reinterpret_cast<restore_locals_t *>(node)->old_locals);
}

static nb_obj_t build_class(size_t n_args, const nb_obj_t *args) {
    nb_obj_t body = args[0];
    nb_obj_t bases = nb_obj_new_tuple(n_args - 2, args + 2);
    nb_obj_t meta =
        n_args > 2 ? NB_OBJ_FROM_PTR(nb_obj_get_type(args[2])) : NB_OBJ_FROM_PTR(&nb_type_type);

    nb_obj_t ns = nb_obj_new_dict(0);
    restore_locals_t ctx;
    ctx.old_locals = nb_locals_get();
    nlr_push_jump_callback(&ctx.node, restore_locals);
    nb_locals_set(nb_obj_to_ptr<nb_obj_dict_t>(ns));
    nb_obj_t cell = nb_call_function_0(body);
    nlr_pop_jump_callback(true);

    nb_obj_t meta_args[3] = {args[1], bases, ns};
    nb_obj_t cls = nb_call_function_n_kw(meta, 3, 0, meta_args);
    if (nb_obj_is_exact_type(cell, &nb_type_cell)) {
        nb_obj_cell_set(cell, cls); // methods that use __class__ (bare super()) see the class
    }
    return cls;
}
NB_DEFINE_CONST_FUN_OBJ_VAR(nb_builtin___build_class___obj, 2, build_class);
