// nvm.ByteArray: length, truth, index and slice reading and writing.

#include "shared-bindings/nvm/ByteArray.h"

#include "py/binary.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objslice.h"
#include "py/sequence.h"
#include "py/objstr.h"
#include "py/runtime.h"

const nvm_bytearray_obj_t common_hal_mcu_nvm_obj = {{&nvm_bytearray_type}};

static nb_obj_t bytearray_unary_op(nb_unary_op_t op, nb_obj_t self_in) {
    const nvm_bytearray_obj_t *self = nb_obj_to_ptr<const nvm_bytearray_obj_t>(self_in);
    uint32_t len = common_hal_nvm_bytearray_get_length(self);
    switch (op) {
    case NB_UNARY_OP_BOOL:
        return nb_obj_new_bool(len != 0);
    case NB_UNARY_OP_LEN:
        return nb_obj_new_small_int(nb_int_t(len));
    default:
        return NB_OBJ_NULL;
    }
}

// True when `value` is one of the byte-sequence types a slice can be assigned from.
static bool is_byte_source(nb_obj_t value) {
    const nb_obj_type_t *t = nb_obj_get_type(value);
    return t == &nb_type_bytearray || t == &nb_type_array || t == &nb_type_memoryview ||
           t == &nb_type_bytes;
}

static nb_obj_t bytearray_subscr(nb_obj_t self_in, nb_obj_t index, nb_obj_t value) {
    const nvm_bytearray_obj_t *self = nb_obj_to_ptr<const nvm_bytearray_obj_t>(self_in);
    if (value == NB_OBJ_NULL) {
        return NB_OBJ_NULL; // deletion is not supported
    }
    uint32_t len = common_hal_nvm_bytearray_get_length(self);
    if (nb_obj_is_slice(index)) {
        nb_bound_slice_t slice;
        if (!nb_seq_get_fast_slice_indexes(len, index, &slice)) {
            nb_raise_NotImplementedError(
                NB_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        uint32_t slice_len = slice.stop > slice.start ? uint32_t(slice.stop - slice.start) : 0;
        if (value == NB_OBJ_SENTINEL) {
            nb_obj_t result = nb_obj_new_bytearray_of_zeros(slice_len);
            nb_obj_array_t *array = nb_obj_to_ptr<nb_obj_array_t>(result);
            common_hal_nvm_bytearray_get_bytes(self, uint32_t(slice.start), slice_len,
                                               static_cast<uint8_t *>(array->items));
            return result;
        }
        if (!is_byte_source(value)) {
            nb_raise_NotImplementedError(NB_ERROR_TEXT("array/bytes required on right side"));
        }
        nb_buffer_info_t info;
        nb_get_buffer_raise(value, &info, NB_BUFFER_READ);
        size_t item = nb_binary_code_size(char(info.typecode & 0x7F));
        if (item == 0) {
            item = 1;
        }
        if (info.len / item != slice_len) {
            nb_raise_ValueError(NB_ERROR_TEXT("Slice and value different lengths."));
        }
        if (item != 1) {
            nb_raise_ValueError(NB_ERROR_TEXT("Array values should be single bytes."));
        }
        if (slice_len > 0 &&
            !common_hal_nvm_bytearray_set_bytes(
                self, uint32_t(slice.start), static_cast<const uint8_t *>(info.buf), slice_len)) {
            nb_raise_RuntimeError(NB_ERROR_TEXT("Unable to write to nvm."));
        }
        return nb_const_none;
    }
    size_t i = nb_get_index(&nvm_bytearray_type, len, index, false);
    if (value == NB_OBJ_SENTINEL) {
        uint8_t byte;
        common_hal_nvm_bytearray_get_bytes(self, uint32_t(i), 1, &byte);
        return nb_obj_new_small_int(byte);
    }
    uint8_t byte = uint8_t(nb_arg_validate_int_range(nb_obj_get_int(value), 0, 255, NB_QSTR_bytes));
    if (!common_hal_nvm_bytearray_set_bytes(self, uint32_t(i), &byte, 1)) {
        nb_raise_RuntimeError(NB_ERROR_TEXT("Unable to write to nvm."));
    }
    return nb_const_none;
}

NB_DEFINE_TYPE(nvm_bytearray_type, 2, NB_QSTR_ByteArray, NB_TYPE_FLAG_NONE,
               nb_slot_unary_op(bytearray_unary_op), nb_slot_subscr(bytearray_subscr));
