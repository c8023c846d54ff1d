// Helpers shared by the hardware and library modules.

#include "shared-bindings/util/util.h"

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/os/os.h"

nb_obj_t default___exit__(size_t n_args, const nb_obj_t *args) {
    (void)n_args;
    nb_obj_t dest[2];
    nb_load_method(args[0], NB_QSTR_deinit, dest);
    nb_call_method_n_kw(0, 0, dest);
    return nb_const_none;
}
const nb_obj_fun_builtin_var_t default___exit___obj = {
    {&nb_type_fun_builtin_var}, nb_fun_sig(4, 4, false), {.var = default___exit__}};

static nb_obj_t default___enter__(nb_obj_t self) {
    return self;
}
const nb_obj_fun_builtin_fixed_t default___enter___obj = {{&nb_type_fun_builtin_1},
                                                          {._1 = default___enter__}};

void raise_deinited_error(void) {
    nb_raise_ValueError(NB_ERROR_TEXT(
        "Object has been deinitialized and can no longer be used. Create a new object."));
}

bool path_exists(const char *path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_os_stat(path);
        nlr_pop();
        return true;
    }
    return false;
}

size_t normalize_buffer_bounds(int32_t *start, int32_t end, size_t length) {
    // Slices clamp: an index still below 0 after counting from the end is 0, one beyond the end
    // is the length, so no range can reach outside the buffer.
    int32_t len = int32_t(length);
    if (end < 0) {
        end += len;
    }
    if (end < 0) {
        end = 0;
    } else if (end > len) {
        end = len;
    }
    int32_t s = *start;
    if (s < 0) {
        s += len;
    }
    if (s < 0) {
        s = 0;
    } else if (s > len) {
        s = len;
    }
    *start = s;
    return end < s ? 0 : size_t(end - s);
}
