// OnDiskBitmap over BMP files: files of every depth written by the Python imaging library decode
// to the pixels it sees, and malformed or truncated files are refused or read as 0, never read
// outside their bytes.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "displayio_support.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "shared-bindings/displayio/ondiskbitmap.h"
#include "tests/support/test_exec.h"

namespace {

class BmpTest : public DisplayioTest {
  protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/kelpie-bmp-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::string cmd = std::string(SYSTEM_PYTHON) + " " + BMP_GENERATOR + " " + dir_;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

    // An OnDiskBitmap over data (held in an in-memory file).
    static displayio_ondiskbitmap_t *open_bmp(const std::string &data) {
        nb_obj_t bytes =
            nb_obj_new_bytes(reinterpret_cast<const uint8_t *>(data.data()), data.size());
        nb_obj_t file = test_make(&nb_type_bytesio, {bytes});
        // Through the slot itself: a refused file raises, and no frame here holds a destructor.
        nb_obj_t args[1] = {file};
        return nb_obj_to_ptr<displayio_ondiskbitmap_t>(nb_type_get_make_new(
            &displayio_ondiskbitmap_type)(&displayio_ondiskbitmap_type, 1, 0, args));
    }
    // The colour the bitmap's shader makes of pixel (x, y).
    static uint32_t color_at(displayio_ondiskbitmap_t *b, int x, int y) {
        uint32_t v = common_hal_displayio_ondiskbitmap_get_pixel(b, int16_t(x), int16_t(y));
        nb_obj_t shader = b->pixel_shader;
        if (nb_obj_is_exact_type(shader, &displayio_palette_type)) {
            displayio_palette_t *p = nb_obj_to_ptr<displayio_palette_t>(shader);
            return v < p->color_count ? p->colors[v].rgb888 : 0xFF000000u;
        }
        return v;
    }
    static std::string read_file(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    static std::string dir_;
};
std::string BmpTest::dir_;

TEST_F(BmpTest, LibraryFilesDecodeToTheSamePixels) {
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir_)) {
        if (entry.path().extension() != ".txt") {
            continue;
        }
        ++files;
        std::string name = entry.path().stem();
        SCOPED_TRACE(name);
        std::istringstream expected(read_file(entry.path()));
        int w, h, rbits, gbits, bbits;
        expected >> w >> h >> rbits >> gbits >> bbits;
        std::string bmp = read_file(dir_ + "/" + name + ".bmp");
        restart();
        PY(displayio_ondiskbitmap_t *b = open_bmp(bmp);
           ASSERT_EQ(common_hal_displayio_ondiskbitmap_get_width(b), w);
           ASSERT_EQ(common_hal_displayio_ondiskbitmap_get_height(b), h);
           for (int y = 0; y < h; ++y) for (int x = 0; x < w; ++x) {
               std::string hex;
               expected >> hex;
               uint32_t want = uint32_t(std::stoul(hex, nullptr, 16));
               uint32_t got = color_at(b, x, y);
               // Channels compare in the bits the file holds.
               auto same = [&](int shift, int bits) {
                   return ((got >> shift) & 0xFF) >> (8 - bits) ==
                          ((want >> shift) & 0xFF) >> (8 - bits);
               };
               ASSERT_TRUE(same(16, rbits) && same(8, gbits) && same(0, bbits))
                   << x << "," << y << " got " << std::hex << got << " want " << want;
           });
    }
    EXPECT_GE(files, 15);
}

// A valid 8-bit, 4 x 3 file with a four-colour table, built field by field.
struct bmp_t {
    std::vector<uint8_t> b;
    bmp_t() {
        b.assign(14 + 40 + 16 + 12, 0);
        b[0] = 'B';
        b[1] = 'M';
        put32(10, 14 + 40 + 16); // pixel rows
        put32(14, 40);
        put32(18, 4);
        put32(22, 3);
        put16(26, 1);
        put16(28, 8);
        put32(46, 4); // colours used
        for (int i = 0; i < 4; ++i) {
            put32(54 + 4 * i, 0xFF000000u | uint32_t(0x111111 * (i + 1)));
        }
        for (int i = 0; i < 12; ++i) {
            b[70 + i] = uint8_t(i % 4);
        }
    }
    void put16(size_t at, uint32_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    }
    void put32(size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    }
    std::string str(size_t len = SIZE_MAX) const {
        return std::string(b.begin(), b.begin() + std::min(len, b.size()));
    }
};

