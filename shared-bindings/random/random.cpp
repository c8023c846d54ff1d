// The random module's Python functions and table. Range arithmetic is done in 64 bits: the
// span of two machine integers (randint(-2**31, 2**31 - 1)) does not fit in 32.

#include "shared-bindings/random/random.h"

#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"

// Python arguments are checked and turned into draws from the one generator behind the
// common_hal_random_ functions. randrange and randint reduce their arguments to a start, stop and
// step and meet in random_range_draw, choice draws an index, and random and uniform work from a
// float. The generator's state is shared, so a draw made by one function shifts the results of the
// others.
static nb_obj_t random_seed(nb_obj_t s) {
    // Only the low 32 bits count, so seed(1) and seed(2**32 + 1) start the same sequence.
    common_hal_random_seed(uint32_t(nb_obj_get_int_truncated(s)));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(random_seed_obj, random_seed);

static nb_obj_t random_getrandbits(nb_obj_t k_in) {
    nb_int_t k = nb_obj_get_int(k_in);
    // One draw supplies 32 bits, which is the upper limit for k.
    if (k < 0 || k > 32) {
        nb_raise_msg(&nb_type_ValueError, nullptr);
    }
    if (k == 0) {
        return nb_obj_new_small_int(0); // no draw
    }
    // k of 32 needs its own case because shifting a 32-bit value by 32 is undefined. For k = 3 the
    // mask is 8 - 1 = 7.
    uint32_t mask = k == 32 ? 0xFFFFFFFFu : (1u << k) - 1;
    return nb_obj_new_int_from_uint(common_hal_random_draw() & mask);
}
static NB_DEFINE_CONST_FUN_OBJ_1(random_getrandbits_obj, random_getrandbits);

// start + step * i for i drawn uniformly below the number of values of the range; the caller
// checked that step is not zero.
static nb_obj_t random_range_draw(int64_t start, int64_t stop, int64_t step) {
    // Division rounded up, with the rounding term following the sign of step. For 0, 10, 3 it is
    // 12 / 3 = 4 values (0, 3, 6, 9); for 10, 0, -3 it is -12 / -3 = 4 (10, 7, 4, 1).
    int64_t count = step > 0 ? (stop - start + step - 1) / step : (stop - start + step + 1) / step;
    // Reached when step points away from stop: 0, 10, -1 gives a count of -10.
    if (count <= 0) {
        nb_raise_ValueError(NB_ERROR_TEXT("invalid step"));
    }
    // Two machine integers span fewer than 2^32 values, so count fits the draw.
    uint32_t i = common_hal_random_below(uint32_t(count));
    return nb_obj_new_int_from_ll(start + step * int64_t(i));
}

static nb_obj_t random_randrange(size_t n_args, const nb_obj_t *args) {
    // Stays 0 for the form with a single argument, which is the stop.
    int64_t start = 0;
    int64_t stop;
    if (n_args == 1) {
        stop = nb_obj_get_int(args[0]);
    } else {
        start = nb_obj_get_int(args[0]);
        stop = nb_obj_get_int(args[1]);
    }
    if (n_args < 3) {
        // Equal bounds are refused too, as the stop itself is excluded.
        if (start >= stop) {
            nb_raise_ValueError(NB_ERROR_TEXT("stop not reachable from start"));
        }
        return random_range_draw(start, stop, 1);
    }
    int64_t step = nb_obj_get_int(args[2]);
    // Must be caught here, since random_range_draw divides by step.
    if (step == 0) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q step cannot be zero"),
                                 unsigned(NB_QSTR_randrange));
    }
    return random_range_draw(start, stop, step);
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_randrange_obj, 1, 3, random_randrange);

static nb_obj_t random_randint(nb_obj_t a_in, nb_obj_t b_in) {
    int64_t a = nb_obj_get_int(a_in);
    int64_t b = nb_obj_get_int(b_in);
    if (b < a) {
        nb_raise_msg(&nb_type_ValueError, nullptr);
    }
    // Adding 1 makes b itself a possible result: randint(1, 6) has a count of 6. The sum is done
    // in 64 bits, so the largest machine integer does not overflow.
    return random_range_draw(a, b + 1, 1);
}
static NB_DEFINE_CONST_FUN_OBJ_2(random_randint_obj, random_randint);

static nb_obj_t random_choice(nb_obj_t seq) {
    nb_int_t n = nb_obj_get_int(nb_obj_len(seq));
    // common_hal_random_below needs a count above 0.
    if (n == 0) {
        nb_raise_IndexError(NB_ERROR_TEXT("empty sequence"));
    }
    uint32_t i = common_hal_random_below(uint32_t(n));
    // The sentinel as third argument asks for a read of the item, not a store or delete.
    return nb_obj_subscr(seq, nb_obj_new_small_int(nb_int_t(i)), NB_OBJ_SENTINEL);
}
static NB_DEFINE_CONST_FUN_OBJ_1(random_choice_obj, random_choice);

static nb_obj_t random_random(void) {
    return nb_obj_new_float(common_hal_random_float());
}
static NB_DEFINE_CONST_FUN_OBJ_0(random_random_obj, random_random);

static nb_obj_t random_uniform(nb_obj_t a_in, nb_obj_t b_in) {
    nb_float_t a = nb_obj_get_float(a_in);
    nb_float_t b = nb_obj_get_float(b_in);
    // The bounds may come in either order: for 10 and 0, a draw of 0.25 gives 7.5.
    return nb_obj_new_float(a + (b - a) * common_hal_random_float());
}
static NB_DEFINE_CONST_FUN_OBJ_2(random_uniform_obj, random_uniform);

static const nb_rom_map_elem_t random_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_random)},
    {NB_ROM_QSTR(NB_QSTR_seed), NB_ROM_PTR(&random_seed_obj)},
    {NB_ROM_QSTR(NB_QSTR_getrandbits), NB_ROM_PTR(&random_getrandbits_obj)},
    {NB_ROM_QSTR(NB_QSTR_randrange), NB_ROM_PTR(&random_randrange_obj)},
    {NB_ROM_QSTR(NB_QSTR_randint), NB_ROM_PTR(&random_randint_obj)},
    {NB_ROM_QSTR(NB_QSTR_choice), NB_ROM_PTR(&random_choice_obj)},
    {NB_ROM_QSTR(NB_QSTR_random), NB_ROM_PTR(&random_random_obj)},
    {NB_ROM_QSTR(NB_QSTR_uniform), NB_ROM_PTR(&random_uniform_obj)},
};
static NB_DEFINE_CONST_DICT(random_globals, random_globals_table);

const nb_obj_module_t nb_module_random = {{&nb_type_module},
                                          const_cast<nb_obj_dict_t *>(&random_globals)};
NB_REGISTER_MODULE(NB_QSTR_random, nb_module_random);
