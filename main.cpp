// The supervisor run loop: boot sequence, the boot file, and the endless cycle of program run,
// wait and prompt. Every run of Python code gets a fresh interpreter between start_nb and
// cleanup_after_vm; only what is kept here in static storage or the port heap survives it.

#include "shared-bindings/microcontroller/microcontroller.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/background_callback.h"
#include "supervisor/banner.h"
#include "supervisor/board_hooks.h"
#include "supervisor/drive_file.h"
#include "supervisor/filesystem.h"
#include "supervisor/messages.h"
#include "supervisor/run_loop.h"
#include "supervisor/port.h"
#include "supervisor/reload.h"
#include "supervisor/safe_mode.h"
#include "supervisor/serial.h"
#include "supervisor/serial_port.h"
#include "supervisor/settings.h"
#include "supervisor/status_bar.h"
#include "supervisor/status_led.h"
#include "supervisor/tick.h"
#include "supervisor/vm_hooks.h"

#include <cstdio>
#include <cstring>

// Terminal escape codes that erase the current line and return the cursor to its first column, so
// a message never lands behind a half-drawn line.
static constexpr char CLEAR_LINE[] = "\x1b[2K\x1b[0G";

static const char *const boot_py_filenames[] = {"boot.py", "boot.txt"};
static const char *const supported_filenames[] = {"code.txt", "code.py", "main.py", "main.txt"};
// Tried only when no name in supported_filenames exists; a hit still runs, but is followed by a
// warning.
static const char *const double_extension_filenames[] = {
    "code.txt.py", "code.py.txt", "code.txt.txt", "code.py.py",
    "main.txt.py", "main.py.txt", "main.txt.txt", "main.py.py"};
static const char *const repl_filenames[] = {"repl.py"};

// State kept outside the interpreter heap.
static pyexec_result_t _exec_result;
// Non-null only while a file or the REPL is running. It may point into next_code_filename, so it
// is a borrowed string and must not be freed.
static const char *_current_executing_filename;
// A next-code file name is copied here: the program may free the block it came from.
static char next_code_filename[256];
// Text of the last program's exception, owned here and allocated from the port heap so that it
// outlives the interpreter. cleanup_after_vm replaces it.
char *prev_traceback_string;
static void *_heap, *_pystack;
static bool _vm_is_running;
// Choice of the next program, on the port heap. run_code_py frees it when none of its option bits
// match how the run ended.
supervisor_next_code_info_t *next_code_configuration;

bool vm_is_running(void) {
    return _vm_is_running;
}

// Sizes the settings may choose: below the floor the interpreter cannot even start; above the
// ceiling the rest of the board (the other block, USB, displays) would starve and every start
// would end in the no-heap safe mode.
struct memory_bounds {
    size_t floor, ceiling;
};
enum : uint8_t { MEMORY_PYSTACK = 0, MEMORY_HEAP = 1 };
static constexpr memory_bounds memory_size_bounds[2] = {{1024, 32 * 1024}, {4096, 128 * 1024}};
// The setting of each block last found out of its bounds (null: none), noted in the boot output.
static const char *_ignored_size_setting[2];

// A "no" answer from the port heap for the Python stack or heap ends in safe mode.
static void *_allocate_memory(safe_mode_t safe_mode, const char *key, size_t default_size,
                              uint8_t which, size_t *final_size) {
    const memory_bounds &bounds = memory_size_bounds[which];
    _ignored_size_setting[which] = nullptr;
    size_t size = default_size;
    int32_t value;
    if (safe_mode == SAFE_MODE_NONE && settings_get_int(key, &value) == SETTINGS_OK && value > 0) {
        if (size_t(value) >= bounds.floor && size_t(value) <= bounds.ceiling) {
            size = size_t(value);
        } else {
            _ignored_size_setting[which] = key;
        }
    }
    void *block = port_malloc(size, false);
    if (block == nullptr) {
        size = default_size;
        block = port_malloc(size, false);
    }
    if (block == nullptr) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    *final_size = size;
    return block;
}

void start_nb(safe_mode_t safe_mode) {
    supervisor_workflow_reset();
    uint32_t *top = port_stack_get_top();
    vm_stack_init(top, size_t((top - port_stack_get_limit()) * sizeof(uint32_t)) - 1024);
    filesystem_flush();
    readline_init0();
    size_t size;
    _pystack = _allocate_memory(safe_mode, "SELKIE_PYSTACK_SIZE", 2048, MEMORY_PYSTACK, &size);
    vm_pystack_init(_pystack, static_cast<char *>(_pystack) + size);
    _heap = _allocate_memory(safe_mode, "SELKIE_HEAP_START_SIZE", 8192, MEMORY_HEAP, &size);
    vm_gc_init(_heap, static_cast<char *>(_heap) + size);
    vm_init();
    _vm_is_running = true;
}

