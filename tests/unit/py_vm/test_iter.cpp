// Iteration (getiter kinds, Python-style __next__, StopIteration), yield-from steps over
// non-generators, sequence unpacking and the import helpers.

#include "vm_loop.h"

#include "py/gc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"
#include "py/state.h"

namespace {

// Drives the VM's iteration, unpacking, import and subscript helpers, some called directly and
// some through small assembled bytecode functions, and checks results as repr text or object
// handles. Hand-made native types play the Python objects: a countdown with its own __next__, a
// sequence with __getitem__ alone, and two types sharing one subscript handler. Wrappers such as
// drain and unpack turn a whole run, or its exception, into one string. The import tests steer the
// importer through vm_import_result and read its arguments back from vm_import_calls.
class IterTest : public LoopTest {};

// An iterator that is no native iterator kind: its type has a getiter returning the object
// itself and a method table with __next__, which counts down and then raises StopIteration
// with the value 'done' (as a Python __next__ would).
struct countdown_t {
    nb_obj_base_t base;
    // The next value to hand out. It has to start at zero or above, because the end test is n == 0
    // and a negative count would step past it.
    nb_int_t n;
};
nb_obj_t countdown_next(nb_obj_t self) {
    countdown_t *c = nb_obj_to_ptr<countdown_t>(self);
    // Tested before the decrement, so an exhausted countdown stays at 0 and raises again on each
    // further call.
    if (c->n == 0) {
        nb_raise_StopIteration(vm_str("done"));
    }
    // The post-decrement hands out the old count: from n = 3 the calls give 3, 2, 1, and the
    // fourth finds 0 and raises.
    return I(c->n--);
}
nb_obj_t countdown_send(nb_obj_t self, nb_obj_t value) {
    // The sent value must be a small int, as it is added to the count before stepping. With n = 0,
    // sending 5 makes n 5, returns 5 and leaves 4.
    nb_obj_to_ptr<countdown_t>(self)->n += nb_obj_small_int_value(value);
    return countdown_next(self);
}
// Answers with an ordinary value and leaves the count alone, so a caller sees a throw that the
// iterator handled by yielding.
nb_obj_t countdown_throw(nb_obj_t, nb_obj_t) {
    return vm_str("thrown");
}
nb_obj_t countdown_getiter(nb_obj_t self, nb_obj_iter_buf_t *) {
    return self;
}
NB_DEFINE_CONST_FUN_OBJ_1(countdown_next_obj, countdown_next);
NB_DEFINE_CONST_FUN_OBJ_2(countdown_send_obj, countdown_send);
NB_DEFINE_CONST_FUN_OBJ_2(countdown_throw_obj, countdown_throw);
const nb_rom_map_elem_t countdown_table[] = {
    {nb_obj_new_qstr(NB_QSTR___next__), NB_ROM_PTR(&countdown_next_obj)},
    {nb_obj_new_qstr(NB_QSTR_send), NB_ROM_PTR(&countdown_send_obj)},
    {nb_obj_new_qstr(NB_QSTR_throw), NB_ROM_PTR(&countdown_throw_obj)},
};
// The two 3s match the entries in countdown_table; a method added to the table needs both raised.
const nb_obj_dict_t countdown_dict = {{&nb_type_dict},
                                      {1, 1, 1, 3, 3, (nb_map_elem_t *)countdown_table}};
// The second argument is the number of slots listed after the flags, here two.
NB_DEFINE_TYPE(countdown_type, 2, NB_QSTR_Countdown, NB_TYPE_FLAG_NONE,
               nb_slot_getiter(countdown_getiter), nb_slot_locals_dict(&countdown_dict));

nb_obj_t countdown(nb_int_t n) {
    countdown_t *c = nb_obj_malloc<countdown_t>(&countdown_type);
    c->n = n;
    return test_keep(NB_OBJ_FROM_PTR(c));
}

// A sequence with only __getitem__ (0, 10, 20, then IndexError).
nb_obj_t seq_getitem(nb_obj_t, nb_obj_t index) {
    nb_int_t i = nb_obj_small_int_value(index);
    // This error is what ends iteration by index: 0, 1 and 2 give 0, 10 and 20, and index 3 stops
    // the loop.
    if (i >= 3) {
        nb_raise_IndexError(nullptr);
    }
    return I(10 * i);
}
NB_DEFINE_CONST_FUN_OBJ_2(seq_getitem_obj, seq_getitem);
const nb_rom_map_elem_t seq_table[] = {
    {nb_obj_new_qstr(NB_QSTR___getitem__), NB_ROM_PTR(&seq_getitem_obj)},
};
const nb_obj_dict_t seq_dict = {{&nb_type_dict}, {1, 1, 1, 1, 1, (nb_map_elem_t *)seq_table}};
NB_DEFINE_TYPE(seq_type, 1, NB_QSTR_Seq, NB_TYPE_FLAG_NONE, nb_slot_locals_dict(&seq_dict));
// The type pointer is the whole object, since seq_getitem computes its answer from the index alone
// and ignores self.
const nb_obj_base_t seq_rec = {&seq_type};

// Steps the iterator to its end and joins the reprs with spaces. The end mark is the null object,
// not None, and an iterator with nothing left gives an empty string.
std::string drain(nb_obj_t it) {
    std::string s;
    nb_obj_t v;
    while ((v = nb_iternext(it)) != NB_OBJ_NULL) {
        s += (s.empty() ? "" : " ") + test_repr(v);
    }
    return s;
}

TEST_F(IterTest, PythonStyleNextEndsWithItsValueKept) {
    nb_obj_t it = nb_getiter(countdown(3), nullptr);
    EXPECT_EQ(drain(it), "3 2 1");
    // The quiet form turns the exception into a null result, so its value survives in the thread
    // state. The comparison is by handle, which relies on vm_str giving the same object for equal
    // text.
    EXPECT_EQ(NB_STATE_THREAD(stop_iteration_arg), vm_str("done"));
    // The raising form lets the StopIteration through.
    EXPECT_EQ(test_raises([&] { nb_iternext_allow_raise(it); }), "StopIteration: done");
}

TEST_F(IterTest, GetitemObjectsIterateByIndex) {
    nb_obj_t it = test_keep(nb_getiter(NB_ROM_PTR(&seq_rec), nullptr));
    EXPECT_EQ(drain(it), "0 10 20");
    nb_obj_iter_buf_t buf;
    // The second pass starts again at index 0 because the position lives in the iterator, not in
    // seq_rec. The buffer has to outlive the drain call, as the iterator may lie in it.
    EXPECT_EQ(drain(nb_getiter(NB_ROM_PTR(&seq_rec), &buf)), "0 10 20");
}

TEST_F(IterTest, IterationErrors) {
    EXPECT_EQ(test_raises([] { nb_getiter(I(5), nullptr); }),
              "TypeError: 'int' object isn't iterable");
    EXPECT_EQ(test_raises([] { nb_iternext(I(5)); }), "TypeError: 'int' object isn't an iterator");
}

TEST_F(IterTest, StackIteratorUsesTheCallersBuffer) {
    nb_obj_t items[2] = {I(1), I(2)};
    nb_obj_t list = test_keep(nb_obj_new_list(2, items));
    nb_obj_iter_buf_t buf;
    // Equal addresses show that the iterator was built in place, so it is valid just as long as
    // buf is.
    EXPECT_EQ(nb_getiter(list, &buf), NB_OBJ_FROM_PTR(&buf));
    // Without a buffer one comes from the heap.
    nb_obj_t it = nb_getiter(list, nullptr);
    EXPECT_TRUE(gc_ptr_on_heap(nb_obj_to_ptr(it)));
    EXPECT_EQ(drain(it), "1 2");
}

// def f(it):
//     s = 0
//     for x in it:          # __next__ ends the loop by raising StopIteration
//         s = s + x
//     return s
TEST_F(IterTest, StopIterationFromNextEndsAForLoopQuietly) {
    // Fast slots are 0 for it, 1 for s and 2 for x, which is the 3 given to a.function below.
    Asm &a = fn("f");
    AsmLabel top = a.new_label(), done = a.new_label();
    a.params({"it"}, {});
    a.load_int(0).store_fast(1).load_fast(0).op(NB_BC_GET_ITER_STACK);
    // FOR_ITER either leaves the next value for slot 2 or jumps to done. The StopIteration raised
    // by countdown_next must take that jump instead of leaving the function, so the sum 4 + 3 + 2
    // + 1 is returned.
    a.place(top).jump(NB_BC_FOR_ITER, done).store_fast(2);
    a.load_fast(1).load_fast(2).binary(NB_BINARY_OP_ADD).store_fast(1).jump(NB_BC_JUMP, top);
    a.place(done).load_fast(1).ret();
    EXPECT_EQ(run(a.function(3, 6), {countdown(4)}), "10");
}

TEST_F(IterTest, YieldFromStepsOverOtherIterators) {
    nb_obj_t ret;
    nb_obj_t items[1] = {I(7)};
    nb_obj_t list_it = test_keep(nb_getiter(test_keep(nb_obj_new_list(1, items)), nullptr));
    // The return kind tells how the step ended and ret carries the matching value: the item on a
    // yield, the result on a normal end, the exception otherwise. A list iterator has no result of
    // its own, so its end reports None.
    EXPECT_EQ(nb_resume(list_it, nb_const_none, NB_OBJ_NULL, &ret), NB_VM_RETURN_YIELD);
    EXPECT_EQ(ret, I(7));
    EXPECT_EQ(nb_resume(list_it, nb_const_none, NB_OBJ_NULL, &ret), NB_VM_RETURN_NORMAL);
    EXPECT_EQ(ret, nb_const_none);
    // __next__, send and throw of other objects.
    nb_obj_t c = countdown(1);
    // Sending None has to step through __next__, because countdown_send would treat the value as a
    // number to add.
    EXPECT_EQ(nb_resume(c, nb_const_none, NB_OBJ_NULL, &ret), NB_VM_RETURN_YIELD);
    EXPECT_EQ(ret, I(1));
    // The count is 0 by now, so the 5 can come just from send having added the value first.
    EXPECT_EQ(nb_resume(c, I(5), NB_OBJ_NULL, &ret), NB_VM_RETURN_YIELD);
    EXPECT_EQ(ret, I(5));
    nb_obj_t exc = nb_obj_new_exception(&nb_type_ValueError);
    // A throw is asked for by a null sent value together with an exception. The value that
    // countdown_throw returns counts as a yield.
    EXPECT_EQ(nb_resume(c, NB_OBJ_NULL, exc, &ret), NB_VM_RETURN_YIELD);
    EXPECT_EQ(ret, vm_str("thrown"));
    // An object without throw gets the exception back to raise; StopIteration never leaves.
    EXPECT_EQ(nb_resume(list_it, NB_OBJ_NULL, exc, &ret), NB_VM_RETURN_EXCEPTION);
    EXPECT_EQ(ret, exc);
    nb_obj_t stop = NB_OBJ_FROM_PTR(&nb_type_StopIteration);
    // Here the type is passed instead of an instance. It comes back as a RuntimeError, since a
    // StopIteration that got out would look like a normal end to the surrounding loop.
    EXPECT_EQ(nb_resume(list_it, NB_OBJ_NULL, stop, &ret), NB_VM_RETURN_EXCEPTION);
    EXPECT_EQ(test_exc_text(ret), "RuntimeError: generator raised StopIteration");
    nb_obj_t exit = NB_OBJ_FROM_PTR(&nb_type_GeneratorExit);
    // GeneratorExit bypasses the throw method even though c has one: going through it would have
    // produced a yield of 'thrown'.
    EXPECT_EQ(nb_resume(c, NB_OBJ_NULL, exit, &ret), NB_VM_RETURN_EXCEPTION);
    EXPECT_TRUE(nb_obj_exception_match(ret, &nb_type_GeneratorExit));
}

// ---- Unpacking ----------------------------------------------------------------------------------

std::string unpack(nb_obj_t seq, size_t n) {
    // Room for eight results, so n must not exceed 8.
    nb_obj_t items[8];
    // test_catch gives null when nothing was raised; items is read only in that case, as a failed
    // unpack may leave it partly filled.
    nb_obj_t exc = test_catch([&] { nb_unpack_sequence(seq, n, items); });
    if (exc != NB_OBJ_NULL) {
        return test_exc_text(exc);
    }
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += (i ? " " : "") + test_repr(items[i]);
    }
    return s;
}

