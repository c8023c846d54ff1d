// The time module's Python functions, struct_time and the table.

#include "shared-bindings/time/time.h"

#include <cmath>

#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared/timeutils/timeutils.h"

// The first and the last second whose date the calendar arithmetic gives exactly and that
// localtime accepts: 2000-01-01 00:00:00 and 2099-12-31 23:59:59.
static constexpr int64_t TIME_FIRST_LOCALTIME = 946684800;
static constexpr int64_t TIME_LAST_LOCALTIME = 4102444799;

static nb_obj_t struct_time_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                     const nb_obj_t *args);

// struct_time: the named tuple, constructed from one sequence of nine items.
static consteval nb_obj_namedtuple_type_def_t<9> time_struct_time_record() {
    auto t = nb_namedtuple_type_build(
        NB_QSTR_struct_time, NB_QSTR_tm_year, NB_QSTR_tm_mon, NB_QSTR_tm_mday, NB_QSTR_tm_hour,
        NB_QSTR_tm_min, NB_QSTR_tm_sec, NB_QSTR_tm_wday, NB_QSTR_tm_yday, NB_QSTR_tm_isdst);
    t.type.slots[0].make_new = struct_time_make_new; // the record names make_new first
    return t;
}
static constinit const nb_obj_namedtuple_type_def_t<9> time_struct_time_type =
    time_struct_time_record();

static const nb_obj_type_t *struct_time_type(void) {
    return &time_struct_time_type.type;
}

static nb_obj_t struct_time_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                     const nb_obj_t *args) {
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(1, 1, false));
    size_t len;
    nb_obj_t *items;
    nb_obj_get_array(args[0], &len, &items);
    nb_arg_validate_length(len, 9, NB_QSTR_value);
    return nb_obj_namedtuple_make_new(type, 9, 0, items);
}

// The struct_time of a calendar record: the date and time from it, the week day and year day
// recomputed from them, tm_isdst -1.
static nb_obj_t struct_time_from_record(const timeutils_struct_time_t *tm) {
    uint32_t seconds = timeutils_seconds_since_1970(tm->tm_year, tm->tm_mon, tm->tm_mday,
                                                    tm->tm_hour, tm->tm_min, tm->tm_sec);
    timeutils_struct_time_t check;
    timeutils_seconds_since_1970_to_struct_time(seconds, &check);
    nb_obj_t items[9] = {
        nb_obj_new_small_int(tm->tm_year),
        nb_obj_new_small_int(tm->tm_mon),
        nb_obj_new_small_int(tm->tm_mday),
        nb_obj_new_small_int(tm->tm_hour),
        nb_obj_new_small_int(tm->tm_min),
        nb_obj_new_small_int(tm->tm_sec),
        nb_obj_new_small_int(check.tm_wday),
        nb_obj_new_small_int(check.tm_yday),
        nb_obj_new_small_int(-1),
    };
    return nb_obj_namedtuple_make_new(struct_time_type(), 9, 0, items);
}

[[noreturn]] static void time_no_rtc(void) {
    nb_raise_RuntimeError(NB_ERROR_TEXT("RTC is not supported on this board"));
}

static nb_obj_t time_monotonic(void) {
    return nb_obj_new_float(nb_float_t(common_hal_time_monotonic_ms()) / 1000.0f);
}
static NB_DEFINE_CONST_FUN_OBJ_0(time_monotonic_obj, time_monotonic);

static nb_obj_t time_monotonic_ns(void) {
    return nb_obj_new_int_from_ull(common_hal_time_monotonic_ns());
}
static NB_DEFINE_CONST_FUN_OBJ_0(time_monotonic_ns_obj, time_monotonic_ns);

