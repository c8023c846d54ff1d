// The file objects of FAT volumes: FileIO (binary) and TextIOWrapper (text) over FAT module files.

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_file.h"
#include "extmod/vfs_fat.h"
#include "py/errno_values.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/stream_deps.h"

struct nb_obj_vfs_fat_file_t {
    nb_obj_base_t base;
    fs_user_mount_t *vfs;
    bool open; // f_close is called once
    FIL fp;
};

static nb_obj_vfs_fat_file_t *file_self(nb_obj_t o) {
    return nb_obj_to_ptr<nb_obj_vfs_fat_file_t>(o);
}

static nb_uint_t file_read(nb_obj_t o, void *buf, nb_uint_t size, int *errcode) {
    nb_obj_vfs_fat_file_t *f = file_self(o);
    if (!f->open) {
        *errcode = NB_EINVAL;
        return NB_STREAM_ERROR;
    }
    UINT got = 0;
    FRESULT res = f_read(&f->fp, buf, UINT(size), &got);
    if (res != FR_OK) {
        *errcode = nb_vfs_fat_errno(res);
        return NB_STREAM_ERROR;
    }
    return got;
}

static nb_uint_t file_write(nb_obj_t o, const void *buf, nb_uint_t size, int *errcode) {
    nb_obj_vfs_fat_file_t *f = file_self(o);
    if (!f->open) {
        *errcode = NB_EINVAL;
        return NB_STREAM_ERROR;
    }
    UINT put = 0;
    FRESULT res = f_write(&f->fp, buf, UINT(size), &put);
    if (res != FR_OK) {
        *errcode = nb_vfs_fat_errno(res);
        return NB_STREAM_ERROR;
    }
    if (put != size) {
        *errcode = NB_ENOSPC; // the volume is full
        return NB_STREAM_ERROR;
    }
    return put;
}

static nb_uint_t file_ioctl(nb_obj_t o, nb_uint_t request, uintptr_t arg, int *errcode) {
    nb_obj_vfs_fat_file_t *f = file_self(o);
    if (request == NB_STREAM_CLOSE) {
        if (f->open) {
            f->open = false;
            FRESULT res = f_close(&f->fp);
            if (res != FR_OK) {
                *errcode = nb_vfs_fat_errno(res);
                return NB_STREAM_ERROR;
            }
        }
        return 0;
    }
    if (!f->open) {
        *errcode = NB_EINVAL;
        return NB_STREAM_ERROR;
    }
    FRESULT res;
    switch (request) {
    case NB_STREAM_SEEK: {
        nb_stream_seek_t *s = reinterpret_cast<nb_stream_seek_t *>(arg);
        int64_t base = s->whence == NB_SEEK_CUR   ? int64_t(f_tell(&f->fp))
                       : s->whence == NB_SEEK_END ? int64_t(f_size(&f->fp))
                                                  : 0;
        int64_t to = base + s->offset;
        if (to < 0) {
            to = 0;
        }
        res = f_lseek(&f->fp, FSIZE_t(to));
        if (res != FR_OK) {
            break;
        }
        s->offset = int32_t(f_tell(&f->fp));
        return 0;
    }
    case NB_STREAM_FLUSH:
        res = f_sync(&f->fp);
        break;
    default:
        *errcode = NB_EINVAL;
        return NB_STREAM_ERROR;
    }
    if (res != FR_OK) {
        *errcode = nb_vfs_fat_errno(res);
        return NB_STREAM_ERROR;
    }
    return 0;
}

static const nb_stream_p_t fileio_stream_p = {
    NB_STREAM_PROTOCOL, file_read, file_write, file_ioctl, 0, 0, 0, 0,
};
static const nb_stream_p_t textio_stream_p = {
    NB_STREAM_PROTOCOL, file_read, file_write, file_ioctl, 1, 0, 0, 0,
};