TEST_F(BmpTest, MalformedHeadersAreRefused) {
    struct Case {
        const char *name;
        size_t at; // field offset (SIZE_MAX: none)
        uint32_t value;
        int width;  // 2 or 4 bytes
        size_t len; // bytes of the file kept
        const char *error;
    };
    const char *invalid = "ValueError: Invalid file";
    const Case cases[] = {
        {"not BM", 0, 'X', 2, SIZE_MAX, invalid},
        {"shorter than the first fields", SIZE_MAX, 0, 0, 20, invalid},
        {"header cut short", SIZE_MAX, 0, 0, 40, invalid},
        {"12-byte header", 14, 12, 4, SIZE_MAX,
         "ValueError: Only Windows format, uncompressed BMP supported: given header size is 12"},
        {"64-byte header", 14, 64, 4, SIZE_MAX,
         "ValueError: Only Windows format, uncompressed BMP supported: given header size is 64"},
        {"run-length compression", 30, 1, 4, SIZE_MAX,
         "ValueError: RLE-compressed BMP not supported"},
        {"0 bits per pixel", 28, 0, 2, SIZE_MAX, invalid},
        {"40 bits per pixel", 28, 40, 2, SIZE_MAX, invalid},
        {"64 bits per pixel", 28, 64, 2, SIZE_MAX, invalid},
        {"257 bits per pixel (low byte 1)", 28, 257, 2, SIZE_MAX, invalid},
        {"width 0", 18, 0, 4, SIZE_MAX, invalid},
        {"width 40000", 18, 40000, 4, SIZE_MAX, invalid},
        {"negative width", 18, 0xFFFFFFFCu, 4, SIZE_MAX, invalid},
        {"height 0", 22, 0, 4, SIZE_MAX, invalid},
        {"height -2^31", 22, 0x80000000u, 4, SIZE_MAX, invalid},
        {"height 65296 rows", 22, 65296, 4, SIZE_MAX, invalid},
        {"data offset beyond 16 bits", 10, 0x10046, 4, SIZE_MAX, invalid},
        {"palette cut short", SIZE_MAX, 0, 0, 60, "ValueError: Unable to read color palette data"},
    };
    for (const Case &c : cases) {
        restart();
        bmp_t f;
        if (c.width == 2) {
            f.put16(c.at, c.value);
        } else if (c.width == 4) {
            f.put32(c.at, c.value);
        }
        std::string data = f.str(c.len);
        EXPECT_EQ(test_raises([&] { open_bmp(data); }), c.error) << c.name;
    }
    // A 32-bit image too wide for a 16-bit stride.
    restart();
    bmp_t wide;
    wide.put16(28, 32);
    wide.put32(18, 20000);
    std::string wide_data = wide.str(); // made outside: a raise skips the frame's destructors
    EXPECT_EQ(test_raises([&] { open_bmp(wide_data); }), invalid);
}

TEST_F(BmpTest, CountsAreClampedAndAlphaIsNoColor) {
    // A colours-used count far beyond the depth: the palette holds 1 << bits entries, no more.
    bmp_t f;
    f.put16(28, 1);
    f.put32(46, 0x40000001u);
    PY(displayio_ondiskbitmap_t *b = open_bmp(f.str());
       displayio_palette_t *p = nb_obj_to_ptr<displayio_palette_t>(b->pixel_shader);
       EXPECT_EQ(p->color_count, 2u);
       // The table's fourth byte (0xFF here) stays out of the colours.
       EXPECT_EQ(p->colors[0].rgb888, 0x111111u); EXPECT_EQ(p->colors[1].rgb888, 0x222222u));
    restart();
    bmp_t one;
    one.put32(46, 1); // one colour: black and white
    PY(displayio_ondiskbitmap_t *b = open_bmp(one.str());
       displayio_palette_t *p = nb_obj_to_ptr<displayio_palette_t>(b->pixel_shader);
       EXPECT_EQ(p->color_count, 2u); EXPECT_EQ(p->colors[1].rgb888, 0xFFFFFFu));
}

TEST_F(BmpTest, TruncatedPixelDataReadsZeroAndNothingOutside) {
    bmp_t f;
    PY(displayio_ondiskbitmap_t *b = open_bmp(f.str(14 + 40 + 16 + 6));
       // Bottom row first: (0, 2) is the file's first pixel, row 0 lies beyond the end.
       EXPECT_EQ(common_hal_displayio_ondiskbitmap_get_pixel(b, 1, 2), 1u);
       EXPECT_EQ(common_hal_displayio_ondiskbitmap_get_pixel(b, 1, 0), 0u);
       EXPECT_EQ(common_hal_displayio_ondiskbitmap_get_pixel(b, -1, 0), 0u);
       EXPECT_EQ(common_hal_displayio_ondiskbitmap_get_pixel(b, 4, 0), 0u);
       EXPECT_EQ(common_hal_displayio_ondiskbitmap_get_pixel(b, 0, 3), 0u));
}

TEST_F(BmpTest, OnlyBinaryStreamsAreFiles) {
    nb_obj_t text = test_make(&nb_type_stringio, {nb_obj_new_str("BM", 2)});
    for (nb_obj_t file : {nb_const_none, text}) {
        nb_obj_t args[1] = {file};
        EXPECT_EQ(test_raises([&] {
                      nb_type_get_make_new (&displayio_ondiskbitmap_type)(
                          &displayio_ondiskbitmap_type, 1, 0, args);
                  }),
                  "TypeError: file must be a file opened in byte mode");
    }
}

} // namespace
