// Files of the host-directory volume: every open mode, the stream methods of binary and text
// files, the file byte source and the volume's own methods.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "vfs_support.h"

#include "extmod/vfs.h"
#include "extmod/vfs_hostdir.h"
#include "extmod/vfs_reader.h"
#include "py/errno_values.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// Exercises file objects and the drive volume against a real temporary directory. A test prepares
// host files with put, works through the interpreter's open, stream methods or drive object, and
// compares the results with what get reads straight from the host. Steps that must succeed run in
// PY, and steps that must raise go through vfs_errno or test_raises. PY wraps its statements in a
// lambda, so whatever is checked afterwards is declared before it.
class FileTest : public VfsTest {};

nb_obj_t i(nb_int_t v) {
    return nb_obj_new_int(v);
}

TEST_F(FileTest, EveryMode) {
    struct Case {
        const char *mode;
        bool exists;       // the file holds "old" before the open
        const char *write; // written after the open (null: nothing)
        const char *read;  // expected from read() after seek(0) (null: no read)
        const char *after; // the file's contents afterwards
        int err;           // the open's OSError (0: opens)
    };
    // The write lands where the mode puts the position: under r+ the N replaces the first byte of
    // "old" and gives "Nld", under a+ the ! goes behind it and gives "old!". The wb row's empty
    // string still makes a write call, unlike null.
    const Case cases[] = {
        {"r", true, nullptr, "old", "old", 0},  {"r", false, nullptr, nullptr, nullptr, NB_ENOENT},
        {"rb", true, nullptr, "old", "old", 0}, {"r+", true, "N", "Nld", "Nld", 0},
        {"w", true, "new", nullptr, "new", 0},  {"w", false, "new", nullptr, "new", 0},
        {"w+", true, "ab", "ab", "ab", 0},      {"wb", true, "", nullptr, "", 0},
        {"x", false, "new", nullptr, "new", 0}, {"x", true, nullptr, nullptr, "old", NB_EEXIST},
        {"xb+", false, "q", "q", "q", 0},       {"a", true, "+", nullptr, "old+", 0},
        {"a", false, "+", nullptr, "+", 0},     {"a+", true, "!", "old!", "old!", 0},
        {"ab", true, "z", nullptr, "oldz", 0},  {"rt", true, nullptr, "old", "old", 0},
    };
    for (const Case &c : cases) {
        std::filesystem::remove(host("/f"));
        if (c.exists) {
            put("/f", "old");
        }
        if (c.err != 0) {
            EXPECT_EQ(vfs_errno([&] { vfs_open("/f", c.mode); }), c.err) << c.mode;
        } else {
            std::string got;
            // The write leaves the position behind its data, so without the seek w+ would read
            // nothing back after "ab". The close comes before the host's copy is compared.
            PY(nb_obj_t f = vfs_open("/f", c.mode);
               if (c.write) vfs_call(f, "write", {vfs_s(c.write)}); if (c.read) {
                   vfs_call(f, "seek", {i(0)});
                   got = vfs_data(vfs_call(f, "read"));
               } vfs_call(f, "close"));
            if (c.read) {
                EXPECT_EQ(got, c.read) << c.mode;
            }
        }
        if (c.after != nullptr) {
            EXPECT_EQ(get("/f"), c.after) << c.mode;
        } else {
            EXPECT_FALSE(exists("/f")) << c.mode;
        }
    }
}

TEST_F(FileTest, BadModes) {
    put("/f", "x");
    // The file exists, so absence can't be the cause. "rw" and "wa" name two directions, "rbb" and
    // "r++" repeat a character, "bt" and the empty string name no direction, and "rtb" asks for
    // text and binary at once.
    for (const char *mode : {"rw", "rbb", "", "q", "r++", "bt", "wa", "rtb"}) {
        EXPECT_EQ(test_raises([&] { vfs_open("/f", mode); }), "ValueError: Invalid mode") << mode;
    }
}

TEST_F(FileTest, OpenErrorsNameThePath) {
    std::filesystem::create_directories(host("/dir"));
    EXPECT_EQ(test_raises([] { vfs_open("/missing.txt"); }),
              "OSError: [Errno 2] No such file/directory: /missing.txt");
    // A directory fails differently by mode: ENOENT for reading, EACCES for w, and EEXIST for x
    // because the name is taken.
    EXPECT_EQ(vfs_errno([] { vfs_open("/dir"); }), NB_ENOENT);
    EXPECT_EQ(vfs_errno([] { vfs_open("/dir", "w"); }), NB_EACCES);
    EXPECT_EQ(vfs_errno([] { vfs_open("/dir", "x"); }), NB_EEXIST);
    EXPECT_EQ(vfs_errno([] { vfs_open("/dir/none/x", "w"); }), NB_ENOENT);
}

