// The mount table: lookup, absolute paths, mounting and unmounting, routing and its errors, and
// the os functions over the drive.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "vfs_support.h"

#include "extmod/vfs.h"
#include "extmod/vfs_hostdir.h"
#include "py/errno_values.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared-bindings/os/os.h"
#include "shared-bindings/storage/storage.h"
#include "supervisor/filesystem.h"

#include <utime.h>

namespace {

// Follows a path from the os and storage functions to the volume that serves it: it is made
// absolute against the current directory, matched with the mount table, and handed on without the
// mount's prefix. The tests start with the drive mounted at "/", and mount_sub adds a second
// volume at /sd whose files lie in the drive's own /sub, so results can be checked on the host
// side. The current directory, the mount table and the drive's write policy are shared state,
// which the tests change on purpose to see each layer react.
#define PY_RESULT(...) EXPECT_EQ(test_raises([&] { __VA_ARGS__; }), "(nothing raised)")

class MountTest : public VfsTest {
  protected:
    // A second volume over the drive directory /sub, mounted at /sd (which must exist).
    nb_obj_t mount_sub(bool readonly = false) {
        nb_obj_t vfs = NB_OBJ_NULL;
        std::filesystem::create_directories(host("/sub"));
        std::filesystem::create_directories(host("/sd"));
        // Errors are turned into text here, so a failed mount shows up as a readable mismatch in
        // the test that called the helper.
        EXPECT_EQ(test_raises([&] {
                      vfs = nb_vfs_host_new("/sub");
                      common_hal_storage_mount(vfs, "/sd", readonly);
                  }),
                  "(nothing raised)");
        return vfs;
    }
    std::vector<std::string> listdir(const char *path) {
        std::vector<std::string> names;
        PY_RESULT(size_t n; nb_obj_t * items; nb_obj_t l = common_hal_os_listdir(path);
                  nb_obj_list_get(l, &n, &items);
                  for (size_t k = 0; k < n; ++k) names.push_back(vfs_data(items[k])));
        // Directory order is not fixed, so callers compare sorted names.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(MountTest, Abspath) {
    struct Case {
        const char *cwd, *path, *want;
    };
    // The directory and a relative path are joined with a single slash, so an empty path gives
    // "/a/" and "/lib/" does not end up with two. Each ".." removes the name before it and stops
    // at the root: "/a/b" with "../../.." is "/". A "." on its own is kept, as in "/a/./b".
    const Case cases[] = {
        {"/lib", "x", "/lib/x"},
        {"/lib/sub", "../x", "/lib/x"},
        {"/", "/a/b/..", "/a/"},
        {"/", "/a/./b", "/a/./b"},
        {"/", "/a/./b/../c", "/a/c"},
        {"/", "/..", "/"},
        {"/", "x", "/x"},
        {"/lib/", "y", "/lib/y"},
        {"/a/b", "../../..", "/"},
        {"/", "/a/b/../../c/", "/c/"},
        {"/a", "", "/a/"},
    };
    for (const Case &c : cases) {
        std::string got;
        // The directory is stored straight into the VM state. None of these paths exist on the
        // drive, so the result comes from the text alone.
        PY(NB_STATE_VM(cwd_path) = c.cwd; got = common_hal_os_path_abspath(c.path));
        EXPECT_EQ(got, c.want) << c.cwd << " + " << c.path;
    }
}

TEST_F(MountTest, LookupFindsDeeperMountsFirst) {
    mount_sub();
    struct Case {
        const char *path;
        const char *mount; // "/" , "/sd", "ROOT" or "NONE"
        const char *rest;
    };
    // A mount matches only up to a slash or the end of the path: "/sdx" begins with "/sd" but
    // belongs to the drive. The mount point itself, with or without a slash, becomes "/" inside
    // the volume.
    const Case cases[] = {
        {"/", "ROOT", ""},     {"/sd", "/sd", "/"},
        {"/sd/", "/sd", "/"},  {"/sd/a.txt", "/sd", "/a.txt"},
        {"/sdx", "/", "/sdx"}, {"/lib/x.py", "/", "/lib/x.py"},
    };
    for (const Case &c : cases) {
        const char *rest = "";
        nb_vfs_mount_t *m = nb_vfs_lookup_path(c.path, &rest);
        // ROOT and NONE are special pointer values, so they are compared before str is read from
        // the entry.
        std::string name = m == NB_VFS_ROOT ? "ROOT" : m == NB_VFS_NONE ? "NONE" : m->str;
        EXPECT_EQ(name, c.mount) << c.path;
        if (m != NB_VFS_ROOT) {
            EXPECT_STREQ(rest, c.rest) << c.path;
        }
    }
    nb_obj_t rest;
    // Trailing slashes are dropped along with the mount prefix: "/sd/dir///" becomes "/dir".
    PY(nb_vfs_lookup_dir("/sd/dir///", &rest));
    EXPECT_EQ(vfs_data(rest), "/dir");
}

TEST_F(MountTest, FilesOnAMountedVolumeLandInItsDirectory) {
    mount_sub();
    PY(nb_obj_t f = vfs_open("/sd/a.txt", "w"); vfs_call(f, "write", {vfs_s("on sd")});
       vfs_call(f, "close"));
    // The volume saw "/a.txt" and put it below its own root, which is /sub on the drive.
    EXPECT_EQ(get("/sub/a.txt"), "on sd");
    EXPECT_EQ(listdir("/sd"), (std::vector<std::string>{"a.txt"}));
    // ".." inside the volume stops at its root.
    PY(nb_obj_t f = vfs_open("/sd/../../b.txt", "w"); vfs_call(f, "close"));
    EXPECT_TRUE(exists("/sub/b.txt"));
    EXPECT_FALSE(exists("/b.txt"));
}

TEST_F(MountTest, MountErrors) {
    nb_obj_t vfs = mount_sub();
    // A mount point takes one volume at a time. An occupied one gives EPERM, while a missing
    // directory raises a RuntimeError instead of an OSError.
    EXPECT_EQ(vfs_errno([&] { common_hal_storage_mount(nb_vfs_host_new("/sub"), "/sd", false); }),
              NB_EPERM);
    EXPECT_EQ(
        test_raises([&] { common_hal_storage_mount(nb_vfs_host_new("/sub"), "/nope", false); }),
        "RuntimeError: Mount point directory missing");
    // Mount points count as existing directories, so mkdir on them fails before it reaches a
    // volume.
    EXPECT_EQ(vfs_errno([] { common_hal_os_mkdir("/sd"); }), NB_EEXIST);
    EXPECT_EQ(vfs_errno([] { common_hal_os_mkdir("/"); }), NB_EEXIST);
    put("/a", "x");
    // The two paths belong to different volumes; a rename is refused and does not turn into a
    // copy.
    EXPECT_EQ(vfs_errno([] { common_hal_os_rename("/a", "/sd/a"); }), NB_EPERM);
    nb_obj_t got = NB_OBJ_NULL;
    PY(got = common_hal_storage_getmount("/sd"));
    // The very object that was mounted comes back, not a new wrapper.
    EXPECT_EQ(got, vfs);
    // Here the path has to be the mount point itself. "/sd/x" is refused although a file lookup
    // would route it to the same volume.
    EXPECT_EQ(vfs_errno([] { common_hal_storage_getmount("/sd/x"); }), NB_EINVAL);
    EXPECT_EQ(vfs_errno([] { common_hal_storage_umount_path("/nothing"); }), NB_EINVAL);
    PY(common_hal_storage_umount_object(vfs));
    // The first unmount removed the entry, so the same object is no longer found.
    EXPECT_EQ(vfs_errno([&] { common_hal_storage_umount_object(vfs); }), NB_EINVAL);
    // With the volume gone /sd is the drive's directory again.
    EXPECT_EQ(listdir("/sd"), std::vector<std::string>{});
}

TEST_F(MountTest, RootAndMissingMounts) {
    // "/" stands for the root of the table and not for a file on the drive: opening it is refused,
    // while stat answers with a plain directory record whose mode is 16384 (0x4000).
    EXPECT_EQ(vfs_errno([] { vfs_open("/"); }), NB_EPERM);
    nb_obj_t st = NB_OBJ_NULL;
    PY(st = common_hal_os_stat("/"));
    EXPECT_EQ(test_repr(st), "(16384, 0, 0, 0, 0, 0, 0, 0, 0, 0)");
    PY(common_hal_storage_umount_path("/"));
    // With no mount left, relative and absolute paths alike give ENODEV.
    EXPECT_EQ(vfs_errno([] { vfs_open("x"); }), NB_ENODEV);
    EXPECT_EQ(vfs_errno([] { vfs_open("/x"); }), NB_ENODEV);
    PY(st = common_hal_os_statvfs("/"));
    EXPECT_EQ(test_repr(st), "(0, 0, 0, 0, 0, 0, 0, 0, 0, 96)");
    // The import check answers "does not exist" instead of raising, so a search for a module can
    // go on.
    EXPECT_EQ(nb_vfs_import_stat("/code.py"), NB_IMPORT_STAT_NO_EXIST);
}

TEST_F(MountTest, CleanupAfterRunKeepsOnlyTheDrive) {
    mount_sub();
    // Makes the volume that is about to go the current one, so the cleanup also has to move
    // vfs_cur back to the drive.
    PY(common_hal_os_chdir("/sd"));
    nb_vfs_cleanup_after_run();
    nb_vfs_mount_t *table = nb_vfs_mount_table();
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table->str, "/");
    EXPECT_EQ(table->next, nullptr);
    EXPECT_EQ(NB_STATE_VM(vfs_cur), table);
}

TEST_F(MountTest, ChdirAndRelativePaths) {
    std::filesystem::create_directories(host("/lib/sub"));
    put("/lib/sub/m.py", "x = 1\n");
    std::string cwd;
    // The second chdir is relative and builds on the first.
    PY(common_hal_os_chdir("/lib"); common_hal_os_chdir("sub");
       cwd = vfs_data(common_hal_os_getcwd()));
    EXPECT_EQ(cwd, "/lib/sub");
    // An empty path lists the current directory.
    EXPECT_EQ(listdir(""), (std::vector<std::string>{"m.py"}));
    EXPECT_EQ(nb_vfs_import_stat("m.py"), NB_IMPORT_STAT_FILE);
    // From /lib/sub this leads up and back into the same directory.
    EXPECT_EQ(nb_vfs_import_stat("../sub"), NB_IMPORT_STAT_DIR);
    EXPECT_EQ(nb_vfs_import_stat("nothing.py"), NB_IMPORT_STAT_NO_EXIST);
    std::string data;
    PY(data = vfs_data(vfs_call(vfs_open("m.py"), "read")));
    EXPECT_EQ(data, "x = 1\n");
    // The recorded directory changes even when the volume refuses it.
    EXPECT_EQ(vfs_errno([] { common_hal_os_chdir("/gone"); }), NB_ENOENT);
    PY(cwd = vfs_data(common_hal_os_getcwd()));
    EXPECT_EQ(cwd, "/gone");
}

TEST_F(MountTest, OsOperationsAndTheirErrors) {
    PY(common_hal_os_mkdir("/d"); common_hal_os_mkdir("/d/e"));
    put("/d/f.txt", "12345");
    EXPECT_EQ(listdir("/d"), (std::vector<std::string>{"e", "f.txt"}));
    nb_obj_t st = NB_OBJ_NULL;
    struct utimbuf times = {1000000, 1000000}; // a time a small int holds
    ASSERT_EQ(utime(host("/d/f.txt").c_str(), &times), 0);
    // The directory gets the fixed time too, because its stat record is read below.
    ASSERT_EQ(utime(host("/d/e").c_str(), &times), 0);
    PY(st = common_hal_os_stat("/d/f.txt"));
    size_t n;
    nb_obj_t *items;
    nb_obj_tuple_get(st, &n, &items);
    ASSERT_EQ(n, 10u);
    // Small ints are stored in the object value itself, so == compares the numbers. Slot 0 is the
    // mode, with 0x8000 for a file and 0x4000 for a directory, slot 6 the size and slot 8 the
    // modification time.
    EXPECT_EQ(items[0], nb_obj_new_small_int(0x8000));
    EXPECT_EQ(items[6], nb_obj_new_small_int(5));
    EXPECT_EQ(items[8], nb_obj_new_small_int(1000000));
    PY(st = common_hal_os_stat("/d/e"));
    nb_obj_tuple_get(st, &n, &items);
    EXPECT_EQ(items[0], nb_obj_new_small_int(0x4000));

    struct Case {
        std::function<void()> op;
        int want;
        const char *what;
    };
    // Each of these has to fail without changing the tree, because the renames and removals after
    // the loop still need /d/f.txt and /d/e.
    const Case cases[] = {
        {[] { common_hal_os_mkdir("/d"); }, NB_EEXIST, "mkdir existing"},
        {[] { common_hal_os_mkdir("/no/such"); }, NB_ENOENT, "mkdir without parent"},
        {[] { common_hal_os_remove("/d/e"); }, NB_EISDIR, "remove a directory"},
        {[] { common_hal_os_rmdir("/d/f.txt"); }, NB_ENOTDIR, "rmdir a file"},
        {[] { common_hal_os_rmdir("/d"); }, NB_EACCES, "rmdir not empty"},
        {[] { common_hal_os_remove("/nothing"); }, NB_ENOENT, "remove missing"},
        {[] { common_hal_os_stat("/nothing"); }, NB_ENOENT, "stat missing"},
        {[] { common_hal_os_listdir("/d/f.txt"); }, NB_ENOENT, "listdir a file"},
        {[] { common_hal_os_rename("/nothing", "/x"); }, NB_ENOENT, "rename missing"},
        {[] { common_hal_os_rmdir("/"); }, NB_EPERM, "rmdir /"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vfs_errno(c.op), c.want) << c.what;
    }

    put("/b.txt", "old");
    // The rename replaces the existing /b.txt. Once the file and /d/e are gone /d is empty, so the
    // rmdir that gave EACCES above now succeeds.
    PY(common_hal_os_rename("/d/f.txt", "/b.txt"); common_hal_os_remove("/b.txt");
       common_hal_os_rmdir("/d/e"); common_hal_os_rmdir("/d"));
    EXPECT_FALSE(exists("/b.txt"));
    EXPECT_FALSE(exists("/d"));
}

TEST_F(MountTest, WritesNeedThePolicy) {
    put("/x.txt", "keep");
    vfs_drive_writable = false;
    // Opening for append or with r+ counts as a write even before any data is sent.
    const std::function<void()> writes[] = {
        [] { vfs_open("/y.txt", "w"); },        [] { vfs_open("/x.txt", "a"); },
        [] { vfs_open("/x.txt", "r+"); },       [] { common_hal_os_mkdir("/d"); },
        [] { common_hal_os_remove("/x.txt"); }, [] { common_hal_os_rename("/x.txt", "/z.txt"); },
    };
    for (const auto &w : writes) {
        EXPECT_EQ(vfs_errno(w), NB_EROFS);
    }
    std::string data;
    // Reading stays possible, and the unchanged text shows that none of the refused calls got
    // through.
    PY(data = vfs_data(vfs_call(vfs_open("/x.txt"), "read")));
    EXPECT_EQ(data, "keep");
    // A file opened while writable is refused once the policy changes.
    vfs_drive_writable = true;
    nb_obj_t f = NB_OBJ_NULL;
    PY(f = vfs_open("/y.txt", "w"));
    vfs_drive_writable = false;
    // The policy is checked again at each write, so a handle opened earlier does not keep its
    // permission.
    EXPECT_EQ(vfs_errno([&] { vfs_call(f, "write", {vfs_s("no")}); }), NB_EROFS);
}

TEST_F(MountTest, MountedVolumePolicyFollowsReadonly) {
    // A mounted volume follows its own readonly flag. The drive's policy is not touched in this
    // test.
    nb_obj_t vfs = mount_sub(true);
    EXPECT_EQ(vfs_errno([] { vfs_open("/sd/a", "w"); }), NB_EROFS);
    nb_obj_t ro = NB_OBJ_NULL;
    PY(ro = nb_load_attr(vfs, NB_QSTR_readonly));
    EXPECT_EQ(ro, nb_const_true);
    // The remount changes the flag on the existing volume, so the same object reports the new
    // value below.
    PY(common_hal_storage_remount("/sd", false, false); vfs_open("/sd/a", "w"));
    PY(ro = nb_load_attr(vfs, NB_QSTR_readonly));
    EXPECT_EQ(ro, nb_const_false);
    // As with getmount, only the exact mount point is accepted.
    EXPECT_EQ(vfs_errno([] { common_hal_storage_remount("/sd/sub", false, false); }), NB_EINVAL);
}

TEST_F(MountTest, PathsNeverLeaveTheDrive) {
    // A file beside the drive directory that no drive path may reach.
    std::string outside = drive_ + "-outside.txt";
    std::ofstream(outside) << "secret";
    std::string name = std::filesystem::path(outside).filename().string();
    // Absolute, relative, with a "." in between, and through a directory that does not exist. Each
    // climbs above the root, where ".." has no further effect, so the name is looked up inside the
    // drive and is not found.
    const std::string tries[] = {"/../" + name, "../../" + name, "/./../../" + name,
                                 "/lib/../../" + name};
    for (const std::string &p : tries) {
        EXPECT_EQ(vfs_errno([&] { vfs_open(p); }), NB_ENOENT) << p;
    }
    // Writing follows the same rule as reading: the file is created in the drive's root, and the
    // one beside the drive keeps its text.
    PY(nb_obj_t f = vfs_open("/../../" + name, "w"); vfs_call(f, "close"));
    EXPECT_TRUE(exists("/" + name)); // it landed inside the drive
    std::ifstream in(outside);
    std::string still;
    in >> still;
    EXPECT_EQ(still, "secret");
    // A link inside the drive that points out is refused by the host layer.
    std::filesystem::create_directory_symlink("/tmp", host("/escape"));
    // The test asks for some error number and does not depend on which one the host gives.
    EXPECT_NE(vfs_errno([] { vfs_open("/escape/x", "w"); }), -1);
    // This file lies beside the drive directory, so the test removes it itself.
    std::filesystem::remove(outside);
}

TEST_F(MountTest, GetenvAndUname) {
    ASSERT_TRUE(filesystem_init(false, false)); // the settings reader needs the drive
    // Covers a short string, a value of 100 characters that must come back whole, and a number
    // without quotes.
    put("/settings.toml", "NAME = \"kelpie\"\nLONG = \"" + std::string(100, 'z') + "\"\nN = 5\n");
    std::string name, long_value, number;
    nb_obj_t missing = NB_OBJ_NULL, fallback = NB_OBJ_NULL;
    PY(name = vfs_data(common_hal_os_getenv("NAME", nb_const_none));
       long_value = vfs_data(common_hal_os_getenv("LONG", nb_const_none));
       number = vfs_data(common_hal_os_getenv("N", nb_const_none));
       missing = common_hal_os_getenv("MISSING", nb_const_none);
       fallback = common_hal_os_getenv("MISSING", nb_obj_new_small_int(5)));
    EXPECT_EQ(name, "kelpie");
    EXPECT_EQ(long_value, std::string(100, 'z'));
    // The unquoted 5 comes back as text, whereas the fallback for a missing name is returned as
    // the object that was passed in.
    EXPECT_EQ(number, "5");
    EXPECT_EQ(missing, nb_const_none);
    EXPECT_EQ(fallback, nb_obj_new_small_int(5));
    EXPECT_EQ(test_raises([] { common_hal_os_urandom(4); }),
              "NotImplementedError: No hardware random available");
    std::string uname;
    PY(uname = test_repr(common_hal_os_uname()));
    // Only two fields are searched for, so the others can change without breaking the test.
    EXPECT_NE(uname.find("'rp2040'"), std::string::npos);
    EXPECT_NE(uname.find("'Sprig RP2040 with rp2040'"), std::string::npos);
}

} // namespace
