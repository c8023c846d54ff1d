#pragma once
// The microcontroller module's enumerations: ResetReason and RunMode.

#include "py/enum.h"
#include "py/obj.h"

extern const nb_obj_type_def_t<2> mcu_reset_reason_type;
extern const nb_obj_type_def_t<2> mcu_run_mode_type;
