// The host board's `kelpie run`: its program reaches the board's drive as a USB host would put
// it there, right after the drive is mounted. On the chip the RTOS offers no files.

#include "rtos/rtos.h"
#include "supervisor/drive_file.h"
#include "supervisor/filesystem.h"
#include "supervisor/port.h"
#include "supervisor/reload.h"
#include "supervisor/run_loop.h"

void port_drive_ready(void) {
    // Edits of a host-directory drive made on the host reload the program as USB writes do.
    if (filesystem_is_host_directory()) {
        rtos_hostfs_set_change_handler(autoreload_trigger);
    }
    const char *path;
    const void *data;
    size_t len;
    bool wrote = false;
    filesystem_set_internal_ignore_write_protection(true);
    for (int i = 0; rtos_host_drive_file(i, &path, &data, &len); i++) {
        int h = drive_file_open(path, true);
        if (h < 0 || drive_file_write(h, data, len) != int(len)) {
            printk("cannot put %s on the drive\n", path);
        }
        if (h >= 0) {
            drive_file_close(h);
        }
        wrote = true;
    }
    filesystem_set_internal_ignore_write_protection(false);
    if (wrote) {
        (void)filesystem_flush();
    }
    const char *program = rtos_host_program_path();
    if (program != nullptr && next_code_configuration == nullptr) {
        // As supervisor.set_next_code_file would leave it: the run loop frees it after the run.
        auto *info = static_cast<supervisor_next_code_info_t *>(
            port_malloc(sizeof(supervisor_next_code_info_t), false));
        if (info != nullptr) {
            info->options = 0;
            info->working_directory = nullptr;
            info->filename = program;
            next_code_configuration = info;
        }
    }
}
