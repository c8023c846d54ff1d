// Names: UTF-8 path components, long-name entries, 8.3 names and their numbered tails.
#include <cstring>

#include "lib/fatfs/ff_impl.h"

// Byte offsets of the 13 UTF-16 units in a long-name entry.
static constexpr BYTE ff_lfn_ofs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Code page 437 bytes 0x80-0xFF, the code page of 8.3 names written without a long name.
static constexpr WORD ff_cp437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Folds a single unit without any context or locale, so the result is one unit and name length
// does not change. The tests run in ascending order and each relies on the ones before it. A unit
// that no range claims comes back unchanged, 0xDF (sharp s) among them, so it equals only itself.
WORD ff_wtoupper(WORD c) {
    if (c < 0x61) {
        return c;
    }
    if (c <= 0x7A) {
        return (WORD)(c - 0x20);
    }
    if (c < 0xE0) {
        return c;
    }
    // 0xF7 is the division sign, which sits in the middle of the lower-case letters and has no
    // upper-case partner.
    if (c <= 0xFE) {
        return c == 0xF7 ? c : (WORD)(c - 0x20);
    }
    if (c == 0xFF) {
        return 0x178;
    }
    // Latin Extended-A: case pairs, upper case on the even or (in two runs) the odd code.
    if (c < 0x138) {
        // Clearing bit 0 maps 0x101 to 0x100. Dotless i (0x131) is kept apart, or it would fold to
        // 0x130, the dotted capital I.
        return c == 0x131 ? c : (WORD)(c & ~1u);
    }
    // In these two runs the upper-case letter has the odd code, so 0x13A folds to 0x139.
    if ((c >= 0x139 && c < 0x149) || (c >= 0x179 && c < 0x17F)) {
        return (c & 1) ? c : (WORD)(c - 1);
    }
    if (c >= 0x14A && c < 0x178) {
        return (WORD)(c & ~1u);
    }
    // Final sigma (0x3C2) folds to 0x3A3 like the ordinary sigma 0x3C3. Subtracting 0x20 would
    // give 0x3A2, which is not a letter.
    if (c >= 0x3B1 && c <= 0x3CB) {
        return c == 0x3C2 ? 0x3A3 : (WORD)(c - 0x20);
    }
    if (c >= 0x430 && c <= 0x44F) {
        return (WORD)(c - 0x20);
    }
    if (c >= 0x450 && c <= 0x45F) {
        return (WORD)(c - 0x50);
    }
    if (c >= 0xFF41 && c <= 0xFF5A) {
        return (WORD)(c - 0x20);
    }
    return c;
}

// Decodes one UTF-8 character at *p (advancing it); 0xFFFFFFFF when malformed.
static DWORD ff_utf8_next(const BYTE **p) {
    // Works on a copy of the pointer, so *p moves only when a whole character has been accepted.
    const BYTE *s = *p;
    DWORD c = *s++;
    UINT extra;
    DWORD min;
    if (c < 0x80) {
        *p = s;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        c &= 0x1F, extra = 1, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        c &= 0x0F, extra = 2, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        c &= 0x07, extra = 3, min = 0x10000;
    } else {
        return 0xFFFFFFFF;
    }
    while (extra--) {
        // A NUL is not a continuation byte, so a sequence cut short by the end of the string fails
        // here and the loop does not read past the terminator.
        if ((*s & 0xC0) != 0x80) {
            return 0xFFFFFFFF;
        }
        c = (c << 6) | (*s++ & 0x3F);
    }
    // Rejects overlong forms, values past the Unicode range and encoded surrogates. For example
    // 0xC0 0xAF decodes to 0x2F, a slash, but lies below the two-byte minimum of 0x80, so it
    // cannot slip a separator into a name.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
        return 0xFFFFFFFF;
    }
    *p = s;
    return c;
}

