// The harness of the stream and file-system tests.

#include "vfs_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "extmod/vfs.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "rtos/posix/host_board.h"
#include "shared-bindings/os/os.h"

// Gives each test a temporary host directory mounted as the drive, and offers two ways to it: put,
// get and exists touch the host directly, while vfs_open and vfs_call go through the interpreter.
// SetUp makes the directory before the interpreter starts and mounts it afterwards; TearDown ends
// the interpreter before deleting it. The mounted drive reads this flag through drive_policy.
bool vfs_drive_writable = true;

static bool drive_policy() {
    return vfs_drive_writable;
}

void VfsTest::SetUp() {
    // mkdtemp writes the final name over the X's, so this must be an array, not a pointer to a
    // literal.
    char tmpl[] = "/tmp/kelpie-vfs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    drive_ = tmpl;
    // Borrows drive_'s buffer, so drive_ must not change until TearDown clears the pointer.
    host_board.drive_dir = drive_.c_str();
    vfs_drive_writable = true;
    VmSession::SetUp();
    nb_vfs_host_mount_drive(drive_policy);
    ASSERT_EQ(test_catch([] { common_hal_os_chdir("/"); }), NB_OBJ_NULL);
}

void VfsTest::TearDown() {
    VmSession::TearDown(); // runs the finalisers: files still open are closed here
    host_board.drive_dir = nullptr;
    std::filesystem::remove_all(drive_);
}

void VfsTest::put(const std::string &drive_path, const std::string &data) const {
    // The temporary stream is destroyed at the end of the statement, so the data is in the file on
    // return.
    std::ofstream(host(drive_path), std::ios::binary) << data;
}

std::string VfsTest::get(const std::string &drive_path) const {
    // A missing file reads as an empty string; exists tells the two apart.
    std::ifstream in(host(drive_path), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool VfsTest::exists(const std::string &drive_path) const {
    struct stat st;
    return stat(host(drive_path).c_str(), &st) == 0;
}

int vfs_errno(const std::function<void()> &f) {
    nb_obj_t exc = test_catch(f);
    if (exc == NB_OBJ_NULL || !nb_obj_exception_match(exc, &nb_type_OSError)) {
        return -1;
    }
    nb_obj_t v = nb_obj_exception_get_value(exc);
    // An OSError whose value is not a small int also gives -1.
    return nb_obj_is_small_int(v) ? int(nb_obj_small_int_value(v)) : -1;
}

nb_obj_t vfs_s(std::string_view text) {
    return nb_obj_new_str(text.data(), text.size());
}

nb_obj_t vfs_b(std::string_view data) {
    return nb_obj_new_bytes(reinterpret_cast<const uint8_t *>(data.data()), data.size());
}

std::string vfs_data(nb_obj_t o) {
    size_t len;
    const char *d = nb_obj_str_get_data(o, &len);
    return std::string(d, len);
}

nb_obj_t vfs_call(nb_obj_t obj, const char *name, std::initializer_list<nb_obj_t> args) {
    return vfs_call(obj, name, args.begin(), args.size());
}

nb_obj_t vfs_call(nb_obj_t obj, const char *name, const nb_obj_t *args, size_t n_args) {
    // On the machine stack, which the collector scans.
    nb_obj_t call[8] = {};
    // Fills the first two slots with the method and its self, which leaves six for arguments.
    nb_load_method(obj, qstr_from_str(name), call);
    for (size_t i = 0; i < n_args && i < 6; ++i) {
        call[2 + i] = args[i];
    }
    return nb_call_method_n_kw(n_args < 6 ? n_args : 6, 0, call);
}

nb_obj_t vfs_open(std::string_view path, std::string_view mode) {
    nb_obj_t args[2] = {vfs_s(path), vfs_s(mode)};
    return nb_vfs_open(2, args, nullptr);
}