std::string unpack_ex(nb_obj_t seq, size_t left, size_t right) {
    nb_obj_t items[8];
    // The two counts share one argument, left in the low byte and right in the next: left 2 and
    // right 1 pass 258. The starred list takes one more place, so left + right + 1 must stay
    // within the eight items.
    nb_obj_t exc = test_catch([&] { nb_unpack_ex(seq, left | right << 8, items); });
    if (exc != NB_OBJ_NULL) {
        return test_exc_text(exc);
    }
    std::string s;
    for (size_t i = 0; i < left + right + 1; ++i) {
        s += (i ? " " : "") + test_repr(items[i]);
    }
    return s;
}

// Builds a tuple of small ints as input whose length is known up front, in contrast to countdown,
// whose length shows only by stepping.
nb_obj_t tup(std::initializer_list<nb_int_t> v) {
    std::vector<nb_obj_t> items;
    for (nb_int_t x : v) {
        items.push_back(I(x));
    }
    return test_keep(nb_obj_new_tuple(items.size(), items.data()));
}

TEST_F(IterTest, UnpackSequenceReversesAndCounts) {
    // Items come out last value first, as the loop pushes them.
    EXPECT_EQ(unpack(tup({1, 2}), 2), "2 1");
    EXPECT_EQ(unpack(tup({1, 2, 3}), 2), "ValueError: too many values to unpack (expected 2)");
    EXPECT_EQ(unpack(tup({1}), 2), "ValueError: need more than 1 values to unpack");
    // The countdown gives 2 then 1, and the reversed order shows as "1 2". With countdown(3) a
    // third value turns up after both targets are filled, which is the "too many" case.
    EXPECT_EQ(unpack(countdown(2), 2), "1 2");
    EXPECT_EQ(unpack(countdown(3), 2), "ValueError: too many values to unpack (expected 2)");
    EXPECT_EQ(unpack(countdown(1), 2), "ValueError: need more than 1 values to unpack");
}