// Stores one 8.3 character, tracking case (bit 0 lower, bit 1 upper) and lossy conversion.
static void ff_put_sfn_char(BYTE *d, WORD w, BYTE *cs, BYTE *cf) {
    // Characters that are legal in a long name but not in an 8.3 name become '_'. Spaces and dots
    // do not get this far, because ff_create_name drops them first.
    if (w >= 0x80 || std::strchr("+,;=[]", (int)w)) {
        *d = '_';
        *cf |= NS_LOSS | NS_LFN;
        return;
    }
    if (w >= 'a' && w <= 'z') {
        w = (WORD)(w - 0x20);
        *cs |= 1;
    } else if (w >= 'A' && w <= 'Z') {
        *cs |= 2;
    }
    *d = (BYTE)w;
}

// Works in two passes: it decodes the component into lfnbuf as UTF-16, then derives the 8.3 form
// and its flags from that. *path is advanced only once the characters have passed, but a name that
// trims to nothing fails after the advance. An empty component, as when *path starts at a slash,
// is FR_INVALID_NAME.
FRESULT ff_create_name(DIR *dp, const TCHAR **path) {
    FATFS *fs = dp->fs;
    WORD *lfn = fs->lfnbuf;
    const BYTE *p = (const BYTE *)*path;
    UINT di = 0;
    for (;;) {
        if (*p == 0 || *p == '/') {
            break;
        }
        DWORD uc = ff_utf8_next(&p);
        // The control-character test must come before strchr, which would match its own terminator
        // for 0. The 0x80 test keeps larger code points away from it.
        if (uc < 0x20 || uc == 0x7F || uc == 0xFFFFFFFF ||
            (uc < 0x80 && std::strchr("\"*:<>?\\|", (int)uc))) {
            return FR_INVALID_NAME;
        }
        if (uc >= 0x10000) {
            if (di + 2 > 255) {
                return FR_INVALID_NAME;
            }
            // Splits a code point above 0xFFFF into a surrogate pair: 0x1F600 becomes 0xF600, then
            // 0xD83D and 0xDE00. The pair counts as two of the 255 units.
            uc -= 0x10000;
            lfn[di++] = (WORD)(0xD800 | (uc >> 10));
            lfn[di++] = (WORD)(0xDC00 | (uc & 0x3FF));
        } else {
            if (di >= 255) {
                return FR_INVALID_NAME;
            }
            lfn[di++] = (WORD)uc;
        }
    }
    // Skipping the whole run of slashes makes "a//b" equal to "a/b", and lets "a/" still mark "a"
    // as the last component.
    while (*p == '/') {
        p++;
    }
    *path = (const TCHAR *)p;
    BYTE cf = *p == 0 ? NS_LAST : 0;
    BYTE *sfn = dp->fn;
    std::memset(sfn, ' ', 11);

    // Must come before the trimming below, which would reduce both dot names to nothing and reject
    // them.
    if ((di == 1 && lfn[0] == '.') || (di == 2 && lfn[0] == '.' && lfn[1] == '.')) {
        sfn[0] = '.';
        if (di == 2) {
            sfn[1] = '.';
        }
        lfn[di] = 0;
        fs->lfn_len = (WORD)di;
        sfn[NSFLAG] = cf | NS_DOT;
        return FR_OK;
    }
    // Trailing dots and spaces are not part of a name.
    while (di > 0 && (lfn[di - 1] == ' ' || lfn[di - 1] == '.')) {
        di--;
    }
    if (di == 0) {
        return FR_INVALID_NAME;
    }
    lfn[di] = 0;
    fs->lfn_len = (WORD)di;

    UINT si = 0;
    while (lfn[si] == ' ' || lfn[si] == '.') {
        si++;
    }
    if (si > 0) {
        cf |= NS_LOSS | NS_LFN;
    }
    // The last dot starts the extension. With none, dot stays at di and the extension loop does
    // not run. Leading dots are already skipped, so ".profile" is all body: PROFILE, marked lossy.
    UINT dot = di;
    for (UINT k = di; k-- > si;) {
        if (lfn[k] == '.') {
            dot = k;
            break;
        }
    }
    BYTE cb = 0, ce = 0;
    UINT i = 0;
    // Earlier dots and spaces are dropped, so "a.b.txt" gives body AB and extension TXT. Any
    // character dropped or cut off sets NS_LOSS, since different long names could then share this
    // 8.3 form.
    for (UINT k = si; k < dot; k++) {
        if (lfn[k] == ' ' || lfn[k] == '.') {
            cf |= NS_LOSS | NS_LFN;
            continue;
        }
        if (i >= 8) {
            cf |= NS_LOSS | NS_LFN;
            break;
        }
        ff_put_sfn_char(&sfn[i++], lfn[k], &cb, &cf);
    }
    i = 8;
    for (UINT k = dot + 1; k < di; k++) {
        if (lfn[k] == ' ') {
            cf |= NS_LOSS | NS_LFN;
            continue;
        }
        if (i >= 11) {
            cf |= NS_LOSS | NS_LFN;
            break;
        }
        ff_put_sfn_char(&sfn[i++], lfn[k], &ce, &cf);
    }
    if (sfn[0] == ' ') {
        sfn[0] = '_';
        cf |= NS_LOSS | NS_LFN;
    }
    // A value of 3 means both cases occur in one part, which the two NT flags cannot express.
    // "ReadMe.txt" thus needs long-name entries, though no numbered tail.
    if (cb == 3 || ce == 3) {
        cf |= NS_LFN;
    }
    // "readme.txt" gets both case flags and does without long-name entries; "README.txt" gets
    // NS_EXT alone.
    if (!(cf & NS_LFN)) {
        cf |= (cb == 1 ? NS_BODY : 0) | (ce == 1 ? NS_EXT : 0);
    }
    sfn[NSFLAG] = cf;
    return FR_OK;
}

