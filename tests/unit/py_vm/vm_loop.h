#pragma once
// Fixture of the bytecode-loop tests: a module to assemble functions in, native helpers the
// assembled code calls, and runners that report results or exceptions as text.

#include <memory>
#include <string>
#include <vector>

#include "vm_asm.h"
#include "vm_support.h"

class LoopTest : public VmTest {
  public:
    // Every value passed to the global native function `note` in this test, as reprs.
    static std::vector<std::string> notes;

  protected:
    explicit LoopTest(size_t pystack_bytes = 64 * 1024, size_t heap_bytes = 256 * 1024)
        : VmTest(pystack_bytes, heap_bytes) {}
    void SetUp() override;
    void TearDown() override;

    // A new assembler for a function named name (kept until the test ends).
    Asm &fn(const char *name);
    AsmModule &mod() { return *mod_; }
    // Stores value as the global name.
    void global(const char *name, nb_obj_t value);
    // Calls f with the positional args: the result's repr or the exception's "Type: text".
    std::string run(nb_obj_t f, std::vector<nb_obj_t> args = {});
    // Calls f; the raised exception (null when it returned).
    nb_obj_t run_exc(nb_obj_t f, std::vector<nb_obj_t> args = {});

  private:
    std::unique_ptr<AsmModule> mod_;
    std::vector<std::unique_ptr<Asm>> asms_;
};

// interrupt(): makes the keyboard interrupt pending.
struct nb_obj_fun_builtin_fixed_t;
extern const nb_obj_fun_builtin_fixed_t vm_interrupt_obj;

inline nb_obj_t I(nb_int_t v) {
    return nb_obj_new_small_int(v);
}
