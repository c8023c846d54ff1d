#pragma once
// The error numbers the system raises as OSError arguments (the POSIX numbers; the Linux host
// uses the same values, so host results pass through unchanged).

enum : int {
    NB_EPERM = 1,   // operation not permitted
    NB_ENOENT = 2,  // no such file or directory
    NB_EIO = 5,     // input/output error
    NB_EBADF = 9,   // bad file handle
    NB_EAGAIN = 11, // no data now, try again
    NB_ENOMEM = 12,
    NB_EACCES = 13,
    NB_EBUSY = 16,
    NB_EEXIST = 17,
    NB_ENODEV = 19,
    NB_ENOTDIR = 20,
    NB_EISDIR = 21,
    NB_EINVAL = 22,
    NB_EMFILE = 24,
    NB_EFBIG = 27, // file too large
    NB_ENOSPC = 28,
    NB_EROFS = 30,
    NB_ENAMETOOLONG = 36,
    NB_ENOTEMPTY = 39,
    NB_ETIMEDOUT = 116, // the board C library's number (Linux uses 110)
};
static_assert(NB_EAGAIN == 11 && NB_EINVAL == 22 && NB_EFBIG == 27 && NB_EROFS == 30);