// Milliseconds rounded to the nearest; negative and NaN durations are a ValueError, and one that
// does not fit the 32-bit delay (about 49 days) an OverflowError rather than a wrapped wait.
static nb_obj_t time_sleep(nb_obj_t seconds_in) {
    nb_float_t ms = nb_obj_get_float(seconds_in) * 1000.0f + 0.5f;
    if (!(ms >= 0.0f)) { // also NaN
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q must be >= %d"), unsigned(NB_QSTR_seconds), 0);
    }
    if (ms >= 4294967296.0f) {
        nb_raise_OverflowError_varg(NB_ERROR_TEXT("%q out of range"), unsigned(NB_QSTR_seconds));
    }
    common_hal_time_delay_ms(uint32_t(ms));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(time_sleep_obj, time_sleep);

static nb_obj_t time_time(void) {
    time_no_rtc();
}
static NB_DEFINE_CONST_FUN_OBJ_0(time_time_obj, time_time);

[[noreturn]] static void time_timestamp_out_of_range(void) {
    nb_raise_OverflowError_varg(NB_ERROR_TEXT("timestamp out of range for platform time_t"));
}

// Dates are exact from 2000 to 2099 only: seconds outside that are refused rather than shown as
// a wrong date.
static nb_obj_t time_localtime(size_t n_args, const nb_obj_t *args) {
    if (n_args == 0 || args[0] == nb_const_none) {
        time_no_rtc();
    }
    nb_obj_t secs_in = args[0];
    long long secs;
    if (nb_obj_is_float(secs_in)) {
        nb_float_t f = truncf(nb_obj_float_value(secs_in));
        if (!(f >= float(TIME_FIRST_LOCALTIME) && f <= float(TIME_LAST_LOCALTIME))) {
            time_timestamp_out_of_range(); // also NaN and infinities
        }
        secs = static_cast<long long>(f);
    } else if (nb_obj_is_int(secs_in)) {
        if (!nb_obj_int_get_ll_checked(secs_in, &secs)) {
            time_timestamp_out_of_range();
        }
    } else {
        secs = nb_obj_get_int(secs_in); // bool, or the conversion's TypeError
    }
    if (secs < TIME_FIRST_LOCALTIME || secs > TIME_LAST_LOCALTIME) {
        time_timestamp_out_of_range();
    }
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(uint32_t(secs), &tm);
    return struct_time_from_record(&tm);
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(time_localtime_obj, 0, 1, time_localtime);

static nb_obj_t time_mktime(nb_obj_t t) {
    if (!nb_obj_is_exact_type(t, &nb_type_tuple) && !nb_obj_is_exact_type(t, struct_time_type())) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q, not %q"),
                                unsigned(NB_QSTR_value), unsigned(NB_QSTR_tuple),
                                unsigned(nb_obj_get_type_qstr(t)));
    }
    size_t len;
    nb_obj_t *items;
    nb_obj_tuple_get(t, &len, &items);
    if (len != 9) {
        nb_raise_TypeError_varg(
            NB_ERROR_TEXT("function takes %d positional arguments but %d were given"), 9, int(len));
    }
    nb_int_t f[6];
    for (size_t i = 0; i < 6; ++i) {
        f[i] = nb_obj_get_int(items[i]);
    }
    uint32_t seconds = 0;
    if (f[0] < 2000) {
        nb_raise_OverflowError_varg(NB_ERROR_TEXT("%q out of range"), unsigned(NB_QSTR_tm_year));
    }
    // After normalisation the date must lie within 1970..2099, where the count neither wraps nor
    // leaves the calendar's leap rule.
    if (!timeutils_mktime_1970_checked(f[0], f[1], f[2], f[3], f[4], f[5], &seconds)) {
        nb_raise_OverflowError_varg(NB_ERROR_TEXT("%q out of range"), unsigned(NB_QSTR_tm_year));
    }
    return nb_obj_new_int_from_uint(seconds);
}
static NB_DEFINE_CONST_FUN_OBJ_1(time_mktime_obj, time_mktime);

static const nb_rom_map_elem_t time_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_time)},
    {NB_ROM_QSTR(NB_QSTR_monotonic), NB_ROM_PTR(&time_monotonic_obj)},
    {NB_ROM_QSTR(NB_QSTR_monotonic_ns), NB_ROM_PTR(&time_monotonic_ns_obj)},
    {NB_ROM_QSTR(NB_QSTR_sleep), NB_ROM_PTR(&time_sleep_obj)},
    {NB_ROM_QSTR(NB_QSTR_struct_time), NB_ROM_PTR(&time_struct_time_type)},
    {NB_ROM_QSTR(NB_QSTR_localtime), NB_ROM_PTR(&time_localtime_obj)},
    {NB_ROM_QSTR(NB_QSTR_mktime), NB_ROM_PTR(&time_mktime_obj)},
    {NB_ROM_QSTR(NB_QSTR_time), NB_ROM_PTR(&time_time_obj)},
};
static NB_DEFINE_CONST_DICT(time_globals, time_globals_table);

const nb_obj_module_t nb_module_time = {{&nb_type_module},
                                        const_cast<nb_obj_dict_t *>(&time_globals)};
NB_REGISTER_MODULE(NB_QSTR_time, nb_module_time);
