// The board description file (`--devices FILE`, TOML): pins held at a level and parts on the
// buses. Every entry is checked before anything is wired; the first problem is reported as one
// line naming the file and the line.
//
//   [[pin]]  pin = "P_06"  level = 0
//   [[i2c]]  kind = "registers"  address = 0x48  size = 16  data = [1, 2, 3]
//   [[spi]]  kind = "loopback"
//   [[uart]] kind = "pty"

#include "rtos/posix/host_devices.h"
#include "rtos/posix/host_devices_internal.h"
#include "rtos/posix/parts/parts.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include <toml++/toml.h>

// Parses the TOML description, refuses unknown sections, then loads the entries section by
// section, pins first. Each entry gets its own host_part_args, through which load_pin or a part's
// create function fetches keys with the host_args_ helpers. These note every key asked for and
// keep the first problem, and a false return carries the failure up to host_devices_load, which
// prints it and stops. check_unknown_keys relies on the noted keys, so it has to run after all the
// reads. The SPI wiring comes last, when every entry has loaded.
struct host_part_args {
    const toml::table *table;
    std::set<std::string> read; // keys that were asked for
    std::string problem;        // the first problem, with its line
    const char *section;
    const char *file; // the description file, for relative paths
};

static unsigned line_of(const toml::node &node) {
    return unsigned(node.source().begin.line);
}

// Later problems are dropped, so a caller may add a general message after a precise one without
// hiding it. The text is cut at 255 characters. It returns false so that callers can fail in one
// statement.
static bool fail_at(host_part_args *args, unsigned line, const char *format, va_list ap) {
    if (args->problem.empty()) {
        char text[256];
        vsnprintf(text, sizeof text, format, ap);
        args->problem = std::to_string(line) + ": " + text;
    }
    return false;
}

