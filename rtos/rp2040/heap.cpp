// The platform-library heap: one TLSF pool over the RAM from the end of the image's static data
// to the end of the chip's SRAM. Its operations hold interrupts off for their few steps, so any
// thread may use it (interrupt handlers never allocate).

#include "lib/tlsf/tlsf.h"
#include "rtos/rp2040/kernel_internal.h"

extern "C" uint8_t _end[], __kernel_ram_end[];

static tlsf_t heap;

void rp_heap_init(void) {
    uintptr_t start = (uintptr_t(_end) + 7) & ~uintptr_t(7);
    size_t size = uintptr_t(__kernel_ram_end) - start;
    heap = tlsf_create_with_pool(reinterpret_cast<void *>(start), size, size);
}

void rtos_ram_bounds(uintptr_t *start, uintptr_t *end) {
    *start = uintptr_t(_end);
    *end = uintptr_t(__kernel_ram_end);
}

void *rtos_malloc(size_t size) {
    uint32_t key = rtos_irq_lock();
    void *p = heap != nullptr ? tlsf_malloc(heap, size) : nullptr;
    rtos_irq_unlock(key);
    return p;
}

void *rtos_realloc(void *pointer, size_t size) {
    uint32_t key = rtos_irq_lock();
    void *p = heap != nullptr ? tlsf_realloc(heap, pointer, size) : nullptr;
    rtos_irq_unlock(key);
    return p;
}

void rtos_free(void *pointer) {
    if (pointer == nullptr) {
        return;
    }
    uint32_t key = rtos_irq_lock();
    tlsf_free(heap, pointer);
    rtos_irq_unlock(key);
}
