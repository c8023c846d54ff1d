// Fuzz target: arbitrary bytes as a BMP file (in an in-memory file) for OnDiskBitmap. Every input
// must end in a bitmap or in the errors a bad file may raise; a bitmap's size is what the header
// may describe, and every pixel read (inside, on and beyond the edges) stays within the file and
// gives a value the file's depth can hold.

#include <cstdint>

#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/ondiskbitmap.h"
#include "shared-bindings/displayio/palette.h"
#include "tests/support/fuzz_harness.h"

struct job_t {
    const uint8_t *data;
    size_t size;
    displayio_ondiskbitmap_t *bitmap;
};

static void open_job(void *arg) {
    job_t *job = static_cast<job_t *>(arg);
    nb_obj_t bytes = nb_obj_new_bytes(job->data, job->size);
    nb_obj_t file = nb_type_get_make_new(&nb_type_bytesio)(&nb_type_bytesio, 1, 0, &bytes);
    nb_obj_t bmp = nb_type_get_make_new(&displayio_ondiskbitmap_type)(&displayio_ondiskbitmap_type,
                                                                      1, 0, &file);
    job->bitmap = nb_obj_to_ptr<displayio_ondiskbitmap_t>(bmp);
}

static void check_pixel(displayio_ondiskbitmap_t *b, int x, int y) {
    uint32_t v = common_hal_displayio_ondiskbitmap_get_pixel(b, int16_t(x), int16_t(y));
    bool inside = x >= 0 && y >= 0 && x < b->width && y < b->height;
    if (!inside && v != 0) {
        fuzz_fail("a pixel outside the image is not 0", NB_OBJ_NULL);
    }
    uint32_t limit = b->bits_per_pixel <= 8 ? (1u << b->bits_per_pixel) - 1 : 0xFFFFFFu;
    if (v > limit) {
        fuzz_fail("a pixel holds more than its depth", NB_OBJ_NULL);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_vm_begin();
    job_t job = {data, size, nullptr};
    nb_obj_t exc = fuzz_run_caught(open_job, &job);
    fuzz_expect_raised(exc, {&nb_type_ValueError, &nb_type_OSError, &nb_type_MemoryError},
                       "OnDiskBitmap raised an unexpected exception");
    if (exc == NB_OBJ_NULL) {
        displayio_ondiskbitmap_t *b = job.bitmap;
        if (b->width == 0 || b->height == 0 || b->width > 32767 || b->height > 32767) {
            fuzz_fail("accepted an image size no file may have", NB_OBJ_NULL);
        }
        if (b->bits_per_pixel <= 8 &&
            !nb_obj_is_exact_type(b->pixel_shader, &displayio_palette_type)) {
            fuzz_fail("an indexed image without a palette", NB_OBJ_NULL);
        }
        int w = b->width < 48 ? b->width : 48, h = b->height < 48 ? b->height : 48;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                check_pixel(b, x, y);
            }
        }
        for (int k : {-1, 0, 1}) {
            check_pixel(b, b->width - 1 + k, b->height - 1 + k);
            check_pixel(b, k, b->height - 1);
        }
    }
    fuzz_vm_end();
    return 0;
}
