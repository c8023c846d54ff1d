// The bytecode loop: exception blocks, with, unwinding through finally, polling points,
// tracebacks, recursion limits and the loop's own checks. Each test assembles the code the
// compiler emits for a small Python function (shown in the comment above it).

#include <pthread.h>

#include <cstring>

#include "vm_loop.h"

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"
#include "py/stackctrl.h"
#include "py/state.h"

namespace {

constexpr uint8_t POP_TOP = NB_BC_POP_TOP;

// note(<int v>)
void note_int(Asm &a, int v) {
    a.load_global("note").load_int(v).call_function(1).op(POP_TOP);
}

// except <type>: (jumps to next when the exception on the stack does not match)
void except_clause(Asm &a, const char *type, AsmLabel next) {
    a.op(NB_BC_DUP_TOP).load_global(type).binary(NB_BINARY_OP_EXCEPTION_MATCH);
    a.jump(NB_BC_POP_JUMP_IF_FALSE, next).op(POP_TOP);
}

// <type>(<text>) (through the fixture's mk: calling types belongs to the class machinery)
void new_exc(Asm &a, const char *type, const char *text) {
    a.load_global("mk").load_global(type).load_str(text).call_function(2);
}

// raise <type>(<text>)
void raise_new(Asm &a, const char *type, const char *text) {
    new_exc(a, type, text);
    a.op(NB_BC_RAISE_OBJ);
}

std::string joined(const std::vector<std::string> &v) {
    std::string s;
    for (const std::string &x : v) {
        s += (s.empty() ? "" : " ") + x;
    }
    return s;
}

// ---- Exception blocks --------------------------------------------------------------------------

// def f():
//     try:
//         raise ValueError('bad')
//     except TypeError:
//         return 1
//     except ValueError:
//         return 2
TEST_F(LoopTest, ExceptClausesAreTriedInOrder) {
    Asm &a = fn("f");
    AsmLabel h = a.new_label(), n1 = a.new_label(), n2 = a.new_label(), end = a.new_label();
    a.line(2).jump(NB_BC_SETUP_EXCEPT, h);
    a.line(3);
    raise_new(a, "ValueError", "bad");
    a.jump(NB_BC_POP_EXCEPT_JUMP, end);
    a.place(h);
    except_clause(a, "TypeError", n1);
    a.load_int(1).ret();
    a.place(n1);
    except_clause(a, "ValueError", n2);
    a.load_int(2).ret();
    a.place(n2).op(NB_BC_END_FINALLY);
    a.place(end).op(NB_BC_LOAD_CONST_NONE).ret();
    EXPECT_EQ(run(a.function(0, 4, 1)), "2");
}

// def f():
//     try:
//         raise TypeError('t')        # line 3
//     except ValueError:
//         pass
TEST_F(LoopTest, UnmatchedExceptionLeavesWithOneTracebackEntry) {
    Asm &a = fn("f");
    AsmLabel h = a.new_label(), n = a.new_label(), end = a.new_label();
    a.line(2).jump(NB_BC_SETUP_EXCEPT, h);
    a.line(3);
    raise_new(a, "TypeError", "t");
    a.jump(NB_BC_POP_EXCEPT_JUMP, end);
    a.place(h).line(4);
    except_clause(a, "ValueError", n);
    a.jump(NB_BC_POP_EXCEPT_JUMP, end);
    a.place(n).op(NB_BC_END_FINALLY);
    a.place(end).op(NB_BC_LOAD_CONST_NONE).ret();
    nb_obj_t exc = run_exc(a.function(0, 4, 1));
    EXPECT_EQ(test_traceback(exc), "Traceback (most recent call last):\r\n"
                                   "  File \"t.py\", line 3, in f\r\n"
                                   "TypeError: t\n");
}

// def g(): raise ValueError('deep')    # line 20
// def f(): g()                         # line 10
TEST_F(LoopTest, TracebackNamesEachFrameAndLine) {
    Asm &g = fn("g");
    g.line(20);
    raise_new(g, "ValueError", "deep");
    global("g", g.function(0, 2));
    Asm &f = fn("f");
    f.line(10).load_global("g").call_function(0).ret();
    nb_obj_t exc = run_exc(f.function(0, 1));
    EXPECT_EQ(test_traceback(exc), "Traceback (most recent call last):\r\n"
                                   "  File \"t.py\", line 10, in f\r\n"
                                   "  File \"t.py\", line 20, in g\r\n"
                                   "ValueError: deep\n");
}

// def f():
//     try:
//         raise ValueError('v')
//     except ValueError:
//         raise                      # line 5: no second entry
TEST_F(LoopTest, BareRaiseReRaisesWithoutANewEntry) {
    Asm &a = fn("f");
    AsmLabel h = a.new_label(), n = a.new_label(), end = a.new_label();
    a.line(2).jump(NB_BC_SETUP_EXCEPT, h);
    a.line(3);
    raise_new(a, "ValueError", "v");
    a.jump(NB_BC_POP_EXCEPT_JUMP, end);
    a.place(h).line(4);
    except_clause(a, "ValueError", n);
    a.line(5).op(NB_BC_RAISE_LAST);
    a.place(n).op(NB_BC_END_FINALLY);
    a.place(end).op(NB_BC_LOAD_CONST_NONE).ret();
    nb_obj_t exc = run_exc(a.function(0, 4, 1));
    EXPECT_EQ(test_traceback(exc), "Traceback (most recent call last):\r\n"
                                   "  File \"t.py\", line 3, in f\r\n"
                                   "ValueError: v\n");
    // Outside any handler there is nothing to re-raise.
    Asm &b = fn("b");
    b.line(7).op(NB_BC_RAISE_LAST);
    EXPECT_EQ(run(b.function(0, 1)), "RuntimeError: no active exception to reraise");
}

// def f():
//     try:
//         raise ValueError('first')
//     except ValueError:
//         1 // 0                     # fails inside the handler: context is the ValueError
TEST_F(LoopTest, FailingOperationInsideAHandlerGetsTheContext) {
    Asm &a = fn("f");
    AsmLabel h = a.new_label(), n = a.new_label(), end = a.new_label();
    a.line(2).jump(NB_BC_SETUP_EXCEPT, h);
    a.line(3);
    raise_new(a, "ValueError", "first");
    a.jump(NB_BC_POP_EXCEPT_JUMP, end);
    a.place(h).line(4);
    except_clause(a, "ValueError", n);
    a.line(5).load_int(1).load_int(0).binary(NB_BINARY_OP_FLOOR_DIVIDE).op(POP_TOP);
    a.jump(NB_BC_POP_EXCEPT_JUMP, end);
    a.place(n).op(NB_BC_END_FINALLY);
    a.place(end).op(NB_BC_LOAD_CONST_NONE).ret();
    nb_obj_t exc = run_exc(a.function(0, 4, 1));
    ASSERT_TRUE(nb_obj_exception_match(exc, &nb_type_ZeroDivisionError));
    nb_obj_t context = nb_obj_exception_get_native(exc)->context;
    ASSERT_NE(context, NB_OBJ_NULL);
    EXPECT_EQ(test_exc_text(context), "ValueError: first");
    EXPECT_EQ(test_traceback(exc), "Traceback (most recent call last):\r\n"
                                   "  File \"t.py\", line 3, in f\r\n"
                                   "ValueError: first\n"
                                   "\nDuring handling of the above exception, another exception "
                                   "occurred:\n\n"
                                   "Traceback (most recent call last):\r\n"
                                   "  File \"t.py\", line 5, in f\r\n"
                                   "ZeroDivisionError: division by zero\n");
}

// def f():
//     try:
//         raise ValueError('a')
//     except ValueError:
//         try:
//             raise TypeError('b')
//         except TypeError:
//             g()                    # g raises KeyError: context is the TypeError
TEST_F(LoopTest, ContextIsTheInnermostRunningHandlerAcrossFrames) {
    Asm &g = fn("g");
    g.line(30);
    raise_new(g, "KeyError", "k");
    global("g", g.function(0, 2));
    Asm &a = fn("f");
    AsmLabel h1 = a.new_label(), n1 = a.new_label(), end1 = a.new_label();
    AsmLabel h2 = a.new_label(), n2 = a.new_label(), end2 = a.new_label();
    a.jump(NB_BC_SETUP_EXCEPT, h1);
    raise_new(a, "ValueError", "a");
    a.jump(NB_BC_POP_EXCEPT_JUMP, end1);
    a.place(h1);
    except_clause(a, "ValueError", n1);
    a.jump(NB_BC_SETUP_EXCEPT, h2);
    raise_new(a, "TypeError", "b");
    a.jump(NB_BC_POP_EXCEPT_JUMP, end2);
    a.place(h2);
    except_clause(a, "TypeError", n2);
    a.load_global("g").call_function(0).op(POP_TOP);
    a.jump(NB_BC_POP_EXCEPT_JUMP, end2);
    a.place(n2).op(NB_BC_END_FINALLY);
    a.place(end2).jump(NB_BC_POP_EXCEPT_JUMP, end1);
    a.place(n1).op(NB_BC_END_FINALLY);
    a.place(end1).op(NB_BC_LOAD_CONST_NONE).ret();
    nb_obj_t exc = run_exc(a.function(0, 4, 2));
    ASSERT_TRUE(nb_obj_exception_match(exc, &nb_type_KeyError)) << test_exc_text(exc);
    nb_obj_t ctx = nb_obj_exception_get_native(exc)->context;
    ASSERT_NE(ctx, NB_OBJ_NULL);
    EXPECT_EQ(test_exc_text(ctx), "TypeError: b");
    nb_obj_t outer = nb_obj_exception_get_native(ctx)->context;
    ASSERT_NE(outer, NB_OBJ_NULL);
    EXPECT_EQ(test_exc_text(outer), "ValueError: a");
}

// def f():
//     try:
//         raise ValueError('a')
//     except ValueError:
//         raise TypeError('b') from KeyError('c')
TEST_F(LoopTest, RaiseFromSetsTheCauseAndSuppressesTheContext) {
    Asm &a = fn("f");
    AsmLabel h = a.new_label(), n = a.new_label(), end = a.new_label();
    a.jump(NB_BC_SETUP_EXCEPT, h);
    raise_new(a, "ValueError", "a");
    a.jump(NB_BC_POP_EXCEPT_JUMP, end);
    a.place(h);
    except_clause(a, "ValueError", n);
    a.line(5);
    new_exc(a, "TypeError", "b");
    new_exc(a, "KeyError", "c");
    a.op(NB_BC_RAISE_FROM);
    a.place(n).op(NB_BC_END_FINALLY);
    a.place(end).op(NB_BC_LOAD_CONST_NONE).ret();
    nb_obj_t exc = run_exc(a.function(0, 4, 1));
    nb_obj_exception_t *e = nb_obj_exception_get_native(exc);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(test_exc_text(e->cause), "KeyError: c");
    EXPECT_EQ(test_exc_text(e->context), "ValueError: a");
    EXPECT_TRUE(e->suppress_context);
    std::string tb = test_traceback(exc);
    EXPECT_NE(tb.find("direct cause"), std::string::npos) << tb;
    EXPECT_EQ(tb.find("During handling"), std::string::npos) << tb;
}

// ---- finally and unwinding ----------------------------------------------------------------------

// def f():
//     try:
//         return 1
//     finally:
//         note(2)
TEST_F(LoopTest, ReturnRunsTheFinallyAndKeepsTheValue) {
    Asm &a = fn("f");
    AsmLabel fin = a.new_label();
    a.jump(NB_BC_SETUP_FINALLY, fin);
    a.load_int(1).ret();
    a.op(NB_BC_LOAD_CONST_NONE).place(fin);
    note_int(a, 2);
    a.op(NB_BC_END_FINALLY).op(NB_BC_LOAD_CONST_NONE).ret();
    EXPECT_EQ(run(a.function(0, 4, 1)), "1");
    EXPECT_EQ(joined(notes), "2");
}

// def f():
//     try:
//         return 1
//     finally:
//         return 3
TEST_F(LoopTest, ReturnInsideFinallyReplacesTheValue) {
    Asm &a = fn("f");
    AsmLabel fin = a.new_label();
    a.jump(NB_BC_SETUP_FINALLY, fin);
    a.load_int(1).ret();
    a.op(NB_BC_LOAD_CONST_NONE).place(fin);
    a.load_int(3).ret();
    a.op(NB_BC_END_FINALLY).op(NB_BC_LOAD_CONST_NONE).ret();
    EXPECT_EQ(run(a.function(0, 4, 1)), "3");
}

// Guards the unwinding tests: a loop that never ends is stopped by a keyboard interrupt.
void stop_runaway_loops() {
    test_background_hook = [] {
        if (test_background_runs == 10000) {
            nb_sched_keyboard_interrupt();
        }
    };
}

// Marks the value stack so that a test sees whether the loop left it balanced: 99 is pushed
// first and returned last.
//
// def f(seq):
//     for x in seq:
//         try:
//             <body>
//         finally:
//             <fin>
//     return 99       (99 pushed before the loop, returned from the stack)
struct ForTryFinally {
    Asm &a;
    AsmLabel top, exit, brk, fin;
    ForTryFinally(Asm &a_)
        : a(a_), top(a.new_label()), exit(a.new_label()), brk(a.new_label()), fin(a.new_label()) {
        a.params({"seq"}, {});
        a.load_int(99).load_fast(0).op(NB_BC_GET_ITER_STACK);
        a.place(top).jump(NB_BC_FOR_ITER, exit).store_fast(1);
        a.jump(NB_BC_SETUP_FINALLY, fin);
    }
    void to_finally() { a.op(NB_BC_LOAD_CONST_NONE).place(fin); }
    nb_obj_t finish() {
        a.op(NB_BC_END_FINALLY).jump(NB_BC_JUMP, top);
        a.place(exit).place(brk).ret();
        return a.function(2, 8, 1);
    }
};

nb_obj_t seq3() {
    nb_obj_t items[3] = {I(1), I(2), I(3)};
    return test_keep(nb_obj_new_list(3, items));
}

TEST_F(LoopTest, BreakOutOfForThroughFinallyRunsItAndDropsTheIterator) {
    ForTryFinally t(fn("f"));
    note_int(t.a, 0);
    t.a.unwind_jump(t.brk, 1, true);
    t.to_finally();
    t.a.load_global("note").load_fast(1).call_function(1).op(POP_TOP);
    nb_obj_t f = t.finish();
    EXPECT_EQ(run(f, {seq3()}), "99");
    EXPECT_EQ(joined(notes), "0 1");
}

TEST_F(LoopTest, ContinueThroughFinallyRunsItEveryTime) {
    ForTryFinally t(fn("f"));
    t.a.unwind_jump(t.top, 1, false);
    t.to_finally();
    t.a.load_global("note").load_fast(1).call_function(1).op(POP_TOP);
    EXPECT_EQ(run(t.finish(), {seq3()}), "99");
    EXPECT_EQ(joined(notes), "1 2 3");
}

// for x in seq:
//     try:
//         note(x)
//     finally:
//         break          # the finally body's first instruction: the block is already entered
TEST_F(LoopTest, BreakFirstInAFinallyBodyLeavesTheLoop) {
    stop_runaway_loops();
    ForTryFinally t(fn("f"));
    t.a.load_global("note").load_fast(1).call_function(1).op(POP_TOP);
    t.to_finally();
    t.a.unwind_jump(t.brk, 1, true);
    EXPECT_EQ(run(t.finish(), {seq3()}), "99");
    EXPECT_EQ(joined(notes), "1");
}

//     finally:
//         continue       # first instruction again: next item, not the same finally again
TEST_F(LoopTest, ContinueFirstInAFinallyBodyGoesOn) {
    stop_runaway_loops();
    ForTryFinally t(fn("f"));
    t.a.load_global("note").load_fast(1).call_function(1).op(POP_TOP);
    t.to_finally();
    t.a.unwind_jump(t.top, 1, false);
    EXPECT_EQ(run(t.finish(), {seq3()}), "99");
    EXPECT_EQ(joined(notes), "1 2 3");
}

//     try:
//         raise ValueError('lost')
//     finally:
//         break          # an exception in flight is dropped with its finally
TEST_F(LoopTest, BreakInFinallyDropsTheExceptionInFlight) {
    stop_runaway_loops();
    ForTryFinally t(fn("f"));
    raise_new(t.a, "ValueError", "lost");
    t.to_finally();
    t.a.unwind_jump(t.brk, 1, true);
    EXPECT_EQ(run(t.finish(), {seq3()}), "99");
}

// for x in seq:
//     try:
//         try:
//             break
//         finally:
//             note(1)
//     finally:
//         note(2)
TEST_F(LoopTest, BreakThroughTwoFinallyBlocksRunsBothInnermostFirst) {
    Asm &a = fn("f");
    AsmLabel top = a.new_label(), exit = a.new_label(), f1 = a.new_label(), f2 = a.new_label();
    a.params({"seq"}, {});
    a.load_int(99).load_fast(0).op(NB_BC_GET_ITER_STACK);
    a.place(top).jump(NB_BC_FOR_ITER, exit).store_fast(1);
    a.jump(NB_BC_SETUP_FINALLY, f2);
    a.jump(NB_BC_SETUP_FINALLY, f1);
    a.unwind_jump(exit, 2, true);
    a.op(NB_BC_LOAD_CONST_NONE).place(f1);
    note_int(a, 1);
    a.op(NB_BC_END_FINALLY);
    a.op(NB_BC_LOAD_CONST_NONE).place(f2);
    note_int(a, 2);
    a.op(NB_BC_END_FINALLY).jump(NB_BC_JUMP, top);
    // The break target skips the for loop's normal exit; both land on the return.
    a.place(exit).ret();
    EXPECT_EQ(run(a.function(2, 10, 2), {seq3()}), "99");
    EXPECT_EQ(joined(notes), "1 2");
}

// ---- with ---------------------------------------------------------------------------------------

// A context manager recording its calls: __enter__ returns 'in'; __exit__ notes its three
// arguments and returns the manager's `suppress` flag.
struct manager_t {
    nb_obj_base_t base;
    bool suppress;
};
nb_obj_t mgr_enter(nb_obj_t) {
    return vm_str("in");
}
nb_obj_t mgr_exit(size_t n, const nb_obj_t *args) {
    std::string s = "exit(";
    for (size_t i = 1; i < n; ++i) {
        nb_obj_t v = args[i];
        std::string text = nb_obj_is_exception_instance(v) ? "exc"
                           : nb_obj_is_exact_type(v, &nb_type_type)
                               ? qstr_str(nb_obj_to_ptr<nb_obj_type_t>(v)->name)
                               : test_repr(v, PRINT_STR);
        s += (i > 1 ? "," : "") + text;
    }
    LoopTest::notes.push_back(s + ")");
    return nb_obj_new_bool(nb_obj_to_ptr<manager_t>(args[0])->suppress);
}
NB_DEFINE_CONST_FUN_OBJ_1(mgr_enter_obj, mgr_enter);
NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(mgr_exit_obj, 4, 4, mgr_exit);
const nb_rom_map_elem_t mgr_table[] = {
    {nb_obj_new_qstr(NB_QSTR___enter__), NB_ROM_PTR(&mgr_enter_obj)},
    {nb_obj_new_qstr(NB_QSTR___exit__), NB_ROM_PTR(&mgr_exit_obj)},
};
const nb_obj_dict_t mgr_dict = {{&nb_type_dict}, {1, 1, 1, 2, 2, (nb_map_elem_t *)mgr_table}};
NB_DEFINE_TYPE(mgr_type, 1, NB_QSTR_Manager, NB_TYPE_FLAG_NONE, nb_slot_locals_dict(&mgr_dict));

nb_obj_t manager(bool suppress) {
    manager_t *m = nb_obj_malloc<manager_t>(&mgr_type);
    m->suppress = suppress;
    return test_keep(NB_OBJ_FROM_PTR(m));
}

// def f(m):
//     with m as v:
//         note(v)
//         <body>
//     return 'after'
nb_obj_t with_function(Asm &a, const std::function<void(Asm &)> &body) {
    AsmLabel cleanup = a.new_label();
    a.params({"m"}, {});
    a.load_fast(0).jump(NB_BC_SETUP_WITH, cleanup).store_fast(1);
    a.load_global("note").load_fast(1).call_function(1).op(POP_TOP);
    body(a);
    a.op(NB_BC_LOAD_CONST_NONE).place(cleanup).op(NB_BC_WITH_CLEANUP).op(NB_BC_END_FINALLY);
    a.load_str("after").ret();
    return a.function(2, 8, 1);
}

TEST_F(LoopTest, WithCallsExitWithNonesOnNormalExit) {
    nb_obj_t f = with_function(fn("f"), [](Asm &) {});
    EXPECT_EQ(run(f, {manager(false)}), "'after'");
    EXPECT_EQ(joined(notes), "'in' exit(None,None,None)");
}

TEST_F(LoopTest, WithExitSeesTheExceptionAndMaySuppressIt) {
    auto body = [](Asm &a) { raise_new(a, "ValueError", "w"); };
    EXPECT_EQ(run(with_function(fn("f"), body), {manager(false)}), "ValueError: w");
    EXPECT_EQ(joined(notes), "'in' exit(ValueError,exc,None)");
    notes.clear();
    EXPECT_EQ(run(with_function(fn("g"), body), {manager(true)}), "'after'");
    EXPECT_EQ(joined(notes), "'in' exit(ValueError,exc,None)");
}

TEST_F(LoopTest, ReturnThroughWithCallsExitAndKeepsTheValue) {
    auto body = [](Asm &a) { a.load_int(7).ret(); };
    EXPECT_EQ(run(with_function(fn("f"), body), {manager(true)}), "7");
    EXPECT_EQ(joined(notes), "'in' exit(None,None,None)");
}

TEST_F(LoopTest, WithOnAnObjectWithoutExit) {
    nb_obj_t f = with_function(fn("f"), [](Asm &) {});
    EXPECT_EQ(run(f, {I(1)}), "AttributeError: 'int' object has no attribute '__exit__'");
}

// ---- Polling points ---------------------------------------------------------------------------

// def f():
//     while True:
//         pass           # line 3
TEST_F(LoopTest, KeyboardInterruptInATightLoopIsRaisedAtTheJump) {
    test_background_hook = [] {
        if (test_background_runs == 50) {
            nb_sched_keyboard_interrupt();
        }
    };
    Asm &a = fn("f");
    AsmLabel top = a.new_label();
    a.line(2).place(top).line(3).jump(NB_BC_JUMP, top);
    nb_obj_t f = a.function(0, 1);
    nb_obj_t exc = run_exc(f);
    EXPECT_EQ(exc, NB_OBJ_FROM_PTR(&NB_STATE_VM(nb_kbd_exception)));
    EXPECT_EQ(NB_STATE_THREAD(nb_pending_exception), NB_OBJ_NULL);
    EXPECT_GT(test_wake_count, 0);
    EXPECT_EQ(test_traceback(exc), "Traceback (most recent call last):\r\n"
                                   "  File \"t.py\", line 3, in f\r\n"
                                   "KeyboardInterrupt: \n");
    // Raised again, the shared object starts from a clean traceback: the interrupt side only
    // posts the word, the main thread resets the object when it takes it.
    test_background_runs = 0;
    nb_sched_keyboard_interrupt();
    size_t n;
    size_t *values;
    nb_obj_exception_get_traceback(exc, &n, &values);
    EXPECT_EQ(n, 3u) << "the interrupt side touched the object";
    exc = run_exc(f);
    nb_obj_exception_get_traceback(exc, &n, &values);
    EXPECT_EQ(n, 3u);
}

// def f():
//     try:
//         while True: pass
//     except KeyboardInterrupt:
//         return 'stopped'
TEST_F(LoopTest, KeyboardInterruptCanBeCaught) {
    test_background_hook = [] {
        if (test_background_runs == 5) {
            nb_sched_keyboard_interrupt();
        }
    };
    Asm &a = fn("f");
    AsmLabel h = a.new_label(), top = a.new_label(), n = a.new_label();
    a.jump(NB_BC_SETUP_EXCEPT, h);
    a.place(top).jump(NB_BC_JUMP, top);
    a.place(h);
    except_clause(a, "KeyboardInterrupt", n);
    a.load_str("stopped").ret();
    a.place(n).op(NB_BC_END_FINALLY);
    EXPECT_EQ(run(a.function(0, 4, 1)), "'stopped'");
}

// def f():
//     interrupt()        # plain call: no check; the return runs callbacks only
//     return 1
TEST_F(LoopTest, ReturnRunsCallbacksButLeavesThePendingException) {
    Asm &a = fn("f");
    a.load_global("interrupt").call_function(0).op(POP_TOP).load_int(1).ret();
    nb_obj_t f = a.function(0, 1);
    EXPECT_EQ(nb_call_function_0(f), I(1));
    EXPECT_EQ(test_background_runs, 1);
    EXPECT_NE(NB_STATE_THREAD(nb_pending_exception), NB_OBJ_NULL);
    // The next check raises it.
    EXPECT_EQ(test_raises([] { nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); }),
              "KeyboardInterrupt: ");
}

