// "/settings.toml": a scan for one key per call over a small subset of TOML (bare keys before the
// first table header, basic strings with escapes, bare values).

#include "supervisor/settings.h"

#include "supervisor/drive_file.h"
#include "supervisor/filesystem.h"
#include "supervisor/messages.h"
#include "supervisor/serial.h"

#include "py/objstr.h"
#include "py/unicode.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Byte source over the file with a small window; -1 at the end or on a read error.
struct settings_reader {
    int handle;
    uint8_t window[64];
    // Unread bytes lie from pos up to len. Both start at 0, so the first next_byte call fills the
    // window.
    int pos, len;
};

static int next_byte(settings_reader *r) {
    if (r->pos == r->len) {
        r->len = drive_file_read(r->handle, r->window, sizeof r->window);
        r->pos = 0;
        if (r->len <= 0) {
            // A read error can leave a negative length. Setting it to 0 keeps pos equal to len, so
            // a further call reads the file again instead of indexing the window.
            r->len = 0;
            return -1;
        }
    }
    return r->window[r->pos++];
}

// LF is left out because it ends a line. The -1 of next_byte is not blank either, so loops that
// skip blanks stop at the end of the file.
static bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

static void append(settings_buf_t *out, char c) {
    if (out->len < out->capacity) {
        out->data[out->len] = c;
    }
    // Counted even when the byte was not stored, so callers can see that the value did not fit and
    // how much room it needs.
    out->len++;
}

