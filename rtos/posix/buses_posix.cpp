// The host board's I2C controller "i2c1" and SPI controller "spi0" over the simulated parts
// attached to them. I2C runs each message byte by byte against the addressed target, as the
// wire does; SPI transfers run on the controller's own thread, take as long as the clock rate
// says, and raise the caller's poll signal at the end.

#include "rtos/posix/host_devices.h"
#include "rtos/posix/host_devices_internal.h"

#include <cerrno>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sys/prctl.h>
#include <thread>
#include <vector>

// ---- I2C --------------------------------------------------------------------------------------

namespace {
struct i2c_slot {
    uint16_t address;
    host_i2c_target target;
};
} // namespace

// Never destroyed: the parts stay reachable until the process ends (leak checkers agree).
static std::vector<i2c_slot> &i2c_targets = *new std::vector<i2c_slot>;
static std::mutex i2c_mutex;

bool host_i2c_attach(uint16_t address, const host_i2c_target &target) {
    for (const i2c_slot &slot : i2c_targets) {
        if (slot.address == address) {
            return false;
        }
    }
    i2c_targets.push_back(i2c_slot{address, target});
    return true;
}

int rtos_i2c_transfer(rtos_device_t bus, rtos_i2c_msg *msgs, uint8_t count, uint16_t address) {
    if (bus != host_i2c_device() || (count > 0 && msgs == nullptr) || address > 0x7F) {
        return -RTOS_EINVAL;
    }
    std::lock_guard<std::mutex> hold(i2c_mutex);
    const host_i2c_target *target = nullptr;
    for (const i2c_slot &slot : i2c_targets) {
        if (slot.address == address) {
            target = &slot.target;
        }
    }
    bool started = false; // a start condition is on the bus, no stop yet
    int result = 0;
    for (uint8_t i = 0; i < count && result == 0; i++) {
        rtos_i2c_msg &msg = msgs[i];
        bool read = (msg.flags & RTOS_I2C_MSG_READ) != 0;
        if (!started || (msg.flags & RTOS_I2C_MSG_RESTART) != 0) {
            // Address byte: nobody there leaves it unacknowledged.
            if (target == nullptr || !target->start(target->self, read)) {
                result = -RTOS_EIO;
                break;
            }
            started = true;
        }
        for (uint32_t n = 0; n < msg.len; n++) {
            if (read) {
                msg.buf[n] = target->read(target->self);
            } else if (!target->write(target->self, msg.buf[n])) {
                result = -RTOS_EIO; // the target refused the byte
                break;
            }
        }
        if ((msg.flags & RTOS_I2C_MSG_STOP) != 0) {
            target->stop(target->self);
            started = false;
        }
    }
    if (started && target != nullptr) {
        target->stop(target->self); // a failed transfer still ends with a stop
    }
    return result;
}

// ---- SPI --------------------------------------------------------------------------------------

static std::vector<host_spi_device> &spi_devices = *new std::vector<host_spi_device>;

static void spi_chip_select_changed(void *context, int pin, int level) {
    (void)pin;
    const host_spi_device *dev = static_cast<const host_spi_device *>(context);
    dev->select(dev->self, level == 0);
}

void host_spi_attach(const host_spi_device &device) {
    spi_devices.push_back(device);
}

// Chip-select watchers refer to the records: they are made once the list is complete.
void host_spi_wire(void) {
    for (host_spi_device &dev : spi_devices) {
        if (dev.cs_pin >= 0 && dev.select != nullptr) {
            host_gpio_watch(dev.cs_pin, spi_chip_select_changed, &dev);
        }
    }
}

namespace {
struct spi_job {
    const uint8_t *tx;
    size_t tx_len;
    uint8_t *rx;
    size_t rx_len;
    uint32_t frequency;
    uint16_t bits;
    rtos_poll_signal_t signal;
};
} // namespace

static pthread_cond_t spi_cond = PTHREAD_COND_INITIALIZER;
static pthread_mutex_t spi_wait = PTHREAD_MUTEX_INITIALIZER;
static spi_job spi_pending;
static bool spi_busy, spi_thread_started;

static uint8_t spi_exchange(uint8_t mosi) {
    uint8_t miso = 0xFF; // MISO idles high with nothing driving it
    for (const host_spi_device &dev : spi_devices) {
        if (dev.cs_pin < 0 || host_gpio_level(dev.cs_pin) == 0) {
            miso &= dev.exchange(dev.self, mosi);
        }
    }
    return miso;
}

static void spi_run(const spi_job &job) {
    size_t len = job.tx_len > job.rx_len ? job.tx_len : job.rx_len;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (size_t i = 0; i < len; i++) {
        uint8_t mosi = job.tx != nullptr && i < job.tx_len ? job.tx[i] : 0;
        uint8_t miso = spi_exchange(mosi);
        if (job.rx != nullptr && i < job.rx_len) {
            job.rx[i] = miso;
        }
    }
    // The wire time: bits per byte at the clock rate.
    uint64_t ns = uint64_t(len) * job.bits * 1000000000ull / (job.frequency ? job.frequency : 1);
    timespec until = start;
    until.tv_sec += time_t(ns / 1000000000ull);
    until.tv_nsec += long(ns % 1000000000ull);
    if (until.tv_nsec >= 1000000000) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

static void *spi_thread(void *) {
    // The wire time of a short transfer is microseconds: the default 50 us timer slack would
    // stretch every one of them.
    prctl(PR_SET_TIMERSLACK, 1UL);
    pthread_mutex_lock(&spi_wait);
    for (;;) {
        while (!spi_busy) {
            pthread_cond_wait(&spi_cond, &spi_wait);
        }
        spi_job job = spi_pending;
        pthread_mutex_unlock(&spi_wait);
        spi_run(job);
        pthread_mutex_lock(&spi_wait);
        spi_busy = false;
        host_poll_signal_raise(job.signal, 0);
    }
    return nullptr;
}

int rtos_spi_transceive_async(rtos_device_t bus, const rtos_spi_config *config,
                              const rtos_spi_buf *tx, const rtos_spi_buf *rx,
                              rtos_poll_signal_t signal) {
    if (bus != host_spi_device_record() || config == nullptr || signal == nullptr) {
        return -RTOS_EINVAL;
    }
    uint16_t bits = uint16_t(config->operation >> 5) & 0x3F;
    if (bits != 8 && bits != 9) {
        return -RTOS_ENOTSUP;
    }
    pthread_mutex_lock(&spi_wait);
    if (spi_busy) {
        pthread_mutex_unlock(&spi_wait);
        return -RTOS_EBUSY;
    }
    if (!spi_thread_started) {
        pthread_t thread;
        pthread_create(&thread, nullptr, spi_thread, nullptr);
        pthread_detach(thread);
        spi_thread_started = true;
    }
    spi_pending = spi_job{tx != nullptr ? static_cast<const uint8_t *>(tx->buf) : nullptr,
                          tx != nullptr ? tx->len : 0,
                          rx != nullptr ? static_cast<uint8_t *>(rx->buf) : nullptr,
                          rx != nullptr ? rx->len : 0,
                          config->frequency,
                          bits,
                          signal};
    spi_busy = true;
    pthread_cond_signal(&spi_cond);
    pthread_mutex_unlock(&spi_wait);
    return 0;
}
