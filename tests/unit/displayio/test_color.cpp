// The conversion core and the two shaders: the arithmetic, the input encodings, each native
// depth, the extra-ink rules, dithering and the shaders' caches.

#include <string>

#include "displayio_support.h"

namespace {

// Follows a colour from plain arithmetic to the shaders that cache its conversion. The first tests
// call the luma, hue, chroma and packing functions directly, then the decoding of input encodings.
// The ColorConvert tests go through native, which runs one colour through displayio_convert_color
// for a given colour space. The ShaderTest cases need an interpreter session, since palettes and
// converters are objects, and there the order of calls matters: a conversion has to be cached
// before a change can show that the cache was dropped.
struct ArithCase {
    const char *name;
    uint8_t (*fn)(uint32_t);
    uint32_t color;
    uint32_t expected;
};

// This wrapper and the six after it give the functions the one signature that ArithCase::fn can
// hold.
uint8_t luma(uint32_t c) {
    return displayio_colorconverter_compute_luma(c);
}
uint8_t hue(uint32_t c) {
    return displayio_colorconverter_compute_hue(c);
}
uint8_t chroma(uint32_t c) {
    return displayio_colorconverter_compute_chroma(c);
}
uint8_t six(uint32_t c) {
    return displayio_colorconverter_compute_sixcolor(c);
}
uint8_t seven(uint32_t c) {
    return displayio_colorconverter_compute_sevencolor(c);
}
uint8_t rgb332(uint32_t c) {
    return displayio_colorconverter_compute_rgb332(c);
}
uint8_t rgbd(uint32_t c) {
    return displayio_colorconverter_compute_rgbd(c);
}

// The luma weights 19, 182 and 54 add up to 255, so a grey keeps its own value. Hue runs over 240
// steps, 40 for each sixth of the circle: orange is 40 * 128 / 255 = 20, and rose comes to -20,
// which wraps to 220.
TEST(ColorArithmetic, Table) {
    // Chroma is the largest channel less the smallest: 0xF0 - 0x10 = 0xE0. The dull colours have a
    // chroma of 8 and fall to black or white by their luma. The six- and seven-colour codes
    // differ, yellow being 2 in one and 5 in the other. 0x20E040 packs as 001 111 01 = 0x3D, and
    // rgbd puts the channels' top bits in bits 3 to 1.
    const ArithCase cases[] = {
        // Red weighs 19 and blue 54.
        {"luma red", luma, 0xFF0000, 19},
        {"luma blue", luma, 0x0000FF, 54},
        {"luma green", luma, 0x00FF00, 182},
        {"luma white", luma, 0xFFFFFF, 255},
        {"luma black", luma, 0x000000, 0},
        {"luma grey", luma, 0x808080, 128},
        {"hue red", hue, 0xFF0000, 0},
        {"hue yellow", hue, 0xFFFF00, 40},
        {"hue green", hue, 0x00FF00, 80},
        {"hue cyan", hue, 0x00FFFF, 120},
        {"hue blue", hue, 0x0000FF, 160},
        {"hue magenta", hue, 0xFF00FF, 200},
        {"hue orange", hue, 0xFF8000, 20},
        {"hue rose (negative, wrapped)", hue, 0xFF0080, 220},
        {"hue grey", hue, 0x777777, 0},
        {"chroma", chroma, 0x10F080, 0xE0},
        {"sixcolor yellow", six, 0xFFFF00, 2},
        {"sixcolor red", six, 0xFF0000, 3},
        {"sixcolor green", six, 0x00FF00, 6},
        {"sixcolor blue", six, 0x0000FF, 5},
        {"sixcolor dull dark", six, 0x303838, 0},
        {"sixcolor dull light", six, 0xC0C8C8, 1},
        {"sevencolor orange", seven, 0xFF8000, 6},
        {"sevencolor yellow", seven, 0xFFFF00, 5},
        {"sevencolor green", seven, 0x00FF00, 2},
        {"sevencolor blue", seven, 0x0000FF, 3},
        {"sevencolor red", seven, 0xFF0000, 4},
        {"sevencolor magenta", seven, 0xFF00FF, 3},
        {"rgb332", rgb332, 0xFFFFFF, 0xFF},
        {"rgb332 mixed", rgb332, 0x20E040, 0x3D},
        {"rgbd", rgbd, 0x80FF7F, 0x0C},
    };
    for (const ArithCase &c : cases) {
        EXPECT_EQ(c.fn(c.color), c.expected) << c.name;
    }
    // Packing drops the low 3, 2 and 3 bits, so 0xF8FCF8 gives the same pixel as white. Grey 0x80
    // becomes 16, 32 and 16, which is 0x8410.
    EXPECT_EQ(displayio_colorconverter_compute_rgb565(0xFFFFFF), 0xFFFF);
    EXPECT_EQ(displayio_colorconverter_compute_rgb565(0x808080), 0x8410);
    EXPECT_EQ(displayio_colorconverter_compute_rgb565(0xF8FCF8), 0xFFFF);
}

TEST(ColorArithmetic, LumaMatchesTheDivisionForEveryGrey) {
    // Samples 52 reds by 86 greens, with a blue derived from both so that it varies as well. The
    // result must equal the truncated division: red 5, green 3 and blue 38 sum to 2693, and 2693 /
    // 255 gives 10.
    for (uint32_t r = 0; r < 256; r += 5) {
        for (uint32_t g = 0; g < 256; g += 3) {
            uint32_t b = (r * 7 + g) & 0xFF;
            EXPECT_EQ(luma(r << 16 | g << 8 | b), (19 * r + 182 * g + 54 * b) / 255);
        }
    }
}

TEST(ColorArithmetic, DitherNoise) {
    // The two coordinates are not interchangeable: (1, 0) and (0, 1) give different noise.
    EXPECT_EQ(displayio_colorconverter_dither_noise_2(0, 0), 163u);
    EXPECT_EQ(displayio_colorconverter_dither_noise_2(1, 0), 165u);
    EXPECT_EQ(displayio_colorconverter_dither_noise_2(0, 1), 14u);
    for (uint32_t i = 0; i < 1000; ++i) {
        EXPECT_LE(displayio_colorconverter_dither_noise_1(i * 7919u), 255u);
    }
}

TEST(ColorDecode, EveryEncoding) {
    struct Case {
        displayio_colorspace_t encoding;
        uint32_t input;
        uint32_t rgb888;
    };
    // RGB565 0xFFFF widens to 31 << 3 = 0xF8 and 63 << 2 = 0xFC. In RGB555 a channel of 16 becomes
    // 0x80 with its top bits repeated as 0x04, hence 0x84. The swapped encodings exchange the two
    // bytes first, so 0x00F8 is read as 0xF800. L8 uses the low byte alone and ignores the 0x12.
    const Case cases[] = {
        {DISPLAYIO_COLORSPACE_RGB888, 0x123456, 0x123456},
        {DISPLAYIO_COLORSPACE_RGB565, 0xFFFF, 0xF8FCF8}, // low bits stay zero
        {DISPLAYIO_COLORSPACE_RGB565, 0xF800, 0xF80000},
        {DISPLAYIO_COLORSPACE_RGB565, 0x07E0, 0x00FC00},
        {DISPLAYIO_COLORSPACE_RGB555, 0x7FFF, 0xFFFFFF}, // top bits repeat into the low ones
        {DISPLAYIO_COLORSPACE_RGB555, 0x7C00, 0xFF0000},
        {DISPLAYIO_COLORSPACE_RGB555, 0x0210, 0x008484},
        {DISPLAYIO_COLORSPACE_BGR565, 0x001F, 0xF80000},
        {DISPLAYIO_COLORSPACE_BGR555, 0x7C00, 0x0000FF},
        {DISPLAYIO_COLORSPACE_RGB565_SWAPPED, 0x00F8, 0xF80000},
        {DISPLAYIO_COLORSPACE_RGB555_SWAPPED, 0x007C, 0xFF0000},
        {DISPLAYIO_COLORSPACE_BGR565_SWAPPED, 0x1F00, 0xF80000},
        {DISPLAYIO_COLORSPACE_BGR555_SWAPPED, 0x007C, 0x0000FF},
        {DISPLAYIO_COLORSPACE_L8, 0x1280, 0x808080},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(displayio_colorconverter_decode(c.encoding, c.input), c.rgb888)
            << int(c.encoding) << " " << std::hex << c.input;
    }
}

// The native pixel of colour c in colour space cs (and whether it is opaque).
displayio_output_pixel_t native(const _displayio_colorspace_t &cs, uint32_t c, bool dither = false,
                                uint16_t x = 0, uint16_t y = 0) {
    // The last two fields are the pixel position, which matters only to dithering.
    displayio_input_pixel_t in = {c, 0, 0, 0, x, y};
    // Starts opaque, so a false after the call was written by the conversion.
    displayio_output_pixel_t out = {0, true};
    displayio_convert_color(&cs, dither, &in, &out);
    return out;
}

TEST(ColorConvert, EachDepthAndKind) {
    struct Case {
        const char *name;
        _displayio_colorspace_t cs;
        uint32_t color;
        uint32_t pixel;
        bool opaque;
    };
    // The empty braces zero every field, so a case differs from a plain colour space only in the
    // flags set on it.
    auto cs = [](uint8_t depth) {
        _displayio_colorspace_t c{};
        c.depth = depth;
        return c;
    };
    _displayio_colorspace_t swapped = cs(16);
    swapped.reverse_bytes_in_word = true;
    // Keeps the luma bits from bit 4 upwards: green has luma 182, and 182 >> 4 = 11.
    _displayio_colorspace_t grey4 = cs(4);
    grey4.grayscale = true;
    grey4.grayscale_bit = 4;
    // Depth 4 alone does not settle the format. With no flag set it means rgbd, where red is 0x8;
    // the grayscale, sixcolor and sevencolor flags each select another one.
    _displayio_colorspace_t six4 = cs(4);
    six4.sixcolor = true;
    _displayio_colorspace_t seven4 = cs(4);
    seven4.sevencolor = true;
    const Case cases[] = {
        {"rgb565", cs(16), 0xFF0000, 0xF800, true},
        {"rgb565 swapped", swapped, 0xFF0000, 0x00F8, true},
        {"grey 4 bits", grey4, 0xFFFFFF, 0xF, true},
        {"grey 4 bits of green", grey4, 0x00FF00, 182 >> 4, true},
        {"24 bits pass through", cs(24), 0x123456, 0x123456, true},
        {"32 bits pass through", cs(32), 0x123456, 0x123456, true},
        {"rgb332", cs(8), 0xFFFFFF, 0xFF, true},
        {"rgbd", cs(4), 0xFF0000, 0x8, true},
        {"six colours", six4, 0xFFFF00, 2, true},
        {"seven colours", seven4, 0xFF8000, 6, true},
        {"no native form of 2 bits", cs(2), 0xFFFFFF, 0, false},
    };
    for (const Case &c : cases) {
        displayio_output_pixel_t out = native(c.cs, c.color);
        EXPECT_EQ(out.opaque, c.opaque) << c.name;
        // The pixel value is compared only for opaque results, since a depth without a native form
        // gives no value to rely on.
        if (c.opaque) {
            EXPECT_EQ(out.pixel, c.pixel) << c.name;
        }
    }
}

TEST(ColorConvert, ExtraInks) {
    _displayio_colorspace_t tri{};
    tri.depth = 1;
    tri.tricolor = true;
    tri.tricolor_hue = 0; // red ink
    // Colour pass (not grayscale): a matching colour gives 1, anything else 0.
    EXPECT_EQ(native(tri, 0xFF0000).pixel, 1u);
    EXPECT_EQ(native(tri, 0xFF0010).pixel, 1u); // hue 238 wraps round to red
    EXPECT_EQ(native(tri, 0x00FF00).pixel, 0u);
    // The hue of this colour is 0, exactly that of the ink, so only its low chroma keeps it out.
    EXPECT_EQ(native(tri, 0x908080).pixel, 0u); // chroma 16: never the ink
    // Black pass (grayscale): a matching colour gives 0, others keep their luma bit.
    tri.grayscale = true;
    // The two passes describe one pixel together: red is 1 in the colour pass and 0 in the black
    // pass, while white keeps a 1 here.
    EXPECT_EQ(native(tri, 0xFF0000).pixel, 0u);
    EXPECT_EQ(native(tri, 0xFFFFFF).pixel, 1u);

    // In the two-bit result the high bit marks an ink and the low bit says which one: 2 for
    // tricolor_hue, 3 for fourcolor_hue. Without an ink the high bit stays 0, leaving 0 for black
    // and 1 for white.
    _displayio_colorspace_t four{};
    four.depth = 2;
    four.fourcolor = true;
    four.tricolor_hue = 0;   // red
    four.fourcolor_hue = 40; // yellow
    EXPECT_EQ(native(four, 0xFF0000).pixel, 2u);
    EXPECT_EQ(native(four, 0xFFFF00).pixel, 3u);
    EXPECT_EQ(native(four, 0xFFFFFF).pixel, 1u); // luma 255 >> 6, shifted once more
    four.fourcolor_hue = 0;                      // both inks alike: the second wins
    EXPECT_EQ(native(four, 0xFF0000).pixel, 3u);
    // An e-paper panel with two inks sets tricolor as well: the four-colour rule still holds.
    four.tricolor = true;
    // Goes back to yellow first; with the 0 left from the check above, red would give 3 again.
    four.fourcolor_hue = 40;
    EXPECT_EQ(native(four, 0xFF0000).pixel, 2u);
    EXPECT_EQ(native(four, 0xFFFF00).pixel, 3u);
    EXPECT_EQ(native(four, 0x000000).pixel, 0u);
}

TEST(ColorConvert, DitherMovesChannelsWithinTheirLowBits) {
    _displayio_colorspace_t cs = rgb565_colorspace();
    // Red 60 gains 0-7: its five bits become 7 or 8, by position.
    int seen[2] = {0, 0};
    // 60 >> 3 is 7, and a gain of 4 or more reaches 64, which gives 8. One row of 32 columns has
    // to show both results.
    for (uint16_t x = 0; x < 32; ++x) {
        uint32_t red = native(cs, 0x3C0000, true, x, 3).pixel >> 11;
        // Must stop the test on failure, because red - 7 indexes the two-element array below.
        ASSERT_TRUE(red == 7 || red == 8) << x;
        seen[red - 7]++;
        // Converting the same position twice gives the same pixel, so the noise depends on no
        // running state and a redrawn area does not flicker.
        EXPECT_EQ(native(cs, 0x3C0000, true, x, 3).pixel, native(cs, 0x3C0000, true, x, 3).pixel);
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_EQ(native(cs, 0x3C0000).pixel >> 11, 7u);
    EXPECT_EQ(native(cs, 0xFFFFFF, true, 5, 9).pixel, 0xFFFFu); // clamped at 255
}

class ShaderTest : public DisplayioTest {};

TEST_F(ShaderTest, PaletteEntriesTransparencyAndCache) {
    // The first lookup stores the conversion of red as 0xF800. Without it, the lookup after the
    // change to blue would say nothing about a stale cache.
    PY(displayio_palette_t *p = make_palette({0xFF0000, 0x00FF00}, {1});
       _displayio_colorspace_t cs = rgb565_colorspace();
       displayio_input_pixel_t in = {0, 0, 0, 0, 0, 0}; displayio_output_pixel_t out = {0, true};
       displayio_palette_get_color(p, &cs, &in, &out); EXPECT_TRUE(out.opaque);
       EXPECT_EQ(out.pixel, 0xF800u);
       // A different colour drops the cached conversion.
       common_hal_displayio_palette_set_color(p, 0, 0x0000FF); out = {0, true};
       displayio_palette_get_color(p, &cs, &in, &out); EXPECT_EQ(out.pixel, 0x001Fu);
       // Index 1 is transparent, index 2 (= color_count) too.
       for (uint32_t index
            : {1u, 2u}) {
           in.pixel = index;
           // Reset for each index; otherwise the false left by index 1 would let index 2 pass
           // unchecked.
           out = {0, true};
           displayio_palette_get_color(p, &cs, &in, &out);
           EXPECT_FALSE(out.opaque) << index;
       });
}

TEST_F(ShaderTest, PaletteChangesAreReported) {
    // Each finish_refresh clears the changed state, so the next check sees only the call just
    // before it. 0x123456 and 0x123457 give the same RGB565 pixel, yet the change is reported,
    // since the stored colours are compared and not their native forms.
    PY(displayio_palette_t *p = make_palette({0x123456}); displayio_palette_finish_refresh(p);
       common_hal_displayio_palette_set_color(p, 0, 0x123456);
       EXPECT_FALSE(displayio_palette_needs_refresh(p)); // the same colour is no change
       common_hal_displayio_palette_set_color(p, 0, 0x123457);
       EXPECT_TRUE(displayio_palette_needs_refresh(p)); displayio_palette_finish_refresh(p);
       common_hal_displayio_palette_set_transparent(p, 0, true);
       EXPECT_TRUE(displayio_palette_needs_refresh(p)));
}

// The steps build on each other. The first convert puts 0xF800 in the cache before that colour
// turns transparent. One transparent colour is held at a time, so the second request returns false
// until make_opaque clears the first.
TEST_F(ShaderTest, ConverterTransparencyAndCache) {
    // The last part converts one input through the same colour space record twice, changing only
    // its grayscale flag. 0xFFFF decodes to 0xF8FCF8, whose luma is 63968 / 255 = 250 = 0xFA,
    // while rgb332 gives 0xFF. A cache that compared the input pixel alone would return 0xFA both
    // times.
    PY(displayio_colorconverter_t *c =
           nb_obj_malloc<displayio_colorconverter_t>(&displayio_colorconverter_type);
       common_hal_displayio_colorconverter_construct(c, false, DISPLAYIO_COLORSPACE_RGB565);
       EXPECT_EQ(common_hal_displayio_colorconverter_convert(c, 0xF800), 0xF800u);
       EXPECT_TRUE(common_hal_displayio_colorconverter_make_transparent(c, 0xF800));
       EXPECT_FALSE(common_hal_displayio_colorconverter_make_transparent(c, 0x001F));
       // The cached value of that colour must not come back: it is transparent now.
       EXPECT_EQ(common_hal_displayio_colorconverter_convert(c, 0xF800), 0u);
       common_hal_displayio_colorconverter_make_opaque(c);
       EXPECT_EQ(common_hal_displayio_colorconverter_convert(c, 0xF800), 0xF800u);
       // A colour space whose grayscale pass changed is not served from the cache.
       _displayio_colorspace_t cs{}; cs.depth = 8; cs.grayscale = true; cs.grayscale_bit = 0;
       displayio_input_pixel_t in = {0xFFFF, 0, 0, 0, 0, 0};
       displayio_output_pixel_t out = {0, true};
       displayio_colorconverter_convert(c, &cs, &in, &out); uint32_t first = out.pixel;
       cs.grayscale = false; out = {0, true}; displayio_colorconverter_convert(c, &cs, &in, &out);
       EXPECT_EQ(first, 0xFAu);      // luma of 0xF8FCF8
       EXPECT_EQ(out.pixel, 0xFFu)); // rgb332 of 0xF8FCF8
}

} // namespace