NB_DEFINE_TYPE(nb_type_vfs_fat_fileio, 5, NB_QSTR_FileIO, NB_TYPE_FLAG_ITER_IS_STREAM,
               nb_slot_make_new(nb_vfs_file_no_make_new), nb_slot_print(nb_vfs_file_print),
               nb_stream_slot_iter(), nb_slot_protocol(&fileio_stream_p),
               nb_slot_locals_dict(&nb_vfs_file_locals_dict));
NB_DEFINE_TYPE(nb_type_vfs_fat_textio, 5, NB_QSTR_TextIOWrapper, NB_TYPE_FLAG_ITER_IS_STREAM,
               nb_slot_make_new(nb_vfs_file_no_make_new), nb_slot_print(nb_vfs_file_print),
               nb_stream_slot_iter(), nb_slot_protocol(&textio_stream_p),
               nb_slot_locals_dict(&nb_vfs_file_locals_dict));

// The FAT module's open flags for a mode.
static BYTE parse_mode(const char *mode, bool *binary) {
    bool plus;
    char kind = nb_vfs_file_parse_mode(mode, &plus, binary);
    BYTE flags = kind == 'r'   ? BYTE(FA_READ)
                 : kind == 'w' ? BYTE(FA_WRITE | FA_CREATE_ALWAYS)
                 : kind == 'x' ? BYTE(FA_WRITE | FA_CREATE_NEW)
                               : BYTE(FA_WRITE | FA_OPEN_APPEND);
    if (plus) {
        flags |= FA_READ | FA_WRITE;
    }
    return flags;
}

// A file opened only for reading gets the cluster map for fast seeks when memory allows.
static void add_fast_seek(nb_obj_vfs_fat_file_t *f) {
    DWORD probe[2] = {2, 0};
    f->fp.cltbl = probe;
    FRESULT res = f_lseek(&f->fp, CREATE_LINKMAP);
    f->fp.cltbl = nullptr;
    if (res != FR_OK && res != FR_NOT_ENOUGH_CORE) {
        return;
    }
    DWORD size = probe[0];
    if (res == FR_OK) {
        return; // one fragment: plain seeks are as fast
    }
    DWORD *map = static_cast<DWORD *>(m_malloc_maybe_without_collect((size + 1) * 8));
    if (map == nullptr) {
        return;
    }
    map[0] = size;
    f->fp.cltbl = map;
    if (f_lseek(&f->fp, CREATE_LINKMAP) != FR_OK) {
        f->fp.cltbl = nullptr;
    }
}

nb_obj_t nb_vfs_fat_file_open(nb_obj_t vfs_in, nb_obj_t path, nb_obj_t mode) {
    fs_user_mount_t *vfs = nb_obj_to_ptr<fs_user_mount_t>(vfs_in);
    bool binary;
    BYTE flags = parse_mode(nb_obj_str_get_str(mode), &binary);
    if ((flags & FA_WRITE) && !nb_vfs_fat_writable_by_python(vfs)) {
        nb_raise_OSError(NB_EROFS);
    }
    const nb_obj_type_t *type = binary ? static_cast<const nb_obj_type_t *>(&nb_type_vfs_fat_fileio)
                                       : &nb_type_vfs_fat_textio;
    nb_obj_vfs_fat_file_t *f = static_cast<nb_obj_vfs_fat_file_t *>(
        nb_obj_malloc_with_finaliser_helper(sizeof(nb_obj_vfs_fat_file_t), type));
    f->vfs = vfs;
    f->open = false;
    FRESULT res = f_open(&vfs->fatfs, &f->fp, nb_vfs_path_str(path), flags);
    if (res != FR_OK) {
        nb_raise_OSError_errno_str(nb_vfs_fat_errno(res), path);
    }
    f->open = true;
    if (flags == FA_READ) {
        add_fast_seek(f);
    }
    return NB_OBJ_FROM_PTR(f);
}

bool nb_vfs_fat_is_file(const void *obj) {
    const nb_obj_base_t *base = static_cast<const nb_obj_base_t *>(obj);
    return base->type == &nb_type_vfs_fat_fileio || base->type == &nb_type_vfs_fat_textio;
}
