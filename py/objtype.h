#pragma once
// User classes and their instances, the type `type`, super() and the class statement.
//
// A class statement makes a heap type record whose slots are the instance handlers below, whose
// locals dict is the class body's namespace and whose parent is the base or the tuple of bases.
// Lookups go instance table -> class dicts depth first, left to right; a native base (list,
// dict, an exception...) answers through its own slots on the instance's native sub-object.
// Everything here may run user code, hence raise anything and collect.

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/obj.h"

struct nb_obj_fun_builtin_var_t;

// ---- User classes -------------------------------------------------------------------------------

// Flags of every user class: a run-time class whose equality asks __eq__ / __ne__ whatever the
// other operand's type and never assumes x == x.
constexpr uint16_t NB_TYPE_FLAG_USER_CLASS =
    NB_TYPE_FLAG_INSTANCE_TYPE | NB_TYPE_FLAG_EQ_NOT_REFLEXIVE | NB_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE |
    NB_TYPE_FLAG_EQ_HAS_NEQ_TEST;
static_assert(NB_TYPE_FLAG_USER_CLASS == 0x021C);

// True when type is a user class (made at run time by type(name, bases, dict)).
inline bool nb_obj_is_instance_type(const nb_obj_type_t *type) {
    return (type->flags & NB_TYPE_FLAG_INSTANCE_TYPE) != 0;
}

// True when o is a type record (a native type or a user class).
bool nb_obj_is_type(nb_obj_t o);

// type(name, bases, dict): a new user class. bases must be a tuple of acceptable base types
// and dict a dict or OrderedDict, which becomes the class's namespace (kept, not copied); a
// plain function under __new__ is wrapped as a static method and every __set_name__ of the
// namespace's values is called. Raises TypeError; may run user code and collect.
nb_obj_t nb_obj_new_type(qstr name, nb_obj_t bases_tuple, nb_obj_t locals_dict);

// A fresh instance of the user class cls: empty attribute table and, when the class has a
// native base, the native sub-object slot holding the not-yet-initialised marker. *native_base
// receives that base (or null). Raises MemoryError.
nb_obj_instance_t *nb_obj_new_instance(const nb_obj_type_t *cls, const nb_obj_type_t **native_base);

// The native base of a user class (the one type along its parent chains that is neither a user
// class nor object, recorded when the class was made), or null; null for native types too.
const nb_obj_type_t *nb_obj_native_base(const nb_obj_type_t *cls);

// One search of nb_obj_class_lookup. dest (two words, both null on entry) receives the member
// as nb_convert_member_lookup makes it, or dest[0] = NB_OBJ_SENTINEL when `slot` is not
// NB_SLOT_NUM and a native type with that slot is reached first (its native code answers).
struct nb_class_lookup_t {
    nb_obj_t obj;           // the instance (or class when is_type), or null
    qstr attr;              // the name searched
    nb_type_slot_id_t slot; // the native slot the special method stands for, or NB_SLOT_NUM
    nb_obj_t *dest;         // two words
    bool is_type;           // looking up on a class rather than an instance
};
// Searches attr from type up its bases, depth first and left to right; object's own members are
// never found. Raises what a property getter or descriptor does not (none is called here), and
// RuntimeError "maximum recursion depth exceeded" for hierarchies deeper than the stack.
void nb_obj_class_lookup(nb_class_lookup_t *lookup, const nb_obj_type_t *type);

// ---- The slots of every user class --------------------------------------------------------------

// cls(args...): __new__ (a user one, or a fresh instance), then __init__, then the native part
// when __init__ did not build it. Raises TypeError "__init__() should return None, not '%s'".
nb_obj_t nb_obj_instance_make_new(const nb_obj_type_t *cls, size_t n_args, size_t n_kw,
                                  const nb_obj_t *args);
// __str__ / __repr__, the native sub-object's printer, or "<%q object at %p>".
void nb_obj_instance_print(const nb_print_t *print, nb_obj_t self, nb_print_kind_t kind);
// __call__, or the native sub-object's call; TypeError "'%q' object isn't callable".
nb_obj_t nb_obj_instance_call(nb_obj_t self, size_t n_args, size_t n_kw, const nb_obj_t *args);
// The unary special method of op; identity hash unless the class defines __eq__; null when
// unsupported.
nb_obj_t nb_obj_instance_unary_op(nb_unary_op_t op, nb_obj_t self);
// The binary special method of op (NotImplemented counts as unsupported: null).
nb_obj_t nb_obj_instance_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs);
// Attribute load / store / delete with descriptors, properties, __getattr__, __setattr__ and
// __delattr__ (protocol of the attr slot).
void nb_obj_instance_attr(nb_obj_t self, qstr attr, nb_obj_t *dest);
// __getitem__ / __setitem__ / __delitem__ or the native subscript; null when unsupported.
nb_obj_t nb_obj_instance_subscr(nb_obj_t self, nb_obj_t index, nb_obj_t value);
// __iter__ or the native sub-object's iterator (a heap buffer when iter_buf is null); null
// when the class has neither.
nb_obj_t nb_obj_instance_getiter(nb_obj_t self, nb_obj_iter_buf_t *iter_buf);
// The native sub-object's buffer; non-zero (refused) without one.
int nb_obj_instance_get_buffer(nb_obj_t self, nb_buffer_info_t *info, unsigned flags);
// True when calling the instance can succeed: its class (or native base) has __call__.
bool nb_obj_instance_is_callable(nb_obj_t self);

// ---- Native bases -------------------------------------------------------------------------------

// obj itself when its type is native_type, the native sub-object when obj is an instance of a
// user class derived from native_type, else null (also while that native part is not built).
nb_obj_t nb_obj_cast_to_native_base(nb_obj_t obj, const nb_obj_type_t *native_type);
// Raises NotImplementedError "Call super().__init__() before accessing native object." when
// native is the marker of a native part not built yet.
void nb_obj_assert_native_inited(nb_obj_t native);

// ---- super --------------------------------------------------------------------------------------

struct nb_obj_super_t {
    nb_obj_base_t base;
    nb_obj_t type; // the class given
    nb_obj_t obj;  // the instance or class given
};
// super: make_new (exactly two arguments), print, attr (loads only).
extern const nb_obj_type_def_t<3> nb_type_super;

// LOAD_SUPER_METHOD: dest = {super, class, self} in, {function, self or null} out; the lookup
// of super(class, self).attr without making the super object. Raises TypeError for arguments
// super() refuses and AttributeError when nothing is found.
void nb_load_super_method(qstr attr, nb_obj_t *dest);

// ---- The class statement ------------------------------------------------------------------------

// __build_class__(body, name, *bases): runs body with a new namespace as locals (restored
// afterwards, also on an exception), calls the metaclass (type of the first base, or type) with
// (name, bases, namespace) and fills the __class__ cell the body returns. Returns the class.
extern const nb_obj_fun_builtin_var_t nb_builtin___build_class___obj;
