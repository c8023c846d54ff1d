// Ending and restarting the simulator.

#include "rtos/posix/host_board.h"
#include "rtos/posix/host_devices.h"
#include "rtos/posix/parts/panel_registry.h"
#include "rtos/rtos.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <unistd.h>

// Ends the process or replaces it with a fresh run of itself, after stopping the console and
// closing the flash; the temporary board is deleted only on the path through host_exit.
static int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

void host_remove_temp_dir(void) {
    if (host_board.temp_dir[0] != '\0') {
        // Depth first, because remove() cannot delete a directory that still has entries; FTW_PHYS
        // visits links themselves instead of following them.
        nftw(host_board.temp_dir, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
        host_board.temp_dir[0] = '\0';
    }
}

void host_exit(int status) {
    // The main thread and the signal thread may both end the simulator; the first one does.
    static std::atomic<bool> exiting{false};
    if (exiting.exchange(true)) {
        for (;;) {
            pause();
        }
    }
    fflush(stdout);
    host_panels_write_exit_pngs();
    host_report_main_stack();
    host_console_stop();
    host_flash_close();
    host_control_stop();
    host_remove_temp_dir();
    _exit(status);
}

void rtos_host_stop(void) {
    host_exit(0);
}

void rtos_host_program_finished(int status) {
    if (host_board.run_mode) {
        host_exit(status);
    }
}

void rtos_reboot(void) {
    if (host_board.run_mode || host_board.argv == nullptr) {
        host_exit(0);
    }
    // A warm reboot starts the board's firmware afresh: the same simulator, the same flash.
    fflush(stdout);
    host_console_stop();
    host_flash_close();
    execv("/proc/self/exe", host_board.argv);
    fprintf(stderr, "kelpie: reboot failed: %s\n", strerror(errno));
    _exit(1);
}

bool rtos_host_unattended(void) {
    return host_board.run_mode;
}