// def f(o):
//     o.method()         # method call: checked right after it
//     note(1)
TEST_F(LoopTest, MethodCallIsAPollingPoint) {
    Asm &a = fn("f");
    a.params({"o"}, {});
    a.line(2).load_fast(0).op_name(NB_BC_LOAD_METHOD, "interrupt");
    a.op_uint(NB_BC_CALL_METHOD, 0).op(POP_TOP);
    note_int(a, 1);
    a.op(NB_BC_LOAD_CONST_NONE).ret();
    // A module-like object whose attribute `interrupt` is the native function.
    nb_obj_t globals = test_keep(nb_obj_new_dict(1));
    nb_obj_dict_store(globals, vm_q("interrupt"), NB_ROM_PTR(&vm_interrupt_obj));
    nb_obj_module_t *m = nb_obj_malloc<nb_obj_module_t>(&nb_type_module);
    m->globals = nb_obj_to_ptr<nb_obj_dict_t>(globals);
    EXPECT_EQ(run(a.function(1, 3), {test_keep(NB_OBJ_FROM_PTR(m))}), "KeyboardInterrupt: ");
    EXPECT_TRUE(notes.empty());
}

// ---- Recursion --------------------------------------------------------------------------------

// def f(): return f()
nb_obj_t recursive(Asm &a) {
    a.line(1).load_global("f").call_function(0).ret();
    return a.function(0, 1);
}