TEST_F(FileTest, StreamMethodsOfBinaryAndTextFiles) {
    put("/t.txt", "one\ntw\xc3\xb6\nthree");
    std::vector<std::string> got;
    nb_obj_t pos = NB_OBJ_NULL;
    // The three characters take four bytes and stop before the newline, so readlines starts
    // mid-line and its first item is a bare newline. Seeking to -5 from the end lands on "three",
    // and iteration from 0 counts that unterminated line as the third.
    PY(nb_obj_t f = vfs_open("/t.txt"); got.push_back(vfs_data(vfs_call(f, "readline")));
       got.push_back(vfs_data(vfs_call(f, "read", {i(3)}))); // characters: "tw\xc3\xb6"
       got.push_back(test_repr(vfs_call(f, "readlines"))); pos = vfs_call(f, "tell");
       vfs_call(f, "seek", {i(-5), i(2)}); got.push_back(vfs_data(vfs_call(f, "read")));
       vfs_call(f, "seek", {i(0)}); nb_obj_t it = nb_getiter(f, nullptr); int lines = 0;
       while (nb_iternext(it) != NB_OBJ_NULL) lines++; got.push_back(std::to_string(lines));
       got.push_back(test_repr(vfs_call(vfs_open("/t.txt", "rb"), "read", {i(5)})));
       got.push_back(test_repr(f).substr(0, 20)));
    EXPECT_EQ(got, (std::vector<std::string>{"one\n", "tw\xc3\xb6", "['\\n', 'three']", "three",
                                             "3", "b'one\\nt'", "<io.TextIOWrapper 0x"}));
    // tell counts bytes: the text has 13 characters, but one of them takes two bytes, so the end
    // is at 14.
    EXPECT_EQ(pos, i(14));
}

TEST_F(FileTest, WriteFlushCloseAndContextExit) {
    nb_obj_t f = NB_OBJ_NULL, count = NB_OBJ_NULL;
    // The arguments after the data are an offset and a length: 1 and 3 pick "bcd" out of "abcdef".
    // __exit__ already closes the file, so the close after it shows that a second one is accepted.
    PY(f = vfs_open("/w.bin", "wb"); count = vfs_call(f, "write", {vfs_b("abcdef"), i(1), i(3)});
       vfs_call(f, "flush"); nb_obj_t same = vfs_call(f, "__enter__"); EXPECT_EQ(same, f);
       vfs_call(f, "__exit__", {nb_const_none, nb_const_none, nb_const_none});
       vfs_call(f, "close"));
    EXPECT_EQ(count, i(3));
    EXPECT_EQ(get("/w.bin"), "bcd");
    EXPECT_EQ(vfs_errno([&] { vfs_call(f, "write", {vfs_b("x")}); }), NB_EINVAL);
    EXPECT_EQ(vfs_errno([&] { vfs_call(f, "read"); }), NB_EINVAL);
    EXPECT_EQ(vfs_errno([&] { vfs_call(f, "tell"); }), NB_EINVAL);
    // The wrong direction for the mode.
    put("/r.txt", "x");
    EXPECT_EQ(vfs_errno([] { vfs_call(vfs_open("/r.txt"), "write", {vfs_s("y")}); }), NB_EACCES);
    EXPECT_EQ(vfs_errno([] { vfs_call(vfs_open("/r.txt", "a"), "read"); }), NB_EACCES);
}

// No object here is kept or closed, so the descriptors come back only through finalisers that a
// collection runs during the loop; TearDown would be too late.
TEST_F(FileTest, UnclosedFilesAreClosedByTheCollector) {
    // More files than the host would let one process keep if they leaked.
    PY(for (int k = 0; k < 3000; ++k) vfs_open("/leak.txt", "w"));
    EXPECT_TRUE(exists("/leak.txt"));
}