BYTE ff_sum_sfn(const BYTE *sfn) {
    BYTE sum = 0;
    for (UINT n = 0; n < 11; n++) {
        // Rotates the 8-bit sum right by one, then adds the next byte, with the carry discarded.
        // All 11 padded bytes count, so the checksum must be taken after any numbered tail is in
        // place.
        sum = (BYTE)(((sum & 1) << 7) + (sum >> 1) + sfn[n]);
    }
    return sum;
}

bool ff_cmp_lfn(const WORD *lfn, UINT len, const BYTE *dir) {
    UINT ord = dir[LDIR_Ord] & 0x3F;
    // Twenty entries of 13 units cover the 255-unit limit. The cluster field of a long-name entry
    // must be zero.
    if (ord == 0 || ord > 20 || ff_ld16(dir + LDIR_FstClusLO) != 0) {
        return false;
    }
    UINT i = (ord - 1) * 13;
    for (UINT k = 0; k < 13; k++, i++) {
        WORD uc = ff_ld16(dir + ff_lfn_ofs[k]);
        // The name ran out inside this entry, so it matches only if the terminator is here and the
        // entry carries the last flag. The padding after it is not compared.
        if (i >= len) {
            return uc == 0 && (dir[LDIR_Ord] & LLEF);
        }
        if (ff_wtoupper(uc) != ff_wtoupper(lfn[i])) {
            return false;
        }
    }
    // The entry is full: the name must end here exactly when this is the last entry.
    return (dir[LDIR_Ord] & LLEF) ? i == len : i < len;
}

bool ff_pick_lfn(WORD *lfn, const BYTE *dir) {
    UINT ord = dir[LDIR_Ord] & 0x3F;
    if (ord == 0 || ord > 20 || ff_ld16(dir + LDIR_FstClusLO) != 0) {
        return false;
    }
    // The position follows from the entry's own number, so entries may be picked in any order:
    // number 2 fills units 13 to 25.
    UINT i = (ord - 1) * 13;
    for (UINT k = 0; k < 13; k++) {
        WORD uc = ff_ld16(dir + ff_lfn_ofs[k]);
        if (uc == 0) {
            if (!(dir[LDIR_Ord] & LLEF)) {
                return false;
            }
            break;
        }
        // Entry 20 starts at unit 247, so only 8 of its 13 units fit. The limit leaves index 255
        // for the terminator.
        if (i >= 255) {
            return false;
        }
        lfn[i++] = uc;
    }
    // A last entry with all 13 units used has no terminator on disk, so it is added here.
    // fs->lfn_len is left to the caller.
    if (dir[LDIR_Ord] & LLEF) {
        lfn[i] = 0;
    }
    return true;
}

