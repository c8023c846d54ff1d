// The harness and the port hooks of the stream and file-system tests.

#include "vfs_support.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "extmod/vfs.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "rtos/posix/host_board.h"
#include "shared-bindings/os/os.h"

bool vfs_drive_writable = true;

static bool drive_policy() {
    return vfs_drive_writable;
}

static void *thread_stack_top() {
    pthread_attr_t attr;
    void *addr;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return static_cast<char *>(addr) + size;
}

void VfsTest::SetUp() {
    char tmpl[] = "/tmp/kelpie-vfs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    drive_ = tmpl;
    host_board.drive_dir = drive_.c_str();
    vfs_drive_writable = true;
    constexpr size_t heap_bytes = 256 * 1024;
    constexpr size_t pystack_bytes = 16 * 1024;
    heap_ = aligned_alloc(16, heap_bytes);
    pystack_ = aligned_alloc(16, pystack_bytes);
    memset(static_cast<void *>(&nb_state_ctx), 0, sizeof(nb_state_ctx));
    nb_stack_set_top(thread_stack_top());
    nb_stack_set_limit(1024 * 1024 - 64 * 1024);
    gc_init(heap_, static_cast<char *>(heap_) + heap_bytes);
    nb_pystack_init(pystack_, static_cast<char *>(pystack_) + pystack_bytes);
    nb_init();
    nb_vfs_host_mount_drive(drive_policy);
    ASSERT_EQ(vfs_catch([] { common_hal_os_chdir("/"); }), NB_OBJ_NULL);
}

void VfsTest::TearDown() {
    gc_deinit(); // runs the finalisers: files still open are closed here
    free(pystack_);
    free(heap_);
    host_board.drive_dir = nullptr;
    std::filesystem::remove_all(drive_);
}

void VfsTest::put(const std::string &drive_path, const std::string &data) const {
    std::ofstream(host(drive_path), std::ios::binary) << data;
}

std::string VfsTest::get(const std::string &drive_path) const {
    std::ifstream in(host(drive_path), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool VfsTest::exists(const std::string &drive_path) const {
    struct stat st;
    return stat(host(drive_path).c_str(), &st) == 0;
}

nb_obj_t vfs_catch(const std::function<void()> &f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return NB_OBJ_NULL;
    }
    return nlr.ret_val;
}

static void string_sink(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

static std::string print_kind(nb_obj_t o, nb_print_kind_t kind) {
    std::string out;
    nb_print_t print = {&out, string_sink};
    nb_obj_print_helper(&print, o, kind);
    return out;
}

std::string vfs_repr(nb_obj_t o) {
    return print_kind(o, PRINT_REPR);
}
std::string vfs_str(nb_obj_t o) {
    return print_kind(o, PRINT_STR);
}

std::string vfs_raises(const std::function<void()> &f) {
    nb_obj_t exc = vfs_catch(f);
    return exc == NB_OBJ_NULL ? "(nothing raised)" : print_kind(exc, PRINT_EXC);
}

int vfs_errno(const std::function<void()> &f) {
    nb_obj_t exc = vfs_catch(f);
    if (exc == NB_OBJ_NULL || !nb_obj_exception_match(exc, &nb_type_OSError)) {
        return -1;
    }
    nb_obj_t v = nb_obj_exception_get_value(exc);
    return nb_obj_is_small_int(v) ? int(nb_obj_small_int_value(v)) : -1;
}

nb_obj_t vfs_s(const std::string &text) {
    return nb_obj_new_str(text.data(), text.size());
}

nb_obj_t vfs_b(const std::string &data) {
    return nb_obj_new_bytes(reinterpret_cast<const uint8_t *>(data.data()), data.size());
}

std::string vfs_data(nb_obj_t o) {
    size_t len;
    const char *d = nb_obj_str_get_data(o, &len);
    return std::string(d, len);
}

nb_obj_t vfs_call(nb_obj_t obj, const char *name, std::vector<nb_obj_t> args) {
    // On the machine stack, which the collector scans (the vector's storage is not).
    nb_obj_t call[8] = {};
    nb_load_method(obj, qstr_from_str(name), call);
    for (size_t i = 0; i < args.size() && i < 6; ++i) {
        call[2 + i] = args[i];
    }
    return nb_call_method_n_kw(args.size(), 0, call);
}

nb_obj_t vfs_open(const std::string &path, const std::string &mode) {
    nb_obj_t args[2] = {vfs_s(path), vfs_s(mode)};
    return nb_vfs_open(2, args, nullptr);
}
