// Disk interface below the FAT module. The user of the library implements these functions;
// the module passes back the `drv` handle of the volume record unchanged.
#pragma once

#include <cstdint>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef unsigned int UINT;
typedef DWORD LBA_t;

// Drive status bits (IOCTL_INIT and IOCTL_STATUS store one BYTE of these).
typedef BYTE DSTATUS;
enum : BYTE {
    STA_NOINIT = 0x01,  // the drive is not ready for use
    STA_NODISK = 0x02,  // no medium
    STA_PROTECT = 0x04, // medium is write protected: the module refuses every write
};

// Result of a disk function.
typedef enum : BYTE {
    RES_OK = 0,
    RES_ERROR = 1,
    RES_WRPRT = 2,
    RES_NOTRDY = 3,
    RES_PARERR = 4,
} DRESULT;

// disk_ioctl commands and the object `buf` points to.
enum : BYTE {
    CTRL_SYNC = 0,        // finish pending writes; buf unused
    GET_SECTOR_COUNT = 1, // LBA_t: number of sectors of the drive
    GET_SECTOR_SIZE = 2,  // WORD: bytes per sector (only 512 is accepted)
    GET_BLOCK_SIZE = 3,   // DWORD: erase block size in sectors (1 when unknown)
    IOCTL_INIT = 5,       // BYTE (DSTATUS): initialise the drive, store its status
    IOCTL_STATUS = 6,     // BYTE (DSTATUS): store the drive's current status
};

// Reads `count` 512-byte sectors starting at `sector` into `buf`.
DRESULT disk_read(void *drv, BYTE *buf, LBA_t sector, UINT count);

// Writes `count` 512-byte sectors starting at `sector` from `buf`.
DRESULT disk_write(void *drv, const BYTE *buf, LBA_t sector, UINT count);

// Control command `cmd` (list above); `buf` points to the command's in/out value.
DRESULT disk_ioctl(void *drv, BYTE cmd, void *buf);

// Current local time packed as FAT stamps: bits 31-25 year-1980, 24-21 month, 20-16 day,
// 15-11 hour, 10-5 minute, 4-0 seconds/2. Used for every time stamp the module writes.
DWORD get_fattime(void);

// Serial number for a volume being formatted (random or device-unique).
DWORD make_volid(void);