// Shared by the two printing passes of cleanup_after_vm: the counting pass uses only len, the
// storing pass uses all three fields.
struct sized_buffer {
    char *data;
    size_t capacity, len;
};

static void count_strn(void *env, const char *data, size_t len) {
    (void)data;
    static_cast<sized_buffer *>(env)->len += len;
}

// Stops at the buffer's end: a second printing may produce more than the first did.
static void buffer_strn(void *env, const char *data, size_t len) {
    sized_buffer *b = static_cast<sized_buffer *>(env);
    // len never exceeds capacity, so this cannot wrap. With capacity 10, len 8 and 5 new bytes,
    // room is 2 and only 2 bytes are copied.
    size_t room = b->capacity - b->len;
    size_t n = len < room ? len : room;
    memcpy(b->data + b->len, data, n);
    b->len += n;
}

// Tears down what start_nb built. VM_OBJ_SENTINEL leaves the stored traceback alone, VM_OBJ_NULL
// or a reload exception clears it, and any other exception replaces it. The text must be made
// first, because the exception object needs the interpreter that is shut down below.
void cleanup_after_vm(vm_obj_t exception) {
    reset_port_early();
    if (exception != VM_OBJ_SENTINEL) {
        port_free(prev_traceback_string);
        prev_traceback_string = nullptr;
        if (exception != VM_OBJ_NULL && !vm_is_reload_exception(exception)) {
            // The length is unknown beforehand, so the exception is printed twice: once to count,
            // once to store. If the allocation fails, the traceback is just left null.
            sized_buffer counter{nullptr, 0, 0};
            vm_print_exception(exception, count_strn, &counter);
            char *text = static_cast<char *>(port_malloc(counter.len + 1, false));
            if (text != nullptr) {
                // Capacity excludes the extra byte allocated for the terminator: a count of 40
                // allocates 41 bytes, and out.len can reach at most 40, which is still a valid
                // index.
                sized_buffer out{text, counter.len, 0};
                vm_print_exception(exception, buffer_strn, &out);
                text[out.len] = '\0';
                prev_traceback_string = text;
            }
        }
    }
    reset_displays();
    reset_port();
    reset_board();
    filesystem_flush();
    _vm_is_running = false;
    // Has to come before vm_deinit and the release of the heap, as these mounts live in memory
    // that is about to go away.
    vm_unmount_heap_mounts();
    background_callback_reset();
    vm_deinit();
    vm_qstr_reset();
    vm_gc_deinit();
    // The blocks are returned only after vm_gc_deinit, since the collector works inside them until
    // then.
    port_free(_heap);
    port_free(_pystack);
    _heap = _pystack = nullptr;
    reset_all_pins();
    supervisor_workflow_reset();
}

// Runs the first existing file of the list and returns whether one was found, not whether it
// succeeded; the outcome is in _exec_result. That result is reset on every call, so a failed
// lookup also wipes the previous one.
static bool maybe_run_list(const char *const *filenames, size_t count) {
    _exec_result.return_code = 0;
    _exec_result.exception = VM_OBJ_NULL;
    _exec_result.exception_line = 0;
    _exec_result.exception_filename[0] = '\0';
    _current_executing_filename = nullptr;
    for (size_t i = 0; i < count; i++) {
        // Relative to the current directory: a next-code choice may have changed it.
        if (vm_is_regular_file(filenames[i])) {
            _current_executing_filename = filenames[i];
            break;
        }
    }
    if (_current_executing_filename == nullptr) {
        return false;
    }
    serial_write(CLEAR_LINE);
    nb_hal_stdout_tx_str(_current_executing_filename);
    console_write_message(NB_ERROR_TEXT(" output:\r\n"));
    supervisor_status_bar_update();
    port_serial_program_output(true);
    pyexec_file(_current_executing_filename, &_exec_result);
    port_serial_program_output(false);
    // Cleared before the status bar update, so that supervisor_execution_status reports the result
    // instead of a running file.
    _current_executing_filename = nullptr;
    supervisor_status_bar_update();
    return true;
}

static void print_hex_byte(uint8_t b) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // The high half comes first: 0xA7 gives digits[10] and digits[7], printed as "A7".
    char text[3] = {digits[b >> 4], digits[b & 15], '\0'};
    nb_hal_stdout_tx_str(text);
}