// Writes one code point as one to four UTF-8 bytes. U+20AC takes the three-byte branch and gives
// E2 82 AC. The caller has already refused values from 0x110000 up, so four bytes are enough.
static void append_utf8(settings_buf_t *out, uint32_t cp) {
    if (cp < 0x80) {
        append(out, char(cp));
    } else if (cp < 0x800) {
        append(out, char(0xC0 | (cp >> 6)));
        append(out, char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        append(out, char(0xE0 | (cp >> 12)));
        append(out, char(0x80 | ((cp >> 6) & 0x3F)));
        append(out, char(0x80 | (cp & 0x3F)));
    } else {
        append(out, char(0xF0 | (cp >> 18)));
        append(out, char(0x80 | ((cp >> 12) & 0x3F)));
        append(out, char(0x80 | ((cp >> 6) & 0x3F)));
        append(out, char(0x80 | (cp & 0x3F)));
    }
}

static int hex_value(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // The -1 that next_byte gives at the end of the file also lands here, so a cut-off escape is
    // refused like a wrong digit.
    return -1;
}

// After the opening quote: the string up to its closing quote, then only blanks or a comment.
static settings_err_t read_string(settings_reader *r, settings_buf_t *out) {
    for (;;) {
        int c = next_byte(r);
        if (c < 0 || c == '\n') {
            return SETTINGS_ERR_BAD_VALUE;
        }
        if (c == '"') {
            break;
        }
        if (c != '\\') {
            append(out, char(c));
            continue;
        }
        c = next_byte(r);
        if (c < 0 || c == '\n') {
            return SETTINGS_ERR_BAD_VALUE;
        }
        switch (c) {
            case 'b': append(out, '\b'); break;
            case 'f': append(out, '\f'); break;
            case 'n': append(out, '\n'); break;
            case 'r': append(out, '\r'); break;
            case 't': append(out, '\t'); break;
            case 'v': append(out, '\v'); break;
            case 'u':
            case 'U': {
                int digits = c == 'u' ? 4 : 8;
                uint32_t cp = 0;
                for (int i = 0; i < digits; i++) {
                    int v = hex_value(next_byte(r));
                    if (v < 0) {
                        return SETTINGS_ERR_BAD_VALUE;
                    }
                    cp = (cp << 4) | uint32_t(v);
                }
                if (cp >= 0x110000 || (cp >= 0xD800 && cp <= 0xDFFF)) {
                    return SETTINGS_ERR_UNICODE;
                }
                append_utf8(out, cp);
                break;
            }
            default:
                append(out, char(c));
                break;
        }
    }
    for (;;) {
        int c = next_byte(r);
        if (c < 0 || c == '\n' || c == '#') {
            return SETTINGS_OK;
        }
        if (!is_blank(c)) {
            return SETTINGS_ERR_BAD_VALUE;
        }
    }
}

// From the first byte of a bare value up to LF, the end or a comment; trailing blanks dropped.
static void read_bare(settings_reader *r, int c, settings_buf_t *out) {
    // Blanks are appended as they come, since only a later byte shows whether they are inside the
    // value. For "12  # x" four bytes are appended, trailing is 2, and the length drops back to 2.
    // This also holds when the blanks ran past the capacity, because the length counts unstored
    // bytes.
    size_t trailing = 0;
    while (c >= 0 && c != '\n' && c != '#') {
        trailing = (c == ' ' || c == '\t' || c == '\r') ? trailing + 1 : 0;
        append(out, char(c));
        c = next_byte(r);
    }
    out->len -= trailing;
}

static void skip_line(settings_reader *r) {
    int c;
    do {
        c = next_byte(r);
    } while (c >= 0 && c != '\n');
}

// The first line with the key decides, even when its value is bad; later duplicates are not looked
// at. Once the file is open, all paths leave through the loop, so the handle is closed once at the
// end.
settings_err_t settings_get_buf(const char *key, settings_buf_t *out, bool *quoted) {
    *quoted = false;
    if (!filesystem_present()) {
        return SETTINGS_ERR_OPEN;
    }
    settings_reader r{};
    r.handle = drive_file_open("/settings.toml", false);
    if (r.handle < 0) {
        return SETTINGS_ERR_OPEN;
    }
    settings_err_t result = SETTINGS_ERR_NOT_FOUND;
    size_t key_len = strlen(key);
    for (;;) {
        int c = next_byte(&r);
        while (c >= 0 && c != '\n' && (is_blank(c))) {
            c = next_byte(&r);
        }
        if (c < 0 || c == '[' || c == 0) {
            break; // only keys before the first table header count
        }
        if (c == '\n') {
            continue;
        }
        size_t i = 0;
        // The key is compared while the line is being read, with no copy of the name. For key
        // "AB", the line "ABC = 1" matches two bytes and then meets C instead of '=', so it is
        // skipped. Blanks are passed over only after a full match, so "A = 1" fails as well.
        // Comment lines drop out by the same test.
        while (i < key_len && c == uint8_t(key[i])) {
            c = next_byte(&r);
            i++;
        }
        while (i == key_len && is_blank(c)) {
            c = next_byte(&r);
        }
        if (i != key_len || c != '=') {
            // When the compare stopped on the LF, the line is already used up; skipping then would
            // lose the next line.
            if (c >= 0 && c != '\n') {
                skip_line(&r);
            }
            continue;
        }
        c = next_byte(&r);
        while (is_blank(c)) {
            c = next_byte(&r);
        }
        // Nothing at all after '=' is an error. A comment straight after it goes to read_bare
        // instead and gives an empty bare value, which the number and boolean parsers refuse.
        if (c < 0 || c == '\n') {
            result = SETTINGS_ERR_BAD_VALUE;
        } else if (c == '"') {
            *quoted = true;
            result = read_string(&r, out);
        } else {
            read_bare(&r, c, out);
            result = SETTINGS_OK;
        }
        break;
    }
    drive_file_close(r.handle);
    return result;
}

settings_err_t settings_get_buf_terminated(const char *key, char *buffer, size_t size,
                                           bool *quoted) {
    settings_buf_t out{buffer, size, 0};
    settings_err_t err = settings_get_buf(key, &out, quoted);
    if (err == SETTINGS_OK) {
        // The terminator needs a byte of its own: a size of 16 takes values of up to 15 bytes. A
        // size of 0 always ends here, so the write below stays inside the buffer.
        if (out.len + 1 > size) {
            return SETTINGS_ERR_LENGTH;
        }
        buffer[out.len] = '\0';
    }
    return err;
}

// Prints through serial_write, so these messages do not enter the boot capture. SETTINGS_OK also
// takes the silent default, which lets the readers call this without checking first.
static void report(const char *key, settings_err_t err) {
    nb_rom_error_text_t what;
    switch (err) {
        case SETTINGS_ERR_UNICODE: what = NB_ERROR_TEXT("Invalid unicode escape"); break;
        case SETTINGS_ERR_BAD_VALUE: what = NB_ERROR_TEXT("Invalid format"); break;
        case SETTINGS_ERR_LENGTH: what = NB_ERROR_TEXT("Internal error"); break;
        default: return; // a missing file or key is silent
    }
    serial_write_compressed(NB_ERROR_TEXT("An error occurred while retrieving '"));
    serial_write(key);
    serial_write("':\r\n");
    serial_write_compressed(what);
    serial_write("\n");
}

settings_err_t settings_get_str(const char *key, char *buffer, size_t size) {
    bool quoted;
    settings_err_t err = settings_get_buf_terminated(key, buffer, size, &quoted);
    // The buffer already holds the bare text at this point, so callers must go by the result and
    // not by the buffer.
    if (err == SETTINGS_OK && !quoted) {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    report(key, err);
    return err;
}

// The value parsers take the terminated value text; the readers give each kind its own buffer,
// and a value that does not fit it is not of that kind.
static constexpr size_t INT_BUFFER = 16;
static constexpr size_t FLOAT_BUFFER = 48;
static constexpr size_t BOOL_BUFFER = 16;

static settings_err_t parse_int(const char *text, bool quoted, int32_t *value) {
    char *end;
    long v = strtol(text, &end, 0);
    // read_bare drops trailing spaces, tabs and CR, but vertical tabs and form feeds can still
    // follow the number.
    while (is_blank(*end)) {
        end++;
    }
    // The whole text must be the number. "1.5" stops at the point and is refused, which lets
    // settings_get_obj go on to the float parser.
    if (quoted || end == text || *end != '\0') {
        return SETTINGS_ERR_BAD_VALUE;
    }
    *value = int32_t(v);
    return SETTINGS_OK;
}

static settings_err_t parse_float(const char *text, bool quoted, float *value) {
    if (quoted) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    // The sign is taken off by hand so that "-inf" and "+nan" reach the plain comparisons below. A
    // second sign, as in "+-1", is refused after strtof, which would accept it.
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        text++;
    }
    float v;
    if (strcmp(text, "inf") == 0) {
        v = INFINITY;
    } else if (strcmp(text, "nan") == 0) {
        v = NAN;
    } else {
        char *end;
        // Asks for a digit before the exponent. strtof would also take the word "infinity", which
        // has none and is refused.
        bool digit = false;
        for (const char *p = text; *p != '\0' && *p != 'e' && *p != 'E'; p++) {
            digit = digit || (*p >= '0' && *p <= '9');
        }
        v = strtof(text, &end);
        if (!digit || end == text || *end != '\0' || text[0] == '+' || text[0] == '-') {
            return SETTINGS_ERR_BAD_VALUE;
        }
    }
    *value = negative ? -v : v;
    return SETTINGS_OK;
}

// The match is exact, so "True" or "1" is refused, and the caller's value is left unchanged.
static settings_err_t parse_bool(const char *text, bool quoted, bool *value) {
    if (!quoted && strcmp(text, "true") == 0) {
        *value = true;
    } else if (!quoted && strcmp(text, "false") == 0) {
        *value = false;
    } else {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return SETTINGS_OK;
}

settings_err_t settings_get_int(const char *key, int32_t *value) {
    char buf[INT_BUFFER];
    bool quoted;
    // A value of 16 bytes or more fails with SETTINGS_ERR_LENGTH before parsing. On an error the
    // caller's value stays as it was, so a default set beforehand survives.
    settings_err_t err = settings_get_buf_terminated(key, buf, sizeof buf, &quoted);
    if (err == SETTINGS_OK) {
        err = parse_int(buf, quoted, value);
    }
    report(key, err);
    return err;
}

settings_err_t settings_get_float(const char *key, float *value) {
    char buf[FLOAT_BUFFER];
    bool quoted;
    settings_err_t err = settings_get_buf_terminated(key, buf, sizeof buf, &quoted);
    if (err == SETTINGS_OK) {
        err = parse_float(buf, quoted, value);
    }
    report(key, err);
    return err;
}

// Unlike the integer and float readers, this one prints nothing on an error.
settings_err_t settings_get_bool(const char *key, bool *value) {
    char buf[BOOL_BUFFER];
    bool quoted;
    settings_err_t err = settings_get_buf_terminated(key, buf, sizeof buf, &quoted);
    if (err == SETTINGS_OK) {
        err = parse_bool(buf, quoted, value);
    }
    return err;
}

settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted) {
    size_t start = vstr->len;
    settings_buf_t out = {vstr->buf + start, vstr->alloc - start, 0};
    settings_err_t err = settings_get_buf(key, &out, quoted);
    if (err == SETTINGS_OK && out.len > out.capacity) {
        // Longer than the room left: read it again into room that fits.
        vstr_ensure_extra(vstr, out.len);
        out = {vstr->buf + start, vstr->alloc - start, 0};
        err = settings_get_buf(key, &out, quoted);
    }
    if (err == SETTINGS_OK && !utf8_check(reinterpret_cast<const uint8_t *>(out.data), out.len)) {
        err = SETTINGS_ERR_UNICODE; // the value becomes a str: it must be valid text
    }
    if (err == SETTINGS_OK) {
        vstr->len = start + out.len;
    }
    return err;
}

settings_err_t settings_get_obj(const char *key, nb_obj_t *value) {
    vstr_t vstr;
    vstr_init(&vstr, 32);
    bool quoted;
    settings_err_t err = settings_get_vstr(key, &vstr, &quoted);
    // A string goes out through the builder itself, which is why this path does not clear it while
    // the others do.
    if (err == SETTINGS_OK && quoted) {
        *value = nb_obj_new_str_from_vstr(&vstr);
        return SETTINGS_OK;
    }
    if (err != SETTINGS_OK) {
        vstr_clear(&vstr);
        return err;
    }
    // A bare value, read once: tried as a boolean, an integer, then a float, each within the
    // buffer its own reader has.
    size_t len = vstr.len;
    const char *text = vstr_null_terminated_str(&vstr);
    bool b;
    int32_t i;
    float f;
    err = SETTINGS_OK;
    // The order decides the type: "12" would also parse as a float, so the integer is tried first.
    // The length tests match the buffers of the single readers: a number of 20 digits is too long
    // for the integer buffer and becomes a float.
    if (len < BOOL_BUFFER && parse_bool(text, false, &b) == SETTINGS_OK) {
        *value = nb_obj_new_bool(b);
    } else if (len < INT_BUFFER && parse_int(text, false, &i) == SETTINGS_OK) {
        *value = nb_obj_new_int(i);
    } else if (len < FLOAT_BUFFER && parse_float(text, false, &f) == SETTINGS_OK) {
        *value = nb_obj_new_float(f);
    } else {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    vstr_clear(&vstr);
    return err;
}
