// The memory-in-pixel LCD's frame buffer: the line-write stream kept ready in the port heap, and
// the swap that sends the mode byte, the changed rows and the closing bytes over SPI.

#include "shared-module/sharpdisplay/SharpMemoryFramebuffer.h"

#include "py/misc.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "supervisor/port.h"

#include <cstring>

namespace {
constexpr uint8_t MODE_PLAIN = 0x80, MODE_JDI = 0x90, MODE_VCOM = 0x40;
} // namespace

static uint8_t reverse_bits(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

uint32_t common_hal_sharpdisplay_framebuffer_stride(uint16_t width, bool jdi_display) {
    return (jdi_display ? (uint32_t(width) + 1) / 2 : (uint32_t(width) + 7) / 8) + 2;
}

bool common_hal_sharpdisplay_framebuffer_deinited(const sharpdisplay_framebuffer_obj_t *self) {
    return self->bus == nullptr;
}

// The buffer as the panel takes it: the mode byte, then per row its address, its pixels and a
// zero trailer, then one spare zero. The plain panel shifts addresses in least significant bit
// first, so its addresses are stored reversed.
static void build_buffer(sharpdisplay_framebuffer_obj_t *self) {
    uint32_t stride = common_hal_sharpdisplay_framebuffer_stride(self->width, self->jdi_display);
    size_t len = stride * self->height + 2;
    uint8_t *buf = static_cast<uint8_t *>(port_malloc(len, true));
    if (buf == nullptr) {
        m_malloc_fail(len);
    }
    memset(buf, 0, len);
    buf[0] = self->jdi_display ? MODE_JDI : MODE_PLAIN;
    for (uint32_t y = 0; y < self->height; y++) {
        uint8_t address = uint8_t(y + 1);
        buf[1 + y * stride] = self->jdi_display ? address : reverse_bits(address);
    }
    self->bufinfo.buf = buf;
    self->bufinfo.len = len;
    self->bufinfo.typecode = 'B';
    self->full_refresh = true;
}

void common_hal_sharpdisplay_framebuffer_construct(sharpdisplay_framebuffer_obj_t *self,
                                                   busio_spi_obj_t *spi,
                                                   const mcu_pin_obj_t *chip_select,
                                                   uint32_t baudrate, uint16_t width,
                                                   uint16_t height, bool jdi_display) {
    self->width = width;
    self->height = height;
    self->baudrate = baudrate;
    self->jdi_display = jdi_display;
    // The buffer first: when the port heap cannot hold it, nothing else has been claimed yet.
    if (self->bufinfo.buf == nullptr) {
        build_buffer(self);
    }
    if (common_hal_digitalio_digitalinout_construct(&self->chip_select, chip_select) !=
        DIGITALINOUT_OK) {
        port_free(self->bufinfo.buf);
        self->bufinfo = nb_buffer_info_t{};
        raise_digitalinout_result(DIGITALINOUT_PIN_BUSY);
    }
    // The select line is active high: idle low between frames.
    common_hal_digitalio_digitalinout_switch_to_output(&self->chip_select, false,
                                                       DRIVE_MODE_PUSH_PULL);
    common_hal_never_reset_pin(chip_select);
    self->bus = spi;
}

void common_hal_sharpdisplay_framebuffer_reset(sharpdisplay_framebuffer_obj_t *self) {
    // busio.SPI objects are the board's own bus, in static storage: nothing of the program's
    // heap is referred to, so nothing needs copying out of it.
    (void)self;
}

void common_hal_sharpdisplay_framebuffer_collect_ptrs(sharpdisplay_framebuffer_obj_t *self) {
    (void)self;
}

void common_hal_sharpdisplay_framebuffer_deinit(sharpdisplay_framebuffer_obj_t *self) {
    if (self->base.type != &sharpdisplay_framebuffer_type) {
        return;
    }
    if (self->bus != nullptr) {
        common_hal_digitalio_digitalinout_deinit(&self->chip_select);
    }
    port_free(self->bufinfo.buf);
    memset(static_cast<void *>(self), 0, sizeof *self);
}

// Runs of consecutive rows lie back to back in the buffer, so each run is one transfer.
static bool send_rows(sharpdisplay_framebuffer_obj_t *self, const uint8_t *dirty, uint32_t stride) {
    const uint8_t *buf = static_cast<const uint8_t *>(self->bufinfo.buf);
    uint32_t y = 0;
    while (y < self->height) {
        bool all = self->full_refresh || dirty == nullptr;
        if (!all && (dirty[y / 8] & (1u << (y % 8))) == 0) {
            y++;
            continue;
        }
        uint32_t end = y + 1;
        while (end < self->height && (all || (dirty[end / 8] & (1u << (end % 8))) != 0)) {
            end++;
        }
        if (!common_hal_busio_spi_write(self->bus, buf + 1 + y * stride, (end - y) * stride)) {
            return false;
        }
        y = end;
    }
    return true;
}

void common_hal_sharpdisplay_framebuffer_swapbuffers(sharpdisplay_framebuffer_obj_t *self,
                                                     const uint8_t *dirty_row_bitmask) {
    if (self->bus == nullptr || self->bufinfo.buf == nullptr) {
        return;
    }
    // The bus may be the program's at this moment: never wait for it. The rows changed now would
    // be lost if the next swap sent only its own, so it sends them all.
    if (!common_hal_busio_spi_try_lock(self->bus)) {
        self->full_refresh = true;
        return;
    }
    common_hal_busio_spi_configure(self->bus, self->baudrate, 0, 0, 8);
    common_hal_digitalio_digitalinout_set_value(&self->chip_select, true);
    uint8_t *buf = static_cast<uint8_t *>(self->bufinfo.buf);
    buf[0] ^= MODE_VCOM;
    uint32_t stride = common_hal_sharpdisplay_framebuffer_stride(self->width, self->jdi_display);
    static const uint8_t closing[2] = {0, 0};
    bool sent = common_hal_busio_spi_write(self->bus, buf, 1) &&
                send_rows(self, dirty_row_bitmask, stride) &&
                common_hal_busio_spi_write(self->bus, closing, self->jdi_display ? 2 : 1);
    common_hal_digitalio_digitalinout_set_value(&self->chip_select, false);
    common_hal_busio_spi_unlock(self->bus);
    // A frame cut short (an interrupt during a transfer) is sent whole next time.
    self->full_refresh = !sent;
}