TEST_F(IterTest, UnpackWithAStarredTarget) {
    // a, *b, c = (1, 2, 3, 4): items = c, b, a.
    EXPECT_EQ(unpack_ex(tup({1, 2, 3, 4}), 1, 1), "4 [2, 3] 1");
    // The starred target may end up empty; left + right is the least number of values needed.
    EXPECT_EQ(unpack_ex(tup({1, 2}), 1, 1), "2 [] 1");
    EXPECT_EQ(unpack_ex(tup({1}), 1, 1), "ValueError: need more than 1 values to unpack");
    // The values arrive as 5 4 3 2 1: the left targets take 5 and 4, the right one takes 1, and
    // [3, 2] remains for the star. Written last target first, that is "1 [3, 2] 4 5".
    EXPECT_EQ(unpack_ex(countdown(5), 2, 1), "1 [3, 2] 4 5");
    EXPECT_EQ(unpack_ex(countdown(1), 1, 1), "ValueError: need more than 1 values to unpack");
    EXPECT_EQ(unpack_ex(countdown(0), 1, 0), "ValueError: need more than 0 values to unpack");
}

// ---- Import helpers -------------------------------------------------------------------------

nb_obj_t module_with(std::vector<std::pair<const char *, nb_obj_t>> entries) {
    // Makes a module by hand, with the given entries as its globals, so that no importer runs
    // while a test sets up.
    nb_obj_t globals = test_keep(nb_obj_new_dict(entries.size()));
    for (auto &[k, v] : entries) {
        nb_obj_dict_store(globals, vm_q(k), v);
    }
    nb_obj_module_t *m = nb_obj_malloc<nb_obj_module_t>(&nb_type_module);
    m->globals = nb_obj_to_ptr<nb_obj_dict_t>(globals);
    return test_keep(NB_OBJ_FROM_PTR(m));
}