// On the board's Python value stack (2048 bytes) the frames run out first.
class BoardPystackTest : public LoopTest {
  protected:
    BoardPystackTest() : LoopTest(2048) {}
};

TEST_F(BoardPystackTest, UnboundedRecursionExhaustsThePystackCleanly) {
    nb_obj_t f = recursive(fn("f"));
    global("f", f);
    EXPECT_EQ(run(f), "RuntimeError: pystack exhausted");
    // And the program goes on.
    EXPECT_EQ(run(fn("g").load_int(5).ret().function(0, 1)), "5");
}

// On the board's machine stack, with a value stack too big to run out first.
class BoardStackTest : public LoopTest {
  protected:
    BoardStackTest() : LoopTest(256 * 1024) {}
};

// The board's interpreter thread: 24288 bytes of stack, the limit 1 KiB below its size.
constexpr size_t BOARD_STACK = 24288;
constexpr uint8_t PAINT = 0xA5;

struct ThreadRun {
    nb_obj_t f;
    std::string result;
    char *top;
};

void *recursion_thread(void *arg) {
    ThreadRun *r = static_cast<ThreadRun *>(arg);
    char here;
    r->top = &here;
    nb_stack_set_top(&here);
    nb_stack_set_limit(BOARD_STACK - 1024);
    nb_obj_t exc = test_catch([&] { nb_call_function_0(r->f); });
    r->result = exc != NB_OBJ_NULL ? test_exc_text(exc) : "returned";
    return nullptr;
}

