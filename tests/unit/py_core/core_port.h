#pragma once
// The test port: a port heap with a budget and counters of the supervisor hooks.

#include <cstddef>

// port_malloc succeeds while the total lent stays within the budget.
void core_port_set_budget(size_t bytes);
size_t core_port_in_use();
size_t core_port_blocks_in_use();
// Called by supervisor_gc_collect_roots during every collection (null: nothing).
extern void (*core_extra_roots)();
// port_wake_main_task calls and critical-section depth.
extern int core_wake_count;
extern int core_irq_disabled;
