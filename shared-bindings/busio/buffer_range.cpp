// Buffer arguments of the bus methods: element indices to a byte range inside the buffer.

#include "shared-bindings/busio/buffer_range.h"

#include "py/binary.h"
#include "shared-bindings/util/util.h"

busio_buffer_range busio_buffer_range_get(nb_obj_t obj, int32_t start, int32_t end,
                                          unsigned flags) {
    nb_buffer_info_t info;
    nb_get_buffer_raise(obj, &info, flags);
    size_t item = nb_binary_code_size(char(info.typecode & 0x7F));
    if (item == 0) {
        item = 1;
    }
    size_t count = normalize_buffer_bounds(&start, end, info.len / item);
    return busio_buffer_range{static_cast<uint8_t *>(info.buf) + size_t(start) * item,
                              count * item};
}