static bool fail_line(host_part_args *args, unsigned line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
static bool fail_line(host_part_args *args, unsigned line, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    fail_at(args, line, format, ap);
    va_end(ap);
    return false;
}

// Reports the line of the entry itself, for problems such as a missing key that have no line of
// their own.
bool host_args_fail(host_part_args *args, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    fail_at(args, line_of(*args->table), format, ap);
    va_end(ap);
    return false;
}

// The key is noted even when it is absent. A key read from the table directly must be added to the
// set by hand, or check_unknown_keys refuses it.
static const toml::node *lookup(host_part_args *args, const char *key) {
    args->read.insert(key);
    return args->table->get(key);
}

// The limits are inclusive and apply only to a value in the file; the fallback is not checked
// against them.
bool host_args_int_or(host_part_args *args, const char *key, int64_t min, int64_t max,
                      int64_t fallback, int64_t *out) {
    const toml::node *node = lookup(args, key);
    if (node == nullptr) {
        *out = fallback;
        return true;
    }
    // value_exact does not convert, so 1.0 or "1" is refused.
    std::optional<int64_t> v = node->value_exact<int64_t>();
    if (!v) {
        return fail_line(args, line_of(*node), "%s must be an integer", key);
    }
    if (*v < min || *v > max) {
        return fail_line(args, line_of(*node), "%s %lld is outside %lld to %lld", key,
                         (long long)*v, (long long)min, (long long)max);
    }
    *out = *v;
    return true;
}

bool host_args_int(host_part_args *args, const char *key, int64_t min, int64_t max, int64_t *out) {
    if (args->table->get(key) == nullptr) {
        args->read.insert(key);
        return host_args_fail(args, "[[%s]] needs %s", args->section, key);
    }
    // The key is known to be present, so the fallback of 0 is never used.
    return host_args_int_or(args, key, min, max, 0, out);
}

bool host_args_bool_or(host_part_args *args, const char *key, bool fallback, bool *out) {
    const toml::node *node = lookup(args, key);
    if (node == nullptr) {
        *out = fallback;
        return true;
    }
    std::optional<bool> v = node->value_exact<bool>();
    if (!v) {
        return fail_line(args, line_of(*node), "%s must be true or false", key);
    }
    *out = *v;
    return true;
}

// An optional key that is absent gives an empty string, just as key = "" does; a caller that must
// tell them apart has to look in the table.
bool host_args_string(host_part_args *args, const char *key, bool required, std::string *out) {
    const toml::node *node = lookup(args, key);
    if (node == nullptr) {
        out->clear();
        return required ? host_args_fail(args, "[[%s]] needs %s", args->section, key) : true;
    }
    std::optional<std::string> v = node->value_exact<std::string>();
    if (!v) {
        return fail_line(args, line_of(*node), "%s must be a string", key);
    }
    *out = *v;
    return true;
}

// A relative path is taken from the description file's directory: "x.bin" in "boards/a.toml"
// becomes "boards/x.bin". Absolute and empty paths stay as they are, as does any path when the
// file's own name has no slash.
bool host_args_path(host_part_args *args, const char *key, std::string *out) {
    if (!host_args_string(args, key, true, out)) {
        return false;
    }
    const char *slash = strrchr(args->file, '/');
    if (!out->empty() && (*out)[0] != '/' && slash != nullptr) {
        *out = std::string(args->file, size_t(slash - args->file + 1)) + *out;
    }
    return true;
}

// An optional pin that is absent succeeds with -1, so callers must test for it before using the
// pin.
bool host_args_pin(host_part_args *args, const char *key, bool required, int *pin) {
    std::string name;
    *pin = -1;
    if (!host_args_string(args, key, required, &name)) {
        return false;
    }
    // Only a missing key counts as no pin; one set to "" goes on to the name lookup.
    if (name.empty() && !required && args->table->get(key) == nullptr) {
        return true;
    }
    *pin = host_gpio_pin_from_name(name.c_str());
    if (*pin < 0) {
        return fail_line(args, line_of(*args->table->get(key)),
                         "unknown pin \"%s\" (pins are P_00 to P_29)", name.c_str());
    }
    return true;
}

// An absent key succeeds with no bytes. After a failure the vector may hold the items before the
// bad one.
bool host_args_bytes(host_part_args *args, const char *key, std::vector<uint8_t> *out) {
    out->clear();
    const toml::node *node = lookup(args, key);
    if (node == nullptr) {
        return true;
    }
    const toml::array *array = node->as_array();
    if (array == nullptr) {
        return fail_line(args, line_of(*node), "%s must be an array of bytes", key);
    }
    for (const toml::node &item : *array) {
        std::optional<int64_t> v = item.value_exact<int64_t>();
        if (!v || *v < 0 || *v > 255) {
            // Uses the item's own line, which matters when the array spans several.
            return fail_line(args, line_of(item), "%s must hold integers from 0 to 255", key);
        }
        out->push_back(uint8_t(*v));
    }
    return true;
}

// Keys the entry has but nobody read are mistakes (a typo, a key of another kind).
static bool check_unknown_keys(host_part_args *args) {
    for (const auto &[key, node] : *args->table) {
        if (args->read.count(std::string(key.str())) == 0) {
            return fail_line(args, line_of(node), "unknown key %s in [[%s]]",
                             std::string(key.str()).c_str(), args->section);
        }
    }
    return true;
}

static bool load_pin(host_part_args *args) {
    int pin;
    int64_t level;
    // The order matters: both keys are read before the check for unknown ones, and the pin is
    // driven only after all three pass.
    if (!host_args_pin(args, "pin", true, &pin) || !host_args_int(args, "level", 0, 1, &level) ||
        !check_unknown_keys(args)) {
        return false;
    }
    host_gpio_drive(pin, level != 0 ? HOST_PIN_HIGH : HOST_PIN_LOW);
    return true;
}

static bool load_part(host_part_args *args, host_part_bus bus) {
    std::string kind;
    if (!host_args_string(args, "kind", true, &kind)) {
        return false;
    }
    std::string known;
    for (size_t i = 0; i < host_part_kind_count; i++) {
        const host_part_kind &k = host_part_kinds[i];
        // Kinds are matched within one bus, so a name that belongs to another bus is reported as
        // unknown.
        if (k.bus != bus) {
            continue;
        }
        if (kind == k.name) {
            // create comes first because its reads decide which keys are known.
            return k.create(args) && check_unknown_keys(args);
        }
        known += known.empty() ? "" : ", ";
        known += k.name;
    }
    // Reached only when nothing matched, so the list of known kinds is complete for this bus.
    return fail_line(args, line_of(*args->table->get("kind")),
                     "unknown kind \"%s\" for [[%s]] (known: %s)", kind.c_str(), args->section,
                     known.c_str());
}

static bool report(const char *path, const std::string &problem) {
    fprintf(stderr, "kelpie: %s:%s\n", path, problem.c_str());
    return false;
}

bool host_devices_load(const char *path) {
    // Opened only to report the system's reason when the file cannot be read; parse errors are
    // reported with a line instead.
    FILE *probe = fopen(path, "r");
    if (probe == nullptr) {
        fprintf(stderr, "kelpie: cannot read devices file %s: %s\n", path, strerror(errno));
        return false;
    }
    fclose(probe);
    toml::parse_result parsed = toml::parse_file(path);
    if (!parsed) {
        const toml::parse_error &err = parsed.error();
        return report(path, std::to_string(err.source().begin.line) + ": " +
                                std::string(err.description()));
    }
    const toml::table &top = parsed.table();
    static const struct {
        const char *name;
        int bus; // -1: [[pin]]
    } sections[] = {
        {"pin", -1}, {"i2c", HOST_PART_I2C}, {"spi", HOST_PART_SPI}, {"uart", HOST_PART_UART}};
    // A full pass before any entry is loaded, so a misspelled section stops the load before a pin
    // is driven. A single-bracket [pin] is a table, not an array, and is refused here too.
    for (const auto &[key, node] : top) {
        bool known = false;
        for (const auto &s : sections) {
            known = known || key.str() == s.name;
        }
        const toml::array *entries = node.as_array();
        if (!known || entries == nullptr || !entries->is_array_of_tables()) {
            return report(path, std::to_string(line_of(node)) + ": unknown section " +
                                    std::string(key.str()) +
                                    " (expected [[pin]], [[i2c]], [[spi]] or [[uart]])");
        }
    }
    // Follows the order of the sections array, not that of the file. Each entry is a table by now,
    // so as_table gives no null.
    for (const auto &s : sections) {
        const toml::array *entries = top[s.name].as_array();
        if (entries == nullptr) {
            continue;
        }
        for (const toml::node &entry : *entries) {
            host_part_args args{entry.as_table(), {}, {}, s.name, path};
            bool ok = s.bus < 0 ? load_pin(&args) : load_part(&args, host_part_bus(s.bus));
            if (!ok) {
                return report(path, args.problem);
            }
        }
    }
    host_spi_wire();
    return true;
}