TEST_F(IterTest, ImportNameCallsTheImporterWithTheCurrentGlobals) {
    nb_obj_t mod = module_with({{"__name__", vm_q("m")}});
    // The hook captures locals by reference, so it may run only while this test's variables are
    // alive.
    vm_import_result = [&](qstr) { return mod; };
    EXPECT_EQ(nb_import_name(vm_qstr("m"), nb_const_none, I(0)), mod);
    ASSERT_EQ(vm_import_calls.size(), 1u);
    const std::vector<nb_obj_t> &args = vm_import_calls[0];
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[0], vm_q("m"));
    // The arguments follow Python's __import__: name, globals, locals, fromlist, level. Locals are
    // passed as None.
    EXPECT_EQ(args[1], NB_OBJ_FROM_PTR(nb_globals_get()));
    EXPECT_EQ(args[2], nb_const_none);
    EXPECT_EQ(args[3], nb_const_none);
    EXPECT_EQ(args[4], I(0));
}

TEST_F(IterTest, FromPackageImportSubmoduleIsAnAbsoluteImport) {
    nb_obj_t sub = module_with({{"__name__", vm_q("pkg.sub")}});
    nb_obj_t pkg =
        module_with({{"__name__", vm_q("pkg")}, {"__path__", vm_q("/lib/pkg")}, {"x", I(1)}});
    vm_import_result = [&](qstr name) { return name == vm_qstr("pkg.sub") ? sub : NB_OBJ_NULL; };
    // A name already in the module's globals is returned directly, which the empty call list
    // confirms.
    EXPECT_EQ(nb_import_from(pkg, vm_qstr("x")), I(1));
    EXPECT_TRUE(vm_import_calls.empty());
    // The missing name is joined to the package's __name__ and imported as "pkg.sub".
    EXPECT_EQ(nb_import_from(pkg, vm_qstr("sub")), sub);
    ASSERT_EQ(vm_import_calls.size(), 1u);
    EXPECT_EQ(vm_import_calls[0][0], vm_q("pkg.sub"));
    // A true fromlist asks for the submodule itself; by Python's rules an empty one would give the
    // top package.
    EXPECT_EQ(vm_import_calls[0][3], nb_const_true);
    EXPECT_EQ(vm_import_calls[0][4], I(0));
    // Not a package: no submodule search.
    nb_obj_t plain = module_with({{"__name__", vm_q("plain")}});
    // The plain module has no __path__ entry, and that is what marks a package here.
    EXPECT_EQ(test_raises([&] { nb_import_from(plain, vm_qstr("y")); }),
              "ImportError: can't import name y");
}

