#pragma once
// Harness of the stream and file-system tests: a fresh heap, value stack and interpreter state
// per test (the shared test support's), a temporary directory as the drive mounted at "/", and
// helpers to call methods and read results.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "py/obj.h"
#include "py/runtime.h"
#include "tests/support/test_fixture.h"
#include "tests/support/test_text.h"

// The errno of an OSError f raises, -1 for anything else or nothing.
int vfs_errno(const std::function<void()> &f);
// An interned str of text, and a bytes object of data.
nb_obj_t vfs_s(std::string_view text);
nb_obj_t vfs_b(std::string_view data);
// The bytes of a str or bytes object.
std::string vfs_data(nb_obj_t o);
// obj.name(args...) (at most six arguments).
nb_obj_t vfs_call(nb_obj_t obj, const char *name, std::initializer_list<nb_obj_t> args = {});
nb_obj_t vfs_call(nb_obj_t obj, const char *name, const nb_obj_t *args, size_t n_args);
// open(path, mode) through the mount table.
nb_obj_t vfs_open(std::string_view path, std::string_view mode = "r");

// Runs the statements under a catch frame and fails the test with the text of an exception.
#define PY(...) ASSERT_EQ(test_raises([&] { __VA_ARGS__; }), "(nothing raised)")

// The drive's write policy seen by the mounted drive (true: Python may write).
extern bool vfs_drive_writable;

// A temporary directory as the drive, a 256 KiB heap, a 16 KiB value stack and a fresh
// interpreter per test.
class VfsTest : public VmSession {
  protected:
    VfsTest() : VmSession({256 * 1024, 16 * 1024, 1024 * 1024 - 64 * 1024, nb_init}) {}
    void SetUp() override;
    void TearDown() override;
    // The drive directory on the host, and helpers to look at it directly.
    std::string host(const std::string &drive_path) const { return drive_ + drive_path; }
    void put(const std::string &drive_path, const std::string &data) const;
    std::string get(const std::string &drive_path) const;
    bool exists(const std::string &drive_path) const;

    std::string drive_;
};
