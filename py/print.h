#pragma once
// Print sinks and formatted text output.
//
// An nb_print_t is where text goes: the console (nb_plat_print), a vstr_t (vstr_init_print), a
// stream. Every printer writes through print_strn; a sink may raise (a vstr sink raises
// MemoryError when it cannot grow). The nb_printf family is for the system's own messages and
// diagnostics; Python-level formatting (% and str.format) is in objstr_*.cpp and shares the
// padding and integer printers declared here.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// Receives len bytes of text for the sink's data; may raise (MemoryError for a buffer sink).
typedef void (*nb_print_strn_t)(void *data, const char *str, size_t len);

// A print sink: where text goes.
struct nb_print_t {
    void *data;
    nb_print_strn_t print_strn;
};

// The console sink: text goes to the console output with LF written as CR LF.
extern const nb_print_t nb_plat_print;

// Print flags shared by the padding, integer and float printers, % and str.format.
enum : unsigned {
    NB_PRINT_FLAG_LEFT_ADJUST = 0x001,
    NB_PRINT_FLAG_SHOW_SIGN = 0x002,
    NB_PRINT_FLAG_SPACE_SIGN = 0x004,
    NB_PRINT_FLAG_SHOW_PREFIX = 0x008,
    NB_PRINT_FLAG_PAD_AFTER_SIGN = 0x010,
    NB_PRINT_FLAG_CENTER_ADJUST = 0x020,
    NB_PRINT_FLAG_ADD_PERCENT = 0x040,
    NB_PRINT_FLAG_SHOW_OCTAL_LETTER = 0x080,
    NB_PRINT_FLAG_ALWAYS_DECIMAL = 0x100,
};
// Bits from here up hold the digit-grouping character (',' or '_'), 0 for none.
constexpr unsigned NB_PRINT_FLAG_SEP_POS = 9;
static_assert((NB_PRINT_FLAG_ALWAYS_DECIMAL << 1) == (1u << NB_PRINT_FLAG_SEP_POS));

// Writes the zero-terminated str; returns its length.
int nb_print_str(const nb_print_t *print, const char *str);

// Writes str[0 .. len) padded to width bytes with fill (0 or ' ' for spaces; '0' honours the
// grouping character in flags); left, right or centre per flags. Returns the bytes written.
int nb_print_strn(const nb_print_t *print, const char *str, size_t len, unsigned flags, char fill,
                  int width);

// The same for text that occupies n_cols columns (its characters, for str values) padded with
// the fill character given as its bytes fill[0 .. fill_len) (1..4 bytes). Returns bytes written.
int nb_print_strn_cols(const nb_print_t *print, const char *str, size_t len, size_t n_cols,
                       unsigned flags, const char *fill, size_t fill_len, int width);

// Prints the integer x (int or bool; anything else raises TypeError) in base 2, 8, 10 or 16 with
// sign, prefix, grouping, padding and precision per flags. base_char is 'a' or 'A' (hex case).
// Returns the bytes written; raises MemoryError for digits that need heap space.
int nb_print_nb_int(const nb_print_t *print, nb_obj_t x, unsigned base, int base_char,
                    unsigned flags, char fill, int width, int prec);

// Formatted output: %[-+ 0][width][.prec|.*][l]type with types % d u x X p P c s q S b e E f F g
// G (see print.cpp). Returns the bytes written; raises only what the sink raises.
int nb_printf(const nb_print_t *print, const char *fmt, ...);
int nb_vprintf(const nb_print_t *print, const char *fmt, va_list args);

// nb_printf with a compressed message as the format, expanded into a stack buffer first.
int nb_cprintf(const nb_print_t *print, nb_rom_error_text_t fmt, ...);
int nb_vcprintf(const nb_print_t *print, nb_rom_error_text_t fmt, va_list args);
