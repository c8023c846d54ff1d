// The host board's entry: reads the simulator's command line, sets up the simulated devices and
// starts the firmware on the main thread, as the RTOS does on the chip.

#include "rtos/posix/host_board.h"
#include "rtos/posix/host_devices.h"
#include "rtos/posix/usb_host.h"
#include "rtos/rtos.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Turns the command line into the `host_board` record that the rest of the simulator reads, brings
// the host services up, then enters the firmware on this same thread. Option parsing only records
// values. `run` mode then adds a temporary directory with its own flash path, and after that the
// set-up steps run in a fixed order, each able to stop the start. Failures before the firmware
// starts return 2 from `main`; once it has run, the process ends through `host_exit`, which does
// the cleaning up.
static const char usage_text[] =
    "usage: kelpie [OPTIONS]            boot the board; its console is this terminal\n"
    "       kelpie run FILE [OPTIONS]   run FILE as code.py on a fresh board, print its output\n"
    "\n"
    "options:\n"
    "  --flash FILE     the board's flash (default kelpie-flash.bin; created erased when new)\n"
    "  --drive DIR      a host directory as the drive instead of the FAT drive in the\n"
    "                   flash (a development convenience: a change there auto-reloads)\n"
    "  --ram BYTES      RAM for the heap (default: the board's free RAM, 218112); k/m suffixes\n"
    "  --stack BYTES    main-thread stack (default: the board's, 24288)\n"
    "  --console KIND   stdio (default) or pty: a pseudo-terminal whose path is printed\n"
    "  --trace FILE     write status-LED and output-pin changes to FILE, one line each:\n"
    "                   ms 'led' RRGGBB, or ms 'pin' P_NN 0|1\n"
    "  --devices FILE   board description (TOML): pins held at levels, parts on I2C, SPI, UART\n"
    "  --control PATH   Unix socket for commands while the board runs (send 'help')\n"
    "  --log FILE       append the firmware's diagnostics to FILE (default: standard error,\n"
    "                   unless that is the console's terminal)\n"
    "  --usb redir:PATH the board's USB device for QEMU's usb-redir on the Unix socket PATH\n"
    "  --usb usbip:PORT the board's USB device over USB/IP on localhost PORT\n"
    "                   (with --usb the console is the USB serial port; the terminal is idle)\n"
    "  --help           show this text\n"
    "\n"
    "On the terminal console, Ctrl-] leaves the simulator. When standard input is not a\n"
    "terminal it is the console's input, and the simulator stops when it has ended and the\n"
    "board waits for more.\n";

#ifdef KELPIE_SANITIZE
// The collector finds live objects on the machine stack: locals must stay there, not move to the
// sanitizer's separate frames.
extern "C" const char *__asan_default_options(void) {
    return "detect_stack_use_after_return=0";
}
#endif

// `format` must hold exactly one `%s`, which `arg` fills. The result is the exit status for a
// failed start, so `main` can write `return fail(...)`.
static int fail(const char *format, const char *arg) {
    fprintf(stderr, "kelpie: ");
    fprintf(stderr, format, arg);
    fprintf(stderr, " (try kelpie --help)\n");
    return 2;
}

// Accepts a decimal number with at most one suffix letter, `min` and `max` included: "16k" gives
// 16 * 1024 = 16384, which just meets the minimum of `--ram`. `*out` is written only on success,
// so a refused value leaves the default in place.
static bool parse_size(const char *text, size_t min, size_t max, size_t *out) {
    char *end;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 10);
    // `strtoull` accepts a minus sign and wraps the value round to a large unsigned one, so the
    // sign is refused here. `end == text` means no digits were found, as with an empty string.
    if (end == text || errno != 0 || text[0] == '-') {
        return false;
    }
    if (*end == 'k' || *end == 'K') {
        v *= 1024;
        end++;
    } else if (*end == 'm' || *end == 'M') {
        v *= 1024 * 1024;
        end++;
    }
    // Anything after the suffix is refused: "16kb" leaves `end` at the "b".
    if (*end != '\0' || v < min || v > max) {
        return false;
    }
    *out = size_t(v);
    return true;
}

