// RTOS error numbers as Python errors.

#include "ports/rtos/common-hal/zephyr_error.h"

#include "py/objexcept.h"
#include "rtos/rtos.h"

// Looks the code up in a table of negative numbers, so only a negative code finds its name, while
// both signs raise the same errno: -22 prints EINVAL and raises 22, but 22 prints as a plain
// number and raises 22 too.
void raise_zephyr_error(int err) {
    if (err == 0) {
        return;
    }
    static const struct {
        int err;
        const char *name;
    } names[] = {
        {-134, "ENOTSUP"},    {-128, "ENOTCONN"},      {-127, "EISCONN"},
        {-126, "ENETRESET"},  {-125, "EADDRNOTAVAIL"}, {-123, "EPROTONOSUPPORT"},
        {-122, "EMSGSIZE"},   {-121, "EDESTADDRREQ"},  {-120, "EALREADY"},
        {-112, "EADDRINUSE"}, {-88, "ENOSYS"},         {-22, "EINVAL"},
        {-5, "EIO"},
    };
    const char *name = nullptr;
    for (const auto &n : names) {
        if (n.err == err) {
            name = n.name;
        }
    }
    if (name != nullptr) {
        printk("%s\n", name);
    } else {
        printk("Zephyr error %d\n", err);
    }
    nb_raise_OSError(err < 0 ? -err : err);
}