TEST_F(BoardStackTest, UnboundedRecursionStopsWithinTheBoardsMachineStack) {
    nb_obj_t f = recursive(fn("f"));
    global("f", f);
    // A painted stack for the thread: afterwards the deepest overwritten byte shows how much
    // the recursion, its error and the unwinding used.
    constexpr size_t mem_size = 256 * 1024;
    uint8_t *mem = static_cast<uint8_t *>(aligned_alloc(4096, mem_size));
    memset(mem, PAINT, mem_size);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstack(&attr, mem, mem_size), 0);
    ThreadRun r{f, "", nullptr};
    pthread_t th;
    ASSERT_EQ(pthread_create(&th, &attr, recursion_thread, &r), 0);
    pthread_join(th, nullptr);
    pthread_attr_destroy(&attr);
    size_t low = 0;
    while (low < mem_size && mem[low] == PAINT) {
        ++low;
    }
    size_t used = size_t(r.top - reinterpret_cast<char *>(mem + low));
    free(mem);
    RecordProperty("stack_bytes_used", int(used));
    EXPECT_EQ(r.result, "RuntimeError: maximum recursion depth exceeded");
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizers' frames are not the board's: only the plain build measures its depth.
    EXPECT_LE(used, BOARD_STACK) << "the check let the stack grow past the board's stack";
    EXPECT_GT(used, BOARD_STACK - 2048) << "the recursion stopped early";