TEST_F(IterTest, ImportStarCopiesPublicNames) {
    nb_obj_t mod = module_with({{"a", I(1)}, {"_hidden", I(2)}, {"b", I(3)}});
    nb_obj_t locals = test_keep(nb_obj_new_dict(2));
    // The star import writes into the current locals, so a separate dict is installed first and
    // the globals are put back before the checks. Otherwise the names would land in the shared
    // globals and later code would run with the wrong locals.
    nb_locals_set(nb_obj_to_ptr<nb_obj_dict_t>(locals));
    nb_import_all(mod);
    nb_locals_set(nb_globals_get());
    // Two entries, a and b: the name with a leading underscore is left out.
    EXPECT_EQ(nb_obj_to_ptr<nb_obj_dict_t>(locals)->map.used, 2u);
    EXPECT_EQ(nb_obj_subscr(locals, vm_q("b"), NB_OBJ_SENTINEL), I(3));
}

// ---- Stack slices
// ---------------------------------------------------------------------------------

// A type whose subscript keeps nothing of the index, and notes whether the slice it got lies
// on the collected heap.
std::string slice_seen;
// Serves loads and stores alike: the sentinel as value means a load, which returns 1, and another
// value is a store, which returns None. The slice's parts are copied into text at once, because a
// slice on the machine stack is gone after the call. The index must be a slice, as it is cast
// unchecked.
nb_obj_t sliceable_subscr(nb_obj_t, nb_obj_t index, nb_obj_t value) {
    const nb_obj_slice_t *s = nb_obj_to_ptr<const nb_obj_slice_t>(index);
    slice_seen = std::string(gc_ptr_on_heap(s) ? "heap " : "stack ") + test_repr(s->start) + ":" +
                 test_repr(s->stop) + ":" + test_repr(s->step) +
                 (value == NB_OBJ_SENTINEL ? "" : " = " + test_repr(value));
    return value == NB_OBJ_SENTINEL ? I(1) : nb_const_none;
}
// The flag is a promise that the handler keeps no reference to the index. keeper_type uses the
// same handler without the flag, so a difference between the two comes from the flag alone.
NB_DEFINE_TYPE(sliceable_type, 1, NB_QSTR_Sliceable, NB_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
               nb_slot_subscr(sliceable_subscr));
