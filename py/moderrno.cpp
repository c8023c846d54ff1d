// The errno module: the error numbers as named constants, and errorcode, their names by number.

#include "py/builtin.h"
#include "py/objdict.h"
#include "py/objmodule.h"

// Name and number of every constant, in the module's order.
#define NB_ERRNO_LIST(X)                                                                           \
    X(NB_QSTR_EPERM, 1)                                                                            \
    X(NB_QSTR_ENOENT, 2)                                                                           \
    X(NB_QSTR_EIO, 5)                                                                              \
    X(NB_QSTR_EBADF, 9)                                                                            \
    X(NB_QSTR_EAGAIN, 11)                                                                          \
    X(NB_QSTR_ENOMEM, 12)                                                                          \
    X(NB_QSTR_EACCES, 13)                                                                          \
    X(NB_QSTR_EEXIST, 17)                                                                          \
    X(NB_QSTR_ENODEV, 19)                                                                          \
    X(NB_QSTR_EISDIR, 21)                                                                          \
    X(NB_QSTR_EINVAL, 22)                                                                          \
    X(NB_QSTR_ENOSPC, 28)                                                                          \
    X(NB_QSTR_EROFS, 30)                                                                           \
    X(NB_QSTR_EOPNOTSUPP, 95)                                                                      \
    X(NB_QSTR_ECONNRESET, 104)                                                                     \
    X(NB_QSTR_ENOBUFS, 105)                                                                        \
    X(NB_QSTR_ECONNREFUSED, 111)                                                                   \
    X(NB_QSTR_EADDRINUSE, 112)                                                                     \
    X(NB_QSTR_ECONNABORTED, 113)                                                                   \
    X(NB_QSTR_ETIMEDOUT, 116)                                                                      \
    X(NB_QSTR_EHOSTUNREACH, 118)                                                                   \
    X(NB_QSTR_EINPROGRESS, 119)                                                                    \
    X(NB_QSTR_EALREADY, 120)                                                                       \
    X(NB_QSTR_ENOTCONN, 128)

// errorcode: number -> name. Its keys are small ints, so the map must not claim interned keys.
#define NB_ERRNO_CODE_ENTRY(NAME, NUM) {nb_obj_new_small_int(NUM), NB_ROM_QSTR(NAME)},
// Expands the single list above into two constant tables, one from number to name and one from
// name to number, so a constant added to the list reaches both. Scripts see the second table as
// the module's globals and reach the first through its errorcode entry. C++ code looks names up in
// the first table with nb_errno_name.
static const nb_rom_map_elem_t errorcode_table[] = {NB_ERRNO_LIST(NB_ERRNO_CODE_ENTRY)};
// Taken from the array itself, so the dict's counts follow when the list grows; the present list
// gives 24.
static constexpr size_t ERRORCODE_LEN = sizeof(errorcode_table) / sizeof(errorcode_table[0]);
// Spelled out field by field, where the globals below use NB_DEFINE_CONST_DICT, since these keys
// are numbers and not names. The reinterpret_cast relies on nb_rom_map_elem_t and nb_map_elem_t
// having the same layout, so the two structs must change together.
static const nb_obj_dict_t errorcode_dict = {
    {&nb_type_dict},
    {0, 1, 1, ERRORCODE_LEN, ERRORCODE_LEN,
     const_cast<nb_map_elem_t *>(reinterpret_cast<const nb_map_elem_t *>(errorcode_table))}};

// The same pair with its sides swapped: X(NB_QSTR_EIO, 5) becomes {EIO, 5} here and {5, EIO} in
// errorcode_table.
#define NB_ERRNO_CONST_ENTRY(NAME, NUM) {NB_ROM_QSTR(NAME), nb_obj_new_small_int(NUM)},
static const nb_rom_map_elem_t errno_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_errno)},
    {NB_ROM_QSTR(NB_QSTR_errorcode), NB_ROM_PTR(&errorcode_dict)},
    NB_ERRNO_LIST(NB_ERRNO_CONST_ENTRY)};
static NB_DEFINE_CONST_DICT(errno_globals, errno_globals_table);

const nb_obj_module_t nb_module_errno = {{&nb_type_module},
                                         const_cast<nb_obj_dict_t *>(&errno_globals)};

// Finds the name by a linear walk over errorcode_table: 5 gives the qstr of EIO at the third
// entry, while 3 matches nothing and gives 0. Callers must test for 0 before using the result as a
// name.
qstr nb_errno_name(nb_int_t errno_) {
    for (const nb_rom_map_elem_t &e : errorcode_table) {
        // The keys were all made with nb_obj_new_small_int, so they can be unpacked without a type
        // check.
        if (nb_obj_small_int_value(e.key) == errno_) {
            return nb_obj_qstr_value(e.value);
        }
    }
    return 0;
}