void ff_put_lfn(const WORD *lfn, UINT len, BYTE *dir, BYTE ord, BYTE sum) {
    UINT i = (UINT)(ord - 1) * 13;
    std::memset(dir, 0, SZDIRE);
    // With len 20, entry 1 covers units 0 to 12 and entry 2 gets the last flag. With len 13, entry
    // 1 is both full and last.
    dir[LDIR_Ord] = (BYTE)(i + 13 >= len ? ord | LLEF : ord);
    dir[LDIR_Attr] = AM_LFN;
    dir[LDIR_Chksum] = sum;
    for (UINT k = 0; k < 13; k++, i++) {
        // One NUL follows the name if there is room, then 0xFFFF fills the rest. For len 20, entry
        // 2 holds units 13 to 19, a NUL and five fillers.
        WORD uc = i < len ? lfn[i] : i == len ? 0 : 0xFFFF;
        ff_st16(dir + ff_lfn_ofs[k], uc);
    }
}

void ff_gen_numname(BYTE *dst, const BYTE *src, const WORD *lfn, UINT len, UINT seq) {
    std::memcpy(dst, src, 11);
    BYTE tail[12];
    UINT t = sizeof tail;
    UINT n = seq;
    if (seq > 4) {
        // Past a few tries, mix a hash of the long name in so that a crowded directory does
        // not need one scan per used number.
        n = seq - 4;
    }
    // The tail is built backwards from the end of the array, so the digits come out in reading
    // order.
    do {
        tail[--t] = (BYTE)('0' + n % 10);
        n /= 10;
    } while (n && t > 1);
    tail[--t] = '~';
    if (seq > 4) {
        WORD h = 0;
        for (UINT i = 0; i < len; i++) {
            // Rotates left by 5 and mixes in each unit. The units 0x61, 0x62 give 0x0C42, so seq 5
            // makes the tail "0C42~1".
            h = (WORD)((h << 5 | h >> 11) ^ lfn[i]);
        }
        for (UINT k = 0; k < 4; k++, h >>= 4) {
            UINT d = h & 15;
            tail[--t] = (BYTE)(d < 10 ? '0' + d : 'A' + d - 10);
        }
    }
    UINT tl = sizeof tail - t;
    UINT j = 0;
    // Shortens the body just enough for the tail: "~1" leaves up to six characters, "0C42~1" up to
    // two. A shorter body gets the tail right after it, and the extension bytes are untouched.
    while (j < 8 - tl && dst[j] != ' ') {
        j++;
    }
    std::memcpy(dst + j, tail + t, tl);
    for (j += tl; j < 8; j++) {
        dst[j] = ' ';
    }
}

// Appends code unit/point c as UTF-8; false when it does not fit in size bytes (with NUL).
static bool ff_put_utf8(TCHAR *buf, UINT *pos, UINT size, DWORD c) {
    BYTE tmp[4];
    UINT n;
    if (c < 0x80) {
        tmp[0] = (BYTE)c, n = 1;
    } else if (c < 0x800) {
        tmp[0] = (BYTE)(0xC0 | c >> 6), tmp[1] = (BYTE)(0x80 | (c & 0x3F)), n = 2;
    } else if (c < 0x10000) {
        tmp[0] = (BYTE)(0xE0 | c >> 12), tmp[1] = (BYTE)(0x80 | ((c >> 6) & 0x3F));
        tmp[2] = (BYTE)(0x80 | (c & 0x3F)), n = 3;
    } else {
        tmp[0] = (BYTE)(0xF0 | c >> 18), tmp[1] = (BYTE)(0x80 | ((c >> 12) & 0x3F));
        tmp[2] = (BYTE)(0x80 | ((c >> 6) & 0x3F)), tmp[3] = (BYTE)(0x80 | (c & 0x3F)), n = 4;
    }
    // Using >= keeps one byte free for the NUL. On failure neither buf nor pos changes, so a
    // character is never stored in part.
    if (*pos + n >= size) {
        return false;
    }
    std::memcpy(buf + *pos, tmp, n);
    *pos += n;
    return true;
}