NB_DEFINE_TYPE(keeper_type, 1, NB_QSTR_Keeper, NB_TYPE_FLAG_NONE, nb_slot_subscr(sliceable_subscr));
const nb_obj_base_t sliceable_rec = {&sliceable_type};
const nb_obj_base_t keeper_rec = {&keeper_type};

// def f(o): o[1:2] = 5
// def g(o): return o[3:4:5]
TEST_F(IterTest, SlicesForSubscriptsAreBuiltOnTheMachineStackWhenAllowed) {
    Asm &a = fn("f");
    a.params({"o"}, {});
    // A store takes its operands in the order value, object, index, so 5 is pushed first.
    // BUILD_SLICE with 2 leaves the step as None; the 3 used in g takes a step from the stack too.
    a.load_int(5).load_fast(0).load_int(1).load_int(2).op_uint(NB_BC_BUILD_SLICE, 2);
    a.op(NB_BC_STORE_SUBSCR).op(NB_BC_LOAD_CONST_NONE).ret();
    nb_obj_t f = a.function(1, 5);
    Asm &b = fn("g");
    b.params({"o"}, {});
    b.load_fast(0).load_int(3).load_int(4).load_int(5).op_uint(NB_BC_BUILD_SLICE, 3);
    b.op(NB_BC_LOAD_SUBSCR).ret();
    nb_obj_t g = b.function(1, 5);
    struct Case {
        const nb_obj_base_t *obj;
        nb_obj_t fun;
        const char *result, *seen;
    } cases[] = {
        {&sliceable_rec, f, "None", "stack 1:2:None = 5"},
        {&sliceable_rec, g, "1", "stack 3:4:5"},
        {&keeper_rec, f, "None", "heap 1:2:None = 5"},
        {&keeper_rec, g, "1", "heap 3:4:5"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(c.fun, {NB_ROM_PTR(c.obj)}), c.result);
        // Read straight after the run, since the next case overwrites slice_seen.
        EXPECT_EQ(slice_seen, c.seen);
    }
}

} // namespace