TEST_F(FileTest, ReaderReadsTheWholeFile) {
    // Sizes around the reader's 25-byte buffer: empty, one short fill, exact fills, more.
    for (size_t size : {size_t(0), size_t(1), size_t(24), size_t(25), size_t(50), size_t(1000)}) {
        std::string data;
        for (size_t k = 0; k < size; ++k) {
            // The pattern repeats every 26 bytes, not every 25, so a buffer fill used twice or
            // skipped shows up as wrong letters: byte 25 is 'z', not 'a'.
            data.push_back(char('a' + k % 26));
        }
        put("/src.py", data);
        std::string got;
        bool eof_stays = false;
        // b stays an nb_uint_t until it has been compared with the end marker, and only then
        // becomes a char.
        PY(nb_reader_t r; nb_reader_new_file(&r, qstr_from_str("/src.py"));
           for (nb_uint_t b = r.readbyte(r.data); b != NB_READER_EOF; b = r.readbyte(r.data))
               got.push_back(char(b));
           eof_stays = r.readbyte(r.data) == NB_READER_EOF; r.close(r.data));
        EXPECT_EQ(got, data) << size;
        EXPECT_TRUE(eof_stays);
    }
    EXPECT_EQ(vfs_errno([] {
                  nb_reader_t r;
                  nb_reader_new_file(&r, qstr_from_str("/none.py"));
              }),
              NB_ENOENT);
}

TEST_F(FileTest, VolumeMethods) {
    nb_obj_t drive = NB_OBJ_FROM_PTR(nb_vfs_host_drive());
    std::filesystem::create_directories(host("/d/e"));
    put("/d/f", "123");
    std::vector<std::string> entries;
    std::string label, cwd;
    nb_obj_t ro = NB_OBJ_NULL;
    // A str path lists str names and a bytes path bytes names; of the latter only "(b" is kept,
    // since either entry may come first. The chdir to ".." goes from /d/e to /d, and utime's
    // relative "f" then means /d/f.
    PY(nb_obj_t it = vfs_call(drive, "ilistdir", {vfs_s("/d")});
       for (nb_obj_t e = nb_iternext(it); e != NB_OBJ_NULL; e = nb_iternext(it))
           entries.push_back(test_repr(e));
       nb_obj_t bit = vfs_call(drive, "ilistdir", {vfs_b("/d")});
       entries.push_back(test_repr(nb_iternext(bit)).substr(0, 2));
       label = vfs_data(nb_load_attr(drive, NB_QSTR_label));
       nb_store_attr(drive, NB_QSTR_label, vfs_s("KELP"));
       label += "," + vfs_data(nb_load_attr(drive, NB_QSTR_label));
       ro = nb_load_attr(drive, NB_QSTR_readonly); vfs_call(drive, "chdir", {vfs_s("/d/e")});
       vfs_call(drive, "chdir", {vfs_s("..")}); cwd = vfs_data(vfs_call(drive, "getcwd"));
       nb_obj_t times[2] = {i(1), i(2)};
       vfs_call(drive, "utime", {vfs_s("f"), nb_obj_new_tuple(2, times)});
       vfs_call(drive, "mount", {nb_const_false, nb_const_false}); vfs_call(drive, "umount"));
    // The host lists a directory in no fixed order, so the str entries are sorted; the last
    // element is the bytes listing's and stays in place.
    std::sort(entries.begin(), entries.end() - 1);
    EXPECT_EQ(entries,
              (std::vector<std::string>{"('e', 16384, 0, 0)", "('f', 32768, 0, 3)", "(b"}));
    EXPECT_EQ(label, "SELKIE,KELP");
    EXPECT_EQ(ro, nb_const_false);
    EXPECT_EQ(cwd, "/d");
    // rfind from position 0 can match only at the start, so this is a prefix test that leaves the
    // rest of the message open.
    EXPECT_EQ(test_raises([&] {
                  vfs_call(drive, "utime", {vfs_s("f"), i(3)});
              }).rfind("TypeError", 0),
              0u);
    EXPECT_EQ(vfs_errno([&] { nb_store_attr(drive, NB_QSTR_label, vfs_s("TWELVE_CHARS")); }),
              NB_EINVAL);
    // The mounted drive asks for this flag through its policy function, so the change takes effect
    // without a new mount. SetUp sets it back for the next test.
    vfs_drive_writable = false;
    EXPECT_EQ(test_raises([&] { nb_store_attr(drive, NB_QSTR_label, vfs_s("X")); }),
              "OSError: Read-only filesystem");
    PY(ro = nb_load_attr(drive, NB_QSTR_readonly));
    EXPECT_EQ(ro, nb_const_true);
    nb_obj_t sv = NB_OBJ_NULL;
    PY(sv = vfs_call(drive, "statvfs", {vfs_s("/")}));
    EXPECT_EQ(test_repr(sv), "(512, 512, 13159, 13156, 13156, 0, 0, 0, 0, 255)");
    EXPECT_EQ(vfs_errno([] { nb_vfs_host_new("/d/f"); }), NB_ENOENT);
}

} // namespace
