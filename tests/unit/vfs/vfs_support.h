#pragma once
// Harness of the stream and file-system tests: a fresh heap, value stack and interpreter state
// per test, a temporary directory as the drive mounted at "/", and helpers to call methods,
// catch exceptions and read results.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "py/obj.h"

// Runs f under a catch frame; the raised object, or NB_OBJ_NULL when f returned.
nb_obj_t vfs_catch(const std::function<void()> &f);
// "OSError: [Errno 2] ..." style text of what f raises, "(nothing raised)" when it returns.
std::string vfs_raises(const std::function<void()> &f);
// The errno of an OSError f raises, -1 for anything else or nothing.
int vfs_errno(const std::function<void()> &f);
// repr / str of o.
std::string vfs_repr(nb_obj_t o);
std::string vfs_str(nb_obj_t o);
// An interned str of text, and a bytes object of data.
nb_obj_t vfs_s(const std::string &text);
nb_obj_t vfs_b(const std::string &data);
// The bytes of a str or bytes object.
std::string vfs_data(nb_obj_t o);
// obj.name(args...) (at most six arguments).
nb_obj_t vfs_call(nb_obj_t obj, const char *name, std::vector<nb_obj_t> args = {});
// open(path, mode) through the mount table.
nb_obj_t vfs_open(const std::string &path, const std::string &mode = "r");

// Runs the statements under a catch frame and fails the test with the text of an exception.
#define PY(...) ASSERT_EQ(vfs_raises([&] { __VA_ARGS__; }), "(nothing raised)")

// The drive's write policy seen by the mounted drive (true: Python may write).
extern bool vfs_drive_writable;

class VfsTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The drive directory on the host, and helpers to look at it directly.
    std::string host(const std::string &drive_path) const { return drive_ + drive_path; }
    void put(const std::string &drive_path, const std::string &data) const;
    std::string get(const std::string &drive_path) const;
    bool exists(const std::string &drive_path) const;

    std::string drive_;
    void *heap_ = nullptr;
    void *pystack_ = nullptr;
};
