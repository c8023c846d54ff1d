// The port heap: TLSF pools over the RAM regions the platform-library heap does not already own,
// with the platform-library heap as the fallback. On this board that heap spans the one region,
// so no pool is made and every request goes to it.

#include "lib/tlsf/tlsf.h"
#include "rtos/rtos.h"
#include "supervisor/port.h"

// The largest heap the TLSF instance is set up for: the chip's RAM.
static constexpr size_t selkie_max_ram_size = 0x42000;
// This board's answer when the platform-library heap serves everything.
static constexpr size_t PORT_HEAP_LARGEST_FREE_DEFAULT = 65536;

static tlsf_t heap;
static pool_t pools;
static uint8_t valid_pool_count;
static size_t tlsf_heap_used;
static uintptr_t zephyr_malloc_bottom, zephyr_malloc_top;

void port_heap_init(void) {
    heap = nullptr;
    pools = nullptr;
    valid_pool_count = 0;
    tlsf_heap_used = 0;
    // Where does the platform-library heap live? Its first allocation tells.
    void *probe = rtos_malloc(32);
    rtos_free(probe);
    uintptr_t start, end;
    rtos_ram_bounds(&start, &end);
    const uintptr_t ram_bounds[][2] = {{start, end}};
    for (const auto &region : ram_bounds) {
        size_t size = region[1] - region[0];
        if (size < 1024) {
            printk("Skipping region because the linker filled it up.\n");
            continue;
        }
        if (uintptr_t(probe) >= region[0] && uintptr_t(probe) < region[1]) {
            zephyr_malloc_bottom = region[0];
            zephyr_malloc_top = region[1];
            printk("Skipping region because Zephyr malloc is within bounds\n");
            pools = nullptr;
            continue;
        }
        printk("Init heap at %p - %p with size %d\n", reinterpret_cast<void *>(region[0]),
               reinterpret_cast<void *>(region[1]), int(size));
        if (heap == nullptr) {
            heap = tlsf_create_with_pool(reinterpret_cast<void *>(region[0]), size,
                                         selkie_max_ram_size);
            pools = heap != nullptr ? tlsf_get_pool(heap) : nullptr;
        } else {
            tlsf_add_pool(heap, reinterpret_cast<void *>(region[0] + 4), size - 4);
        }
        valid_pool_count++;
    }
}

static bool in_platform_heap(void *pointer) {
    uintptr_t p = uintptr_t(pointer);
    return p >= zephyr_malloc_bottom && p < zephyr_malloc_top;
}

// The TLSF pools are shared by every thread: their operations run with interrupts held off
// (the platform heap has its own lock).
void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable; // all RAM is DMA-capable on this chip
    if (pools != nullptr) {
        uint32_t key = rtos_irq_lock();
        void *block = tlsf_malloc(heap, size);
        if (block != nullptr) {
            tlsf_heap_used += tlsf_block_size(block);
        }
        rtos_irq_unlock(key);
        if (block != nullptr) {
            return block;
        }
    }
    return rtos_malloc(size);
}

void port_free(void *pointer) {
    if (pointer == nullptr) {
        return;
    }
    if (pools == nullptr || in_platform_heap(pointer)) {
        rtos_free(pointer);
        return;
    }
    uint32_t key = rtos_irq_lock();
    tlsf_heap_used -= tlsf_block_size(pointer);
    tlsf_free(heap, pointer);
    rtos_irq_unlock(key);
}

void *port_realloc(void *pointer, size_t size, bool dma_capable) {
    if (pointer == nullptr) {
        return port_malloc(size, dma_capable);
    }
    if (pools == nullptr || in_platform_heap(pointer)) {
        return rtos_realloc(pointer, size);
    }
    uint32_t key = rtos_irq_lock();
    size_t old_size = tlsf_block_size(pointer);
    void *block = tlsf_realloc(heap, pointer, size);
    if (block != nullptr) {
        tlsf_heap_used = tlsf_heap_used - old_size + tlsf_block_size(block);
    }
    rtos_irq_unlock(key);
    return block;
}

static void largest_free_walker(void *pointer, size_t size, bool used, void *user) {
    (void)pointer;
    size_t *largest = static_cast<size_t *>(user);
    if (!used && size > *largest) {
        *largest = size;
    }
}

size_t port_heap_get_largest_free_size(void) {
    if (pools == nullptr) {
        return PORT_HEAP_LARGEST_FREE_DEFAULT;
    }
    size_t largest = 0;
    uint32_t key = rtos_irq_lock();
    tlsf_walk_pool(pools, largest_free_walker, &largest);
    rtos_irq_unlock(key);
    return tlsf_largest_request(heap, largest);
}
