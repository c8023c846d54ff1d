#pragma once
// The mass-storage function ("msc_0"): bulk-only transport with one logical unit on a disk of
// the disk-access registry, answering the SCSI commands that desktop hosts send.

#include <cstdint>

// Names the disk and the identity the unit reports (INQUIRY: vendor up to 8 characters,
// product up to 16, revision up to 4). Before usbd_init; the texts must outlive the stack.
void usbd_msc_configure(const char *disk_name, const char *vendor, const char *product,
                        const char *revision);

// The unit's current sense (key, additional code, qualifier), for tests and diagnostics.
void usbd_msc_sense(uint8_t *key, uint8_t *asc, uint8_t *ascq);