// Writes the boot capture to "/boot_out.txt" unless the file already holds exactly that.
static void save_boot_output(void) {
    const char *capture = serial_boot_capture_data();
    size_t len = serial_boot_capture_len();
    bool unchanged = false;
    int h = drive_file_open("/boot_out.txt", false);
    if (h >= 0) {
        // One byte more than the capture is requested so that a longer file shows up: with a
        // 100-byte capture and a 120-byte file, 101 bytes are read and the lengths differ. Without
        // memory for the comparison, the file counts as changed and is rewritten.
        char *old = static_cast<char *>(port_malloc(len + 1, false));
        if (old != nullptr) {
            int got = drive_file_read(h, old, len + 1);
            unchanged = got == int(len) && memcmp(old, capture, len) == 0;
            port_free(old);
        }
        drive_file_close(h);
    }
    if (unchanged) {
        return;
    }
    // Give a USB host that just saw the drive time to settle before it changes under it.
    if (!port_unattended()) {
        nb_hal_delay_ms(1000);
    }
    h = drive_file_open("/boot_out.txt", true);
    if (h >= 0) {
        (void)drive_file_write(h, capture, len); // a drive that cannot take it is not an error
        drive_file_close(h);
    }
    filesystem_flush();
}

static void run_boot_py(safe_mode_t safe_mode) {
    if (safe_mode == SAFE_MODE_NO_HEAP) {
        return;
    }
    bool ok_to_run = filesystem_present() && safe_mode == SAFE_MODE_NONE;
    start_nb(safe_mode);
    usb_set_defaults();
    if (ok_to_run) {
        supervisor_status_bar_suspend();
        serial_boot_capture_start();
        filesystem_set_internal_ignore_write_protection(true);
        static constexpr char banner_text[] = "%s\nBoard ID:%s\n";
        char line[160];
        int n = snprintf(line, sizeof line, banner_text, supervisor_banner_text(),
                         supervisor_board_id());
        nb_hal_stdout_tx_strn_cooked(line, size_t(n));
        console_write_message(NB_ERROR_TEXT("UID:"));
        uint8_t uid[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
        common_hal_mcu_processor_get_uid(uid);
        for (uint8_t b : uid) {
            print_hex_byte(b);
        }
        nb_hal_stdout_tx_strn_cooked("\n", 1);
        port_boot_info();
        for (const char *key : _ignored_size_setting) {
            if (key != nullptr) {
                nb_hal_stdout_tx_str(key);
                console_write_message(NB_ERROR_TEXT(" is out of range; the default is used.\r\n"));
            }
        }
        maybe_run_list(boot_py_filenames, 2);
        serial_boot_capture_stop();
        supervisor_status_bar_resume();
        save_boot_output();
        filesystem_set_internal_ignore_write_protection(false);
    }
    cleanup_after_vm(_exec_result.exception);
    _exec_result.exception = VM_OBJ_NULL;
}

void supervisor_execution_status(void) {
    if (_current_executing_filename != nullptr) {
        serial_write(_current_executing_filename);
    } else if ((_exec_result.return_code & PYEXEC_RESULT_EXCEPTION) != 0 &&
               _exec_result.exception_line > 0 && _exec_result.exception != VM_OBJ_NULL) {
        char text[80];
        snprintf(text, sizeof text, "%d@%s %s", int(_exec_result.exception_line),
                 _exec_result.exception_filename, vm_exception_type_name(_exec_result.exception));
        serial_write(text);
    } else {
        serial_write_compressed(NB_ERROR_TEXT("Done"));
    }
}

// The LED pattern and wait after a program run. Returns with `skip_repl` decided.
struct wait_state {
    uint32_t color;
    // Both are in milliseconds from the start of a cycle; total_time includes the blinking part
    // and the dark pause after it.
    uint32_t blink_time, total_time;
    bool led_on;
};

// Acts only when the state changes, so the LED is initialised once per flash and released as soon
// as it goes dark.
static void led_set(wait_state *w, bool on) {
    if (on && !w->led_on) {
        status_led_init();
        new_status_color(w->color);
    } else if (!on && w->led_on) {
        new_status_color(0);
        status_led_deinit();
    }
    w->led_on = on;
}

// May return early, because other events also end the idle wait; callers must check their
// conditions again.
static void sleep_ms(uint32_t ms) {
    if (ms == 0) {
        return;
    }
    port_interrupt_after_ticks(ms);
    port_idle_until_interrupt();
}

static bool run_code_py(safe_mode_t safe_mode) {
    uint8_t situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    uint8_t next_code_options = 0;
    bool skip_wait = false;
    bool skip_repl = false;
    _exec_result.return_code = 0;

    bool run = safe_mode == SAFE_MODE_NONE;
    if (run) {
        filesystem_flush();
        run = !autoreload_pending();
    }
    if (run) {
        start_nb(SAFE_MODE_NONE);
        usb_setup_with_vm();
        // A host write during start-up found no interpreter to stop: stop the program at once.
        if (autoreload_pending() && !vm_exception_pending()) {
            vm_schedule_reload();
        }
        bool found = false;
        if (next_code_configuration != nullptr) {
            next_code_configuration->options &= uint8_t(~SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET);
            next_code_options = next_code_configuration->options;
            const char *name = next_code_configuration->filename;
            if (name != nullptr && name[0] != '\0') {
                if (next_code_configuration->working_directory != nullptr &&
                    !vm_chdir(next_code_configuration->working_directory)) {
                    (void)vm_chdir("/");
                }
                snprintf(next_code_filename, sizeof next_code_filename, "%s", name);
                const char *list[] = {next_code_filename};
                found = maybe_run_list(list, 1);
                if (!found) {
                    nb_hal_stdout_tx_str(next_code_filename);
                    console_write_message(NB_ERROR_TEXT(" not found.\r\n"));
                }
            }
        }
        if (!found) {
            found = maybe_run_list(supported_filenames, 4);
            if (!found && maybe_run_list(double_extension_filenames, 8)) {
                console_write_message(
                    NB_ERROR_TEXT("WARNING: Your code filename has two extensions\r\n"));
            }
        }
        if ((_exec_result.return_code & PYEXEC_RESULT_RELOAD) != 0 &&
            supervisor_get_run_reason() == RUN_REASON_AUTO_RELOAD) {
            console_write_message(NB_ERROR_TEXT("\r\nCode stopped by auto-reload. Reloading soon.\r\n"));
        } else {
            console_write_message(NB_ERROR_TEXT("\r\nCode done running.\r\n"));
        }
        _vm_is_running = false;
        cleanup_after_vm(_exec_result.exception);
        _exec_result.exception = VM_OBJ_NULL;

        int32_t rc = _exec_result.return_code;
        if ((rc & PYEXEC_RESULT_RELOAD) != 0) {
            situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
            skip_wait = skip_repl = supervisor_get_run_reason() != RUN_REASON_AUTO_RELOAD;
        } else if (rc == 0) {
            situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
            skip_wait = skip_repl =
                (next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS) != 0;
        } else {
            situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
            skip_wait = skip_repl =
                (next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR) != 0;
        }
        if ((rc & PYEXEC_RESULT_FORCED_EXIT) != 0) {
            skip_wait = true;
            skip_repl = false;
        }
        port_program_finished((rc & PYEXEC_RESULT_EXCEPTION) != 0 ? 1
                              : (rc & PYEXEC_RESULT_FORCED_EXIT) != 0 ? (rc & 0xFF)
                                                                       : 0);
    }

    wait_state w{};
    int blinks;
    if (_exec_result.return_code == PYEXEC_RESULT_EXCEPTION) {
        w.color = 0x300000;
        blinks = 2;
    } else if (safe_mode != SAFE_MODE_NONE) {
        w.color = 0x303000;
        blinks = 3;
    } else {
        w.color = 0x003000;
        blinks = 1;
    }
    w.blink_time = 400u * uint32_t(blinks);
    w.total_time = w.blink_time + 5000u;
    uint32_t start = supervisor_ticks_ms32();
    // 0: no e-paper refresh waiting. The wait never spins on it.
    uint32_t epaper_wait = 1;
    bool printed = false;

    while (!skip_wait) {
        background_callback_run_all();
        if (autoreload_ready()) {
            situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
            autoreload_reset();
            skip_repl = true;
            break;
        }
        if (serial_connected() && serial_bytes_available() > 0 && !autoreload_pending()) {
            char c = serial_read();
            if (c == 0x04) {
                supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
                skip_repl = true;
            } else {
                skip_repl = false;
            }
            break;
        }
        if (!printed && serial_connected() && !autoreload_pending()) {
            serial_write(CLEAR_LINE);
            if (autoreload_is_enabled()) {
                serial_write_compressed(NB_ERROR_TEXT("Auto-reload is on. Simply save files over USB to "
                                               "run them or enter REPL to disable.\r\n"));
            } else {
                serial_write_compressed(NB_ERROR_TEXT("Auto-reload is off.\r\n"));
            }
            if (safe_mode != SAFE_MODE_NONE) {
                serial_write_compressed(NB_ERROR_TEXT("Running in safe mode! Not running saved code.\r\n"));
                print_safe_mode_message(safe_mode);
            }
            serial_write("\r\n");
            serial_write_compressed(NB_ERROR_TEXT("Press any key to enter the REPL. Use CTRL-D to reload.\r\n"));
            printed = true;
        }
        if (!serial_connected()) {
            printed = false;
        }
        // Once per pass: its result bounds the sleep below, so a refresh waiting for its
        // interval neither spins nor keeps a key press waiting.
        if (epaper_wait != 0 && !autoreload_pending()) {
            epaper_wait = maybe_refresh_epaperdisplay();
        }

        uint32_t elapsed = supervisor_ticks_ms32() - start;
        uint32_t sleep = 0;
        if (elapsed < w.blink_time) {
            uint32_t position = elapsed % 400;
            bool on = position < 100;
            led_set(&w, on);
            sleep = on ? 100 - position : 400 - position;
        } else if (elapsed > w.total_time) {
            start = supervisor_ticks_ms32();
            continue;
        } else {
            led_set(&w, false);
            sleep = w.total_time - elapsed;
        }
        if (epaper_wait != 0 && epaper_wait < sleep) {
            sleep = epaper_wait;
        }
        if (printed) {
            serial_waiting_for_input();
        }
        sleep_ms(sleep == 0 ? 1 : sleep);
    }

    if (next_code_configuration != nullptr && (next_code_configuration->options & situation) == 0) {
        port_free(next_code_configuration);
        next_code_configuration = nullptr;
    }
    led_set(&w, false);
    return skip_repl;
}

int kelpie_main(void) {
    set_safe_mode(port_init());
    reset_all_pins();
    port_heap_init();
    init_rxtx_leds();
    serial_early_init();
    serial_write(CLEAR_LINE);
    stack_init();
    supervisor_status_bar_init();
    if (!filesystem_init(get_safe_mode() == SAFE_MODE_NONE, false)) {
        set_safe_mode(SAFE_MODE_NO_SELKIE);
    } else {
        port_drive_ready();
    }
    if (get_safe_mode() == SAFE_MODE_NONE) {
        set_safe_mode(wait_for_safe_mode_reset());
    }
    reset_port();
    reset_board();
    board_init();
    common_hal_displayio_auto_primary_display();
    serial_write(CLEAR_LINE);
    supervisor_set_run_reason(RUN_REASON_STARTUP);
    if (get_safe_mode() == SAFE_MODE_NONE) {
        autoreload_enable();
    }
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);
    run_boot_py(get_safe_mode());
    supervisor_workflow_start();
    supervisor_status_bar_request_update(true);

    int exit_code = PYEXEC_RESULT_FORCED_EXIT;
    bool first_run = true;
    bool skip_repl = true;
    for (;;) {
        if ((exit_code & (PYEXEC_RESULT_FORCED_EXIT | PYEXEC_RESULT_RELOAD)) != 0) {
            if (!first_run) {
                serial_write_compressed(NB_ERROR_TEXT("soft reboot\r\n"));
            }
            first_run = false;
            if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
                skip_repl = false;
            } else {
                skip_repl = run_code_py(get_safe_mode());
            }
        } else if (exit_code != 0) {
            break;
        }
        if (skip_repl) {
            continue;
        }
        filesystem_flush();
        start_nb(get_safe_mode());
        usb_setup_with_vm();
        autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
        if (get_safe_mode() == SAFE_MODE_NONE) {
            maybe_run_list(repl_filenames, 1);
        }
        status_led_init();
        new_status_color(0x303030);
        status_led_deinit();
        if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
            supervisor_status_bar_suspend();
            exit_code = pyexec_raw_repl();
            supervisor_status_bar_resume();
        } else {
            _current_executing_filename = "REPL";
            supervisor_status_bar_update();
            exit_code = pyexec_friendly_repl();
            _current_executing_filename = nullptr;
            supervisor_status_bar_update();
        }
        cleanup_after_vm(VM_OBJ_SENTINEL);
        status_led_init();
        new_status_color(0);
        status_led_deinit();
        autoreload_resume(AUTORELOAD_SUSPEND_REPL);
        supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
        skip_repl = false;
    }
    vm_deinit();
    return 0;
}
