// Warnings: ignored, raised or printed, by the run's warnings action.

#include "shared-bindings/warnings/warnings.h"

#include "py/nlr.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"

void common_hal_warnings_warn(nb_obj_t message, nb_obj_t category) {
    switch (NB_STATE_THREAD(warnings_action)) {
    case WARNINGS_IGNORE:
        return;
    case WARNINGS_ERROR:
        nlr_raise(nb_call_function_1(category, message));
    default:
        // Printed every time: no record of warnings already seen.
        nb_printf(&nb_plat_print, "%q: %s\n",
                  unsigned(nb_obj_to_ptr<const nb_obj_type_t>(category)->name),
                  nb_obj_str_get_str(message));
        return;
    }
}

void common_hal_warnings_simplefilter(nb_warnings_action_t action) {
    NB_STATE_THREAD(warnings_action) = action;
}
