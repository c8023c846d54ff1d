// Tab completion: the dotted word before the cursor is resolved attribute by attribute from the
// __main__ module, and every interned name that starts with its last part and names something on
// the object is a candidate.

#include "shared/readline/readline.h"

#include "py/objmodule.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

#include <cstring>

// Completes the word before the cursor in two stages. The dotted prefix is walked from __main__ to
// an object, then the whole table of interned names is scanned for attributes of that object that
// start with the last part. The scan keeps only the first match, the length of the shared prefix
// and a count, so it needs no list of candidates. If the shared prefix adds nothing and several
// names match, a second scan with the same test prints them in columns.
static bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '.';
}

static qstr qstr_count(void) {
    const qstr_pool_t *pool = NB_STATE_VM(last_pool);
    // The newest pool knows the combined length of those before it, so the sum covers every
    // interned string. The loops ask again on each pass, as lookups may intern more names.
    return pool->total_prev_len + pool->len;
}

// True when `q` is an attribute of `obj` (lookups that raise count as absent), or, with no
// object, a module name.
static bool names_something(nb_obj_t obj, qstr q) {
    // The casts only satisfy the lookup's signature; in NB_MAP_LOOKUP mode the constant maps are
    // not changed.
    if (obj == NB_OBJ_NULL) {
        nb_obj_t key = nb_obj_new_qstr(q);
        return nb_map_lookup(const_cast<nb_map_t *>(&nb_builtin_module_map), key,
                             NB_MAP_LOOKUP) != nullptr ||
               nb_map_lookup(const_cast<nb_map_t *>(&nb_builtin_extensible_module_map), key,
                             NB_MAP_LOOKUP) != nullptr;
    }
    nb_obj_t dest[2];
    // Probing attributes must not make warnings appear while the user types. The protected loads
    // do not raise, so the saved setting is restored on the way out.
    nb_warnings_action_t saved = NB_STATE_THREAD(warnings_action);
    NB_STATE_THREAD(warnings_action) = WARNINGS_IGNORE;
    nb_load_method_protected(obj, q, dest, true);
    // At the top level the built-in names are in scope too (so "pri" completes to "print").
    if (dest[0] == NB_OBJ_NULL && obj == NB_OBJ_FROM_PTR(&nb_module___main__)) {
        nb_load_method_protected(NB_OBJ_FROM_PTR(&nb_module_builtins), q, dest, true);
    }
    NB_STATE_THREAD(warnings_action) = saved;
    return dest[0] != NB_OBJ_NULL;
}

static void print_candidates(const nb_print_t *print, nb_obj_t obj, const char *part,
                             size_t part_len) {
    int column = 0;
    bool first = true;
    for (qstr q = 2; q < qstr_count(); q++) {
        size_t len;
        const char *name = reinterpret_cast<const char *>(qstr_data(q, &len));
        // With nothing typed, names that start with an underscore are left out; typing the
        // underscore brings them in.
        bool match = part_len == 0 ? name[0] != '_'
                                   : (len >= part_len && strncmp(name, part, part_len) == 0);
        if (!match || !names_something(obj, q)) {
            continue;
        }
        // Names start at multiples of 16 with at least two spaces between them. After a name
        // ending at column 5 the gap is 11; after one ending at 15 it would be 1, so it becomes 17
        // and the next name starts at 32.
        int gap = 16 - column % 16;
        if (gap < 2) {
            gap += 16;
        }
        // A name that would run past column 64 starts a new line, as does the first one, to leave
        // the line being edited.
        if (first || column + gap + int(len) > 64) {
            nb_print_str(print, "\n");
            column = 0;
        } else {
            for (int i = 0; i < gap; i++) {
                nb_print_str(print, " ");
            }
            column += gap;
        }
        nb_print_strn(print, name, len, 0, ' ', 0);
        column += int(len);
        first = false;
    }
    nb_print_str(print, "\n");
}

// Returns how many characters to insert, with *completion pointing at them, 0 when there is
// nothing to add, or -1 after printing a list. The insertion is bounded by the returned length,
// not by a terminator.
int nb_repl_autocomplete(const char *text, size_t len, const nb_print_t *print,
                         const char **completion) {
    if (print == nullptr) {
        print = &nb_plat_print;
    }
    const char *end = text + len;
    const char *word = end;
    while (word > text && is_word_char(word[-1])) {
        word--;
    }
    nb_obj_t obj = NB_OBJ_FROM_PTR(&nb_module___main__);
    const char *part = word;
    for (const char *dot; (dot = static_cast<const char *>(memchr(part, '.', size_t(end - part))));
         part = dot + 1) {
        // A name that was never interned cannot be an attribute, so the walk ends there without
        // interning it.
        qstr q = qstr_find_strn(part, size_t(dot - part));
        if (q == 0) {
            return 0;
        }
        nb_obj_t dest[2];
        nb_load_method_protected(obj, q, dest, true);
        if (dest[0] == NB_OBJ_NULL) {
            return 0;
        }
        obj = dest[0];
    }
    // A null object makes the scan match module names. The length test comes first so that the
    // comparison stays within the text.
    if (len > 6 && strncmp(text, "import ", 7) == 0) {
        obj = NB_OBJ_NULL;
    }
    size_t part_len = size_t(end - part);
    const char *first = nullptr;
    size_t common = 0, count = 0;
    for (qstr q = 2; q < qstr_count(); q++) {
        size_t qlen;
        const char *name = reinterpret_cast<const char *>(qstr_data(q, &qlen));
        bool match = part_len == 0 ? name[0] != '_'
                                   : (qlen >= part_len && strncmp(name, part, part_len) == 0);
        if (!match || !names_something(obj, q)) {
            continue;
        }
        if (first == nullptr) {
            first = name;
            common = qlen;
        } else {
            // Shortens the shared prefix to what this name also has. With "p" typed, "print" and
            // "property" share "pr", so one character, "r", is inserted.
            size_t n = 0;
            while (n < common && n < qlen && first[n] == name[n]) {
                n++;
            }
            common = n;
        }
        count++;
    }
    if (count == 0) {
        static const char import_word[] = "import ";
        size_t word_len = size_t(end - word);
        // Offers the keyword only when it is all that has been typed: "imp" gets the four
        // characters "ort ", and "import" gets just the space.
        if (word == text && word_len >= 1 && word_len <= 6 &&
            strncmp(import_word, word, word_len) == 0) {
            *completion = import_word + word_len;
            return int(7 - word_len);
        }
        return 0;
    }
    // A single match that is already typed in full returns 0 here, so no list is printed for it.
    if (count == 1 || common > part_len) {
        *completion = first + part_len;
        return int(common - part_len);
    }
    print_candidates(print, obj, part, part_len);
    return -1;
}
