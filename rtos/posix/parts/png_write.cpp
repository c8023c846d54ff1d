// PNG files of panel pictures, written with libpng.

#include "rtos/posix/parts/panel_registry.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct png_job {
    FILE *file;
    uint32_t width;
    uint32_t height;
    const uint8_t *rgb;
};
} // namespace

// libpng reports errors by longjmp: the writing happens in a frame of its own with nothing to
// destroy in it.
static bool write_rows(png_job *job, std::string *error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        *error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        *error = "PNG encoding failed";
        return false;
    }
    png_init_io(png, job->file);
    png_set_IHDR(png, info, job->width, job->height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < job->height; y++) {
        png_write_row(png, const_cast<png_bytep>(job->rgb + size_t(y) * job->width * 3));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool host_png_write(const std::string &path, uint32_t width, uint32_t height, const uint8_t *rgb,
                    std::string *error) {
    // A new or regular file is written beside itself and renamed into place, so a reader never
    // sees half a picture; anything else (a pipe, a device) is written as it is, never replaced.
    struct stat st;
    bool in_place = lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    std::string temp = path + ".XXXXXX";
    FILE *f = nullptr;
    if (in_place) {
        f = fopen(path.c_str(), "wb");
    } else {
        int fd = mkstemp(&temp[0]);
        f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (fd >= 0 && f == nullptr) {
            close(fd);
        }
    }
    if (f == nullptr) {
        *error = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    png_job job{f, width, height, rgb};
    bool ok = write_rows(&job, error);
    if (fclose(f) != 0 && ok) {
        *error = "cannot write " + path + ": " + strerror(errno);
        ok = false;
    }
    if (!in_place) {
        if (ok && (chmod(temp.c_str(), 0644) != 0 || rename(temp.c_str(), path.c_str()) != 0)) {
            *error = "cannot write " + path + ": " + strerror(errno);
            ok = false;
        }
        if (!ok) {
            unlink(temp.c_str());
        }
    }
    return ok;
}
