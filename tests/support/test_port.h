#pragma once
// The board as the test programs stand it in (test_port.cpp): the port and supervisor hooks the
// interpreter core calls, as counters and switches a test reads and sets, and the console as a
// string. Every hook is weak, so a real one linked into the program takes over. Needs nothing of
// the interpreter, so programs that link only a piece of it use it too.

#include <cstddef>
#include <functional>
#include <string>

// port_malloc lends blocks while their total stays within this budget. The default, 0, is one
// heap area and no growth: port_malloc always answers null.
void test_port_set_budget(size_t bytes);
// Bytes and blocks lent by port_malloc and not handed back yet.
size_t test_port_in_use();
size_t test_port_blocks_in_use();

// background_callback_run_all calls (the loop's polling points), and what each call then runs.
extern int test_background_runs;
extern std::function<void()> test_background_hook;
// Run by supervisor_gc_collect_roots during every collection, each when set: the objects the
// session keeps (test_vm.cpp) and a test's own roots.
extern void (*test_session_roots)();
extern void (*test_extra_roots)();
// port_wake_main_task calls, and the depth of the critical section (disable minus enable calls).
extern int test_wake_count;
extern int test_irq_depth;

// Everything written to the console (nb_hal_stdout_tx_strn_cooked) as it was sent.
std::string &test_console();
// The console text with every lone LF as CR LF, as the board's serial console sends it.
std::string test_console_crlf();

// Back to the start: counters zero, hooks and console empty, no budget, nothing lent.
void test_port_reset();