#endif
    EXPECT_EQ(nb_pystack_usage(), 0u);
    nb_stack_set_limit(1024 * 1024 - 64 * 1024);
}

// ---- The loop's own checks ---------------------------------------------------------------------

TEST_F(LoopTest, UnboundLocalsAndDoubleDelete) {
    Asm &a = fn("f");
    a.line(2).load_fast(0).ret();
    EXPECT_EQ(run(a.function(1, 1)), "NameError: local variable referenced before assignment");
    Asm &b = fn("g");
    b.load_int(1).store_fast(0).op_uint(NB_BC_DELETE_FAST, 0).op_uint(NB_BC_DELETE_FAST, 0);
    b.op(NB_BC_LOAD_CONST_NONE).ret();
    EXPECT_EQ(run(b.function(1, 1)), "NameError: local variable referenced before assignment");
}

TEST_F(LoopTest, InvalidOpcodeEndsTheActivationWithoutTraceback) {
    Asm &a = fn("f");
    AsmLabel h = a.new_label();
    a.jump(NB_BC_SETUP_EXCEPT, h).byte(0x00);
    a.place(h).load_int(1).ret(); // never reached: no handler search
    nb_obj_t exc = run_exc(a.function(0, 2, 1));
    EXPECT_EQ(test_traceback(exc), "NotImplementedError: opcode\n");
}

TEST_F(LoopTest, StoreMapChecksItsTarget) {
    Asm &a = fn("f");
    a.op(NB_BC_LOAD_CONST_NONE).load_int(1).load_int(2).op(NB_BC_STORE_MAP).ret();
    nb_obj_t exc = run_exc(a.function(0, 3));
    ASSERT_NE(exc, NB_OBJ_NULL);
    EXPECT_TRUE(nb_obj_exception_match(exc, &nb_type_TypeError));
    Asm &b = fn("g");
    b.op_uint(NB_BC_BUILD_MAP, 1).load_int(1).load_int(2).op(NB_BC_STORE_MAP).ret();
    EXPECT_EQ(run(b.function(0, 3)), "{2: 1}");
}

} // namespace