int main(int argc, char **argv) {
    // Clears every path to null and `temp_dir` to an empty string, which makes
    // `host_remove_temp_dir` do nothing outside `run` mode.
    host_board = host_board_config{};
    // `rtos_reboot` passes this to `execv`, so a reboot parses the same options again.
    host_board.argv = argv;
    host_board.flash_path = "kelpie-flash.bin";
    host_board.ram_bytes = HOST_BOARD_DEFAULT_RAM;
    host_board.stack_bytes = HOST_BOARD_MAIN_STACK;
    host_board.console = HOST_CONSOLE_STDIO;
    const char *run_file = nullptr;
    const char *usb_spec = nullptr;

    int i = 1;
    // `run` counts only as the first argument; further on, the loop below rejects it as
    // unexpected.
    if (i < argc && strcmp(argv[i], "run") == 0) {
        if (i + 1 >= argc || argv[i + 1][0] == '-') {
            return fail("%s needs a FILE to run", "run");
        }
        host_board.run_mode = true;
        run_file = argv[i + 1];
        i += 2;
    }
    for (; i < argc; i++) {
        const char *opt = argv[i];
        if (strcmp(opt, "--help") == 0 || strcmp(opt, "-h") == 0) {
            fputs(usage_text, stdout);
            return 0;
        }
        // Options that take a value. A name added here also needs a branch in the chain below, or
        // its value is consumed and ignored.
        static const char *const with_value[] = {"--flash", "--drive", "--ram",  "--stack",
                                                 "--console", "--trace", "--log",
                                                 "--usb", "--devices", "--control"};
        bool known = false;
        for (const char *name : with_value) {
            known = known || strcmp(opt, name) == 0;
        }
        if (!known) {
            return fail(opt[0] == '-' ? "unknown option %s" : "unexpected argument %s", opt);
        }
        if (i + 1 >= argc) {
            return fail("option %s needs a value", opt);
        }
        // Steps onto the value, and the loop's own increment then passes it: for `--ram 256k`, `i`
        // moves from the option to "256k" and on to the next option. The value is taken even when
        // it begins with a dash.
        const char *value = argv[++i];
        if (strcmp(opt, "--flash") == 0) {
            host_board.flash_path = value;
        } else if (strcmp(opt, "--drive") == 0) {
            struct stat st;
            // `stat` follows symbolic links, so a link to a directory is accepted.
            if (stat(value, &st) != 0 || !S_ISDIR(st.st_mode)) {
                return fail("--drive %s is not a directory", value);
            }
            host_board.drive_dir = value;
        } else if (strcmp(opt, "--ram") == 0) {
            if (!parse_size(value, 16 * 1024, 64u * 1024 * 1024, &host_board.ram_bytes)) {
                return fail("--ram %s is not a size from 16k to 64m", value);
            }
        } else if (strcmp(opt, "--stack") == 0) {
            if (!parse_size(value, 8 * 1024, 4u * 1024 * 1024, &host_board.stack_bytes)) {
                return fail("--stack %s is not a size from 8k to 4m", value);
            }
        } else if (strcmp(opt, "--console") == 0) {
            if (strcmp(value, "stdio") == 0) {
                host_board.console = HOST_CONSOLE_STDIO;
            } else if (strcmp(value, "pty") == 0) {
                host_board.console = HOST_CONSOLE_PTY;
            } else {
                return fail("--console %s is not stdio or pty", value);
            }
        } else if (strcmp(opt, "--trace") == 0) {
            host_board.trace_path = value;
        } else if (strcmp(opt, "--log") == 0) {
            host_board.log_path = value;
        } else if (strcmp(opt, "--usb") == 0) {
            usb_spec = value;
        } else if (strcmp(opt, "--devices") == 0) {
            host_board.devices_path = value;
        } else if (strcmp(opt, "--control") == 0) {
            host_board.control_path = value;
        }
    }

    if (host_board.run_mode) {
        // Checked before the temporary directory exists, so this failure leaves nothing to remove.
        if (access(run_file, R_OK) != 0) {
            return fail("cannot read %s", run_file);
        }
        char *temp_dir = host_board.temp_dir;
        strcpy(temp_dir, "/tmp/kelpie-run.XXXXXX");
        if (mkdtemp(temp_dir) == nullptr) {
            fprintf(stderr, "kelpie: cannot make a temporary board: %s\n", strerror(errno));
            return 2;
        }
        // Static because `host_board.flash_path` keeps pointing at it after this block ends.
        static char flash[96];
        snprintf(flash, sizeof flash, "%s/flash.bin", temp_dir);
        // A fresh board: its firmware formats the drive, then FILE goes there as code.py; with
        // --drive, FILE runs from that directory.
        if (!host_run_file_setup(run_file)) {
            host_remove_temp_dir();
            return 2;
        }
        // Replaces whatever `--flash` gave: `run` mode never uses the user's flash file.
        host_board.flash_path = flash;
        host_board.flash_temporary = true;
        host_board.lf_output = !isatty(STDOUT_FILENO);
    }
    // Evaluated left to right, stopping at the first failure. Optional steps are skipped when
    // their path is null, and USB is started only after `host_usb_init` has succeeded.
    if ((host_board.trace_path != nullptr && !host_trace_open(host_board.trace_path)) ||
        (host_board.log_path != nullptr && !host_log_open(host_board.log_path)) ||
        (host_board.devices_path != nullptr && !host_devices_load(host_board.devices_path)) ||
        !host_heap_init(host_board.ram_bytes) || !host_flash_open(host_board.flash_path, false) ||
        !host_usb_init() || (usb_spec != nullptr && !host_usb_start(usb_spec))) {
        host_remove_temp_dir();
        return 2;
    }
    // The flash is open from here on, so a failure has to close it as well as remove the temporary
    // directory.
    if ((host_board.control_path != nullptr && !host_control_start(host_board.control_path)) ||
        !host_console_start()) {
        host_flash_close();
        host_remove_temp_dir();
        return 2;
    }
    // This frame serves as the top of the stack because the firmware runs in calls made from here.
    // The bounds are recorded before the stack below is painted.
    host_set_main_stack(uintptr_t(__builtin_frame_address(0)), host_board.stack_bytes);
    host_paint_main_stack();
    int result = rtos_app_main();
    // Does not return: it writes the panels' images and the stack report, stops the console,
    // closes the flash and removes the temporary directory before ending with the firmware's
    // result.
    host_exit(result);
}
