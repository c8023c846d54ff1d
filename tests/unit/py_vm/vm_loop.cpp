// The loop tests' fixture (see vm_loop.h).

#include "vm_loop.h"

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"

// Gives each loop test a fresh module and note list, and calls the assembled functions through
// test_catch so that a raise comes back as a value. SetUp() prepares the base fixture first, since
// the globals are stored in its state. Both runners also check that the value stack is empty again
// after the call.
std::vector<std::string> LoopTest::notes;

static nb_obj_t note(nb_obj_t value) {
    // The repr is taken at once, so later changes to the object do not alter the note.
    LoopTest::notes.push_back(test_repr(value));
    return nb_const_none;
}
NB_DEFINE_CONST_FUN_OBJ_1(note_obj, note);

static nb_obj_t interrupt(void) {
    nb_sched_keyboard_interrupt();
    return nb_const_none;
}
NB_DEFINE_CONST_FUN_OBJ_0(vm_interrupt_obj, interrupt);

// mk(type, text): an exception instance (calling a type needs the class machinery).
static nb_obj_t mk(nb_obj_t type, nb_obj_t text) {
    const nb_obj_type_t *t = nb_obj_to_ptr<const nb_obj_type_t>(type);
    // Calls the type's make_new slot directly with one positional argument.
    return nb_type_get_make_new(t)(t, 1, 0, &text);
}
NB_DEFINE_CONST_FUN_OBJ_2(mk_obj, mk);

void LoopTest::SetUp() {
    VmTest::SetUp();
    notes.clear();
    mod_ = std::make_unique<AsmModule>("t.py");
    global("note", NB_ROM_PTR(&note_obj));
    global("interrupt", NB_ROM_PTR(&vm_interrupt_obj));
    global("mk", NB_ROM_PTR(&mk_obj));
}

void LoopTest::TearDown() {
    // The assemblers refer to the module, so they go first.
    asms_.clear();
    mod_.reset();
    VmTest::TearDown();
}

Asm &LoopTest::fn(const char *name) {
    asms_.push_back(std::make_unique<Asm>(*mod_, name));
    return *asms_.back();
}

void LoopTest::global(const char *name, nb_obj_t value) {
    nb_store_global(vm_qstr(name), value);
}

nb_obj_t LoopTest::run_exc(nb_obj_t f, std::vector<nb_obj_t> args) {
    nb_obj_t exc = test_catch([&] { nb_call_function_n_kw(f, args.size(), 0, args.data()); });
    EXPECT_EQ(nb_pystack_usage(), 0u) << "frames left on the value stack";
    return exc;
}

std::string LoopTest::run(nb_obj_t f, std::vector<nb_obj_t> args) {
    nb_obj_t r = NB_OBJ_NULL;
    nb_obj_t exc = test_catch([&] { r = nb_call_function_n_kw(f, args.size(), 0, args.data()); });
    EXPECT_EQ(nb_pystack_usage(), 0u) << "frames left on the value stack";
    return exc != NB_OBJ_NULL ? test_exc_text(exc) : test_repr(r);
}