// Writes the 8.3 name as UTF-8 text (code page 437 above 0x7F); `display` applies the
// lower-case flags. Returns false when it does not fit.
static bool ff_sfn_text(const BYTE *dir, TCHAR *buf, UINT size, bool display) {
    UINT pos = 0;
    bool dotted = false;
    for (UINT i = 0; i < 11; i++) {
        DWORD c = dir[i];
        if (c == ' ') {
            continue;
        }
        if (i >= 8 && !dotted) {
            if (!ff_put_utf8(buf, &pos, size, '.')) {
                return false;
            }
            dotted = true;
        }
        // A first byte of 0xE5 would read as a deleted entry, so such a name is stored with 0x05.
        // It must be restored before the code page lookup, which turns it into 0x3C3.
        if (i == 0 && c == 0x05) {
            c = DDEM;
        }
        if (c >= 'A' && c <= 'Z' && display &&
            (dir[DIR_NTres] & (i < 8 ? NTRES_BODY : NTRES_EXT))) {
            c += 0x20;
        }
        if (c >= 0x80) {
            c = ff_cp437[c - 0x80];
        }
        if (!ff_put_utf8(buf, &pos, size, c)) {
            return false;
        }
    }
    buf[pos] = 0;
    return true;
}

void ff_get_fileinfo(DIR *dp, const BYTE *dir, FILINFO *fno) {
    FATFS *fs = dp->fs;
    fno->fattrib = dir[DIR_Attr] & AM_MASK;
    fno->fsize = (fno->fattrib & AM_DIR) ? 0 : ff_ld32(dir + DIR_FileSize);
    fno->ftime = ff_ld16(dir + DIR_WrtTime);
    fno->fdate = ff_ld16(dir + DIR_WrtDate);
    // ff_sfn_text leaves the buffer without a terminator when it fails, so the text is emptied
    // here.
    if (!ff_sfn_text(dir, fno->altname, sizeof fno->altname, false)) {
        fno->altname[0] = 0;
    }
    bool ok = false;
    if (fs->lfn_len > 0) {
        UINT pos = 0;
        ok = true;
        for (UINT i = 0; i < fs->lfn_len && ok; i++) {
            DWORD c = fs->lfnbuf[i];
            // Joins a valid surrogate pair and skips its second half; 0xD83D and 0xDE00 give
            // 0x1F600. A surrogate without its partner has no UTF-8 form and is shown as '?'.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < fs->lfn_len && fs->lfnbuf[i + 1] >= 0xDC00 &&
                fs->lfnbuf[i + 1] < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (fs->lfnbuf[++i] - 0xDC00);
            } else if (c >= 0xD800 && c < 0xE000) {
                c = '?';
            }
            ok = ff_put_utf8(fno->fname, &pos, sizeof fno->fname, c);
        }
        fno->fname[pos] = 0;
    }
    // Falls back to the 8.3 name, with its case flags applied, when there is no long name or it
    // does not fit. This overwrites the partial text from the loop.
    if (!ok && !ff_sfn_text(dir, fno->fname, sizeof fno->fname, true)) {
        fno->fname[0] = 0;
    }
}

// Compares the 8.3 name of `dir`, read as a long name, with lfn[len] (case-insensitive).
bool ff_cmp_sfn_text(const BYTE *dir, const WORD *lfn, UINT len) {
    // Twelve units hold the longest case: 8 body characters, a dot and 3 of extension. The case
    // flags in DIR_NTres need no check because both sides are folded below.
    WORD name[12];
    UINT n = 0;
    bool dotted = false;
    for (UINT i = 0; i < 11; i++) {
        WORD c = dir[i];
        if (c == ' ') {
            continue;
        }
        if (i >= 8 && !dotted) {
            name[n++] = '.';
            dotted = true;
        }
        if (i == 0 && c == 0x05) {
            c = DDEM;
        }
        name[n++] = c >= 0x80 ? ff_cp437[c - 0x80] : c;
    }
    if (n != len) {
        return false;
    }
    for (UINT i = 0; i < n; i++) {
        if (ff_wtoupper(name[i]) != ff_wtoupper(lfn[i])) {
            return false;
        }
    }
    return true;
}
