// Catch frames, exception objects, tracebacks, the stack-depth check and pending exceptions.

#include <string>

#include "core_support.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/stackctrl.h"
#include "py/state.h"

namespace {

// Raises, prints, chains and interrupts with the object core's exceptions and checks the exact
// text or state that results. Some tests push catch frames by hand to look at the frame and
// callback lists; others go through test_catch, which hands back the exception raised, or
// NB_OBJ_NULL if there was none. The tests share the interpreter state in nb_state_ctx, so those
// that change its stack limit, value stack or traceback storage put them back or clear them before
// they end. The recursion tests need a stack check to fire before the real stack runs out.
class ExceptTest : public CoreTest {};

nb_obj_t I0() {
    return nb_obj_new_small_int(0);
}

nb_obj_t exc_msg(const nb_obj_type_t *t, nb_rom_error_text_t m) {
    return nb_obj_new_exception_msg(t, m);
}

// ---- Catch frames ---------------------------------------------------------------------------

struct CallbackRecord {
    // Must stay the first member: log_callback gets a pointer to the node and casts it to the
    // whole record.
    nlr_jump_callback_node_t node;
    std::string *log;
    char tag;
};

void log_callback(nlr_jump_callback_node_t *node) {
    CallbackRecord *r = reinterpret_cast<CallbackRecord *>(node);
    r->log->push_back(r->tag);
}

// Registers a callback at each level and raises at the bottom; never returns.
[[noreturn]] __attribute__((noinline)) void raise_in_depth(int depth, std::string *log) {
    // The record lives in this call's own stack frame, and the raise abandons that frame without
    // returning. From depth 2 the tags are registered as '2', '1', '0', so running the newest
    // first logs "012".
    CallbackRecord rec = {{nullptr, nullptr}, log, char('0' + depth)};
    nlr_push_jump_callback(&rec.node, log_callback);
    if (depth == 0) {
        nb_raise_ValueError(NB_ERROR_TEXT("deep"));
    }
    raise_in_depth(depth - 1, log);
}

TEST_F(ExceptTest, NestedFramesLandInTheInnermostAndRunCallbacks) {
    std::string log;
    // Volatile because it changes between nlr_push and the jump back to it; a copy kept in a
    // register could be lost when the jump restores the registers.
    volatile int stage = 0;
    nlr_buf_t outer;
    if (nlr_push(&outer) == 0) {
        nlr_buf_t inner;
        if (nlr_push(&inner) == 0) {
            stage = 1;
            raise_in_depth(2, &log);
            FAIL() << "raise returned";
        } else {
            EXPECT_EQ(stage, 1);
            EXPECT_EQ(test_exc_text(inner.ret_val), "ValueError: deep");
            EXPECT_EQ(nb_state_ctx.thread.nlr_top, &outer); // already unlinked
            stage = 2;
        }
        // Callbacks ran innermost first, each once.
        EXPECT_EQ(log, "012");
        // The inner frame is already unlinked, so this raise lands in outer. KeyError also has to
        // match its base LookupError there.
        nlr_raise(nb_obj_new_exception(&nb_type_KeyError));
    } else {
        EXPECT_EQ(stage, 2);
        EXPECT_TRUE(nb_obj_exception_match(outer.ret_val, &nb_type_LookupError));
    }
    // Both lists must be empty again: a leftover entry would point into a stack frame that is
    // gone.
    EXPECT_EQ(nb_state_ctx.thread.nlr_top, nullptr);
    EXPECT_EQ(nb_state_ctx.thread.nlr_jump_callback_top, nullptr);
}

TEST_F(ExceptTest, JumpRestoresTheValueStackPointer) {
    uint8_t pystack[64];
    nb_state_ctx.thread.pystack_start = pystack;
    // nlr_push records this offset of 8. The body then moves the pointer to 40 before raising, and
    // the jump has to bring it back to 8.
    nb_state_ctx.thread.pystack_cur = pystack + 8;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nb_state_ctx.thread.pystack_cur = pystack + 40;
        nb_raise_TypeError(nullptr);
    }
    EXPECT_EQ(nb_state_ctx.thread.pystack_cur, pystack + 8);
    // The value stack is a local array, so its address must not stay in the shared state after the
    // test returns.
    nb_state_ctx.thread.pystack_start = nb_state_ctx.thread.pystack_cur = nullptr;
}

// ---- Objects, printing and attributes ----------------------------------------------------------

TEST_F(ExceptTest, PrintForms) {
    // Given a type instead of an instance, the call makes an instance with no arguments, hence the
    // empty text and the empty parentheses.
    nb_obj_t bare = nb_make_raise_obj(NB_OBJ_FROM_PTR(&nb_type_ValueError));
    EXPECT_TRUE(nb_obj_exception_match(bare, &nb_type_ValueError));
    EXPECT_EQ(test_repr(bare, PRINT_STR), "");
    EXPECT_EQ(test_repr(bare, PRINT_REPR), "ValueError()");
    nb_obj_t one = nb_obj_new_exception_arg1(&nb_type_ValueError, nb_obj_new_small_int(1));
    EXPECT_EQ(test_repr(one, PRINT_REPR), "ValueError(1,)");
    nb_obj_t x = nb_obj_new_qstr(qstr_from_str("x"));
    nb_obj_t two[2] = {nb_obj_new_small_int(2), x};
    EXPECT_EQ(test_exc_text(nb_obj_new_exception_args(&nb_type_OSError, 2, two)),
              "OSError: [Errno 2] No such file/directory: x");
    // Passes the same array with a count of 1, so x is left out and the text ends after the
    // error's description.
    EXPECT_EQ(test_exc_text(nb_obj_new_exception_args(&nb_type_OSError, 1, two)),
              "OSError: [Errno 2] No such file/directory");
    // Three arguments do not get the errno form; they print as a plain tuple.
    nb_obj_t three[3] = {x, x, x};
    EXPECT_EQ(test_exc_text(nb_obj_new_exception_args(&nb_type_OSError, 3, three)),
              "OSError: ('x', 'x', 'x')");
    // The TypeError comes back as the return value to be raised by the caller; it is not raised
    // here.
    EXPECT_EQ(test_exc_text(nb_make_raise_obj(nb_obj_new_small_int(3))),
              "TypeError: exceptions must derive from BaseException");
}

TEST_F(ExceptTest, FormattedMessages) {
    nb_obj_t e = nb_obj_new_exception_msg_varg(
        &nb_type_TypeError, NB_ERROR_TEXT("%q must be of type %q or %q, not %q"),
        unsigned(NB_QSTR___cause__), unsigned(NB_QSTR_BaseException), unsigned(NB_QSTR_NoneType),
        unsigned(NB_QSTR_int));
    EXPECT_EQ(test_exc_text(e),
              "TypeError: __cause__ must be of type BaseException or NoneType, not int");
    // A text longer than the message grows the buffer.
    std::string longtext(300, 'z');
    nb_obj_t f =
        nb_obj_new_exception_msg_varg(&nb_type_ValueError, NB_ERROR_TEXT("%s"), longtext.c_str());
    EXPECT_EQ(test_exc_text(f), "ValueError: " + longtext);
}

// Two null slots ask for a load. If the exception has no such attribute, dest[0] stays null, and
// that is what the caller sees.
nb_obj_t load(nb_obj_t o, qstr attr) {
    nb_obj_t dest[2] = {NB_OBJ_NULL, NB_OBJ_NULL};
    nb_obj_exception_attr(o, attr, dest);
    return dest[0];
}

// The sentinel in dest[0] marks a store of dest[1]. The handler sets dest[0] to null once it has
// taken the value, so an untouched sentinel means the store was refused.
bool store(nb_obj_t o, qstr attr, nb_obj_t v) {
    nb_obj_t dest[2] = {NB_OBJ_SENTINEL, v};
    nb_obj_exception_attr(o, attr, dest);
    return dest[0] == NB_OBJ_NULL;
}

TEST_F(ExceptTest, Attributes) {
    nb_obj_t stop = nb_obj_new_exception_arg1(&nb_type_StopIteration, nb_obj_new_small_int(5));
    EXPECT_EQ(load(stop, NB_QSTR_value), nb_obj_new_small_int(5));
    nb_obj_t ve = nb_obj_new_exception_arg1(&nb_type_ValueError, nb_obj_new_small_int(5));
    EXPECT_EQ(load(ve, NB_QSTR_value), NB_OBJ_NULL); // only StopIteration has it
    EXPECT_EQ(load(ve, NB_QSTR___cause__), nb_const_none);
    EXPECT_TRUE(store(ve, NB_QSTR___cause__, nb_const_none));
    EXPECT_EQ(load(ve, NB_QSTR___cause__), nb_const_none);
    EXPECT_TRUE(store(ve, NB_QSTR___cause__, stop));
    EXPECT_EQ(load(ve, NB_QSTR___cause__), stop);
    EXPECT_EQ(load(ve, NB_QSTR___suppress_context__), nb_const_true);
    // A known attribute with a value of the wrong type raises, unlike the store to args below,
    // which is declined without an exception.
    nb_obj_t err = test_catch([&] { store(ve, NB_QSTR___cause__, nb_obj_new_small_int(1)); });
    EXPECT_EQ(test_exc_text(err),
              "TypeError: __cause__ must be of type BaseException or None, not int");
    err = test_catch([&] { store(ve, NB_QSTR___traceback__, nb_obj_new_small_int(1)); });
    EXPECT_EQ(test_exc_text(err),
              "TypeError: __traceback__ must be of type traceback or NoneType, not int");
    EXPECT_FALSE(store(ve, NB_QSTR_args, nb_const_none)); // falls through to the generic error
    // One argument is enough for errno, and strerror is looked up from it; filename has no
    // argument to come from and reads as None.
    nb_obj_t os1 = nb_obj_new_exception_arg1(&nb_type_OSError, nb_obj_new_small_int(2));
    EXPECT_EQ(test_repr(load(os1, NB_QSTR_strerror), PRINT_STR), "No such file/directory");
    EXPECT_EQ(load(os1, NB_QSTR_errno), nb_obj_new_small_int(2));
    EXPECT_EQ(load(os1, NB_QSTR_filename), nb_const_none);
}

// ---- Tracebacks --------------------------------------------------------------------------------

TEST_F(ExceptTest, TracebackLimitsAndBareBlockNames) {
    nb_obj_t e = exc_msg(&nb_type_ValueError, NB_ERROR_TEXT("bad value"));
    qstr file = qstr_from_str("code.py");
    // Entries arrive innermost first as the exception travels outward.
    nb_obj_exception_add_traceback(e, file, 30, qstr_from_str("inner"));
    nb_obj_exception_add_traceback(e, file, 20, qstr_from_str("middle"));
    nb_obj_exception_add_traceback(e, file, 10, 0);
    struct Case {
        int limit;
        const char *lines;
    };
    const Case cases[] = {
        {0, "  File \"code.py\", line 10\n  File \"code.py\", line 20, in middle\r\n"
            "  File \"code.py\", line 30, in inner\r\n"},
        {2, "  File \"code.py\", line 10\n  File \"code.py\", line 20, in middle\r\n"},
        {-1, "  File \"code.py\", line 30, in inner\r\n"},
        {-5, "  File \"code.py\", line 30, in inner\r\n  File \"code.py\", line 20, in middle\r\n"
             "  File \"code.py\", line 10\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(test_traceback(e, c.limit),
                  std::string("Traceback (most recent call last):\r\n") + c.lines +
                      "ValueError: bad value\n")
            << c.limit;
    }
}

TEST_F(ExceptTest, ChainedExceptionsAndCycles) {
    nb_obj_t first = exc_msg(&nb_type_KeyError, NB_ERROR_TEXT("first"));
    nb_obj_t second = exc_msg(&nb_type_ValueError, NB_ERROR_TEXT("second"));
    nb_obj_exception_set_context(second, first);
    EXPECT_EQ(test_traceback(second),
              "KeyError: first\n\nDuring handling of the above exception, another exception "
              "occurred:\n\nValueError: second\n");
    // The context set above is still there, so this also shows that the cause wins when both are
    // present.
    nb_obj_exception_set_cause(second, first);
    EXPECT_EQ(test_traceback(second),
              "KeyError: first\n\nThe above exception was the direct cause of the following "
              "exception:\n\nValueError: second\n");
    // A cycle prints each exception a bounded number of times and ends.
    nb_obj_exception_set_context(first, second);
    // The loop is closed: second has first as its cause, and first has second as its context.
    std::string text = test_traceback(first);
    EXPECT_LT(text.size(), 600u);
    // A link that is not an exception is not followed.
    nb_obj_exception_get_native(first)->context = nb_obj_new_small_int(3);
    // The bad link was written straight into the native object, and the printer must check it
    // before following it.
    EXPECT_EQ(test_traceback(first), "KeyError: first\n");
}

TEST_F(ExceptTest, LowStackCutsTheChainWithoutRaising) {
    nb_obj_t first = exc_msg(&nb_type_KeyError, NB_ERROR_TEXT("first"));
    nb_obj_t second = exc_msg(&nb_type_ValueError, NB_ERROR_TEXT("second"));
    nb_obj_exception_set_context(second, first);
    size_t limit = nb_state_ctx.thread.stack_limit;
    // Room to print one exception, not enough to follow the chain.
    nb_stack_set_limit(nb_stack_usage() + NB_TRACEBACK_CHAIN_RESERVE - 1);
    std::string text;
    // A null result from test_catch shows that the chain was cut quietly, with no recursion error
    // escaping from the printer.
    nb_obj_t exc = test_catch([&] { text = test_traceback(second); });
    nb_stack_set_limit(limit);
    EXPECT_EQ(exc, NB_OBJ_NULL);
    EXPECT_EQ(text, "ValueError: second\n");
}

TEST_F(ExceptTest, TracebackCountsNeverWrap) {
    nb_obj_t e = nb_obj_new_exception(&nb_type_RuntimeError);
    nb_obj_exception_add_traceback(e, NB_QSTR__lt_module_gt_, 1, 0);
    // Stand in a full-size array for the 65,532 words before the limit.
    static size_t big[65535];
    // The first entry was added so that this record exists and its storage can be swapped. An
    // entry takes three words: 65,532 words are 21,844 entries, and one more gives exactly 65,535.
    nb_obj_traceback_t *tb = nb_obj_exception_get_native(e)->traceback;
    tb->data = big;
    tb->alloc = 65535;
    tb->len = 65532;
    nb_obj_exception_add_traceback(e, NB_QSTR__lt_module_gt_, 7, 0); // reaches 65,535
    nb_obj_exception_add_traceback(e, NB_QSTR__lt_module_gt_, 8, 0); // would pass it: dropped
    size_t n;
    size_t *values;
    nb_obj_exception_get_traceback(e, &n, &values);
    EXPECT_EQ(n, 65535u);
    // The line number is the middle word of the last entry. Finding 7 and not 8 shows that the
    // second entry was dropped without overwriting the first.
    EXPECT_EQ(values[65533], 7u);
    // Detaches the static array, which never came from the collected heap, before anything else
    // can use the traceback.
    tb->data = nullptr;
    tb->alloc = tb->len = 0;
}

// ---- Stack depth ----------------------------------------------------------------------------

__attribute__((noinline)) int recurse(int n) {
    nb_cstack_check();
    // Gives every level at least 128 bytes of stack that cannot be optimised away.
    volatile char pad[128];
    pad[0] = char(n);
    // Reading pad after the call keeps it from becoming a tail call, which would reuse one frame.
    // The two reads cancel out, so each level adds 1 and recurse(3) returns 3.
    return n == 0 ? 0 : recurse(n - 1) + pad[0] - pad[0] + 1;
}

TEST_F(ExceptTest, DeepRecursionHitsTheStackCheck) {
    size_t limit = nb_state_ctx.thread.stack_limit;
    // Allows 64 KiB beyond the current depth. At 128 bytes or more a level, that is used up within
    // about 512 levels, long before the million asked for.
    nb_stack_set_limit(nb_stack_usage() + 64 * 1024);
    nb_obj_t exc = test_catch([] { recurse(1000000); });
    nb_stack_set_limit(limit);
    EXPECT_EQ(test_exc_text(exc), "RuntimeError: maximum recursion depth exceeded");
}

// A chain of objects whose equality compares their children: nested data drives the recursion.
struct nested_t {
    // Comes first so that a pointer to the node can also be read as a pointer to a plain object.
    nb_obj_base_t base;
    nb_obj_t child;
};

nb_obj_t nested_binary(nb_binary_op_t op, nb_obj_t a, nb_obj_t b) {
    if (op != NB_BINARY_OP_EQUAL) {
        return NB_OBJ_NULL;
    }
    nb_obj_t ca = nb_obj_to_ptr<nested_t>(a)->child;
    nb_obj_t cb = nb_obj_to_ptr<nested_t>(b)->child;
    // Recurses through the generic nb_obj_equal and makes no stack check of its own, so the check
    // has to happen on that path.
    return nb_obj_new_bool(nb_obj_equal(ca, cb));
}

} // namespace

// A const at namespace scope has internal linkage unless it is first declared extern. Both lines
// stand outside the unnamed namespace, which would make the name internal anyway.
extern const nb_obj_type_def_t<1> test_type_nested;
NB_DEFINE_TYPE(test_type_nested, 1, NB_QSTR_tuple, NB_TYPE_FLAG_NONE,
               nb_slot_binary_op(nested_binary));

namespace {

TEST_F(ExceptTest, DeeplyNestedEqualityHitsTheStackCheck) {
    constexpr size_t depth = 200000;
    // Static because 400,000 nodes would not belong on the stack whose depth is being tested; it
    // also lets the lambda use them without a capture.
    static nested_t a[depth], b[depth];
    for (size_t i = 0; i < depth; ++i) {
        // Each node points to the next, and the last holds the integer 0, which ends the
        // comparison. The two chains share no node, so comparing identities cannot cut the walk
        // short.
        a[i] = {{&test_type_nested}, i + 1 < depth ? NB_OBJ_FROM_PTR(&a[i + 1]) : I0()};
        b[i] = {{&test_type_nested}, i + 1 < depth ? NB_OBJ_FROM_PTR(&b[i + 1]) : I0()};
    }
    nb_obj_t exc = test_catch([] { nb_obj_equal(NB_OBJ_FROM_PTR(&a[0]), NB_OBJ_FROM_PTR(&b[0])); });
    EXPECT_EQ(test_exc_text(exc), "RuntimeError: maximum recursion depth exceeded");
    // A shallow chain compares fine.
    EXPECT_TRUE(nb_obj_equal(NB_OBJ_FROM_PTR(&a[depth - 10]), NB_OBJ_FROM_PTR(&b[depth - 10])));
}

using ExceptDeathTest = ExceptTest;

TEST_F(ExceptDeathTest, JumpWithoutFrameAndAllocationOutsideARunGoToSafeMode) {
    EXPECT_DEATH(nlr_jump(nb_const_none), "safe mode 7");
    // The statement runs in a child process, so tearing down the heap there leaves this process's
    // heap intact for TearDown.
    EXPECT_DEATH(
        {
            gc_deinit();
            gc_alloc(16, 0);
        },
        "safe mode 3");
}

// ---- Pending exceptions -----------------------------------------------------------------------

TEST_F(ExceptTest, KeyboardInterruptOnlySetsThePendingWord) {
    nb_obj_t kbd = NB_OBJ_FROM_PTR(&nb_state_ctx.vm.nb_kbd_exception);
    // A traceback from an earlier interrupt is still on the shared object.
    nb_obj_exception_add_traceback(kbd, NB_QSTR__lt_module_gt_, 1, 0);
    size_t n;
    size_t *v;
    // The counter is global, so it is cleared to make the count below belong to this one
    // interrupt.
    test_wake_count = 0;
    nb_sched_keyboard_interrupt();
    EXPECT_EQ(nb_state_ctx.thread.nb_pending_exception, kbd);
    EXPECT_EQ(test_wake_count, 1);
    nb_obj_exception_get_traceback(kbd, &n, &v);
    // Three words are the one entry added above.
    EXPECT_EQ(n, 3u); // the interrupt side touched nothing but the word
    EXPECT_TRUE(nb_keyboard_interrupt_pending());
    nb_obj_t exc =
        test_catch([] { nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); });
    EXPECT_EQ(exc, kbd);
    nb_obj_exception_get_traceback(kbd, &n, &v);
    EXPECT_EQ(n, 0u); // reset by the main thread when taken
    // Zero means that every disabling of interrupts on the way was matched by an enabling.
    EXPECT_EQ(test_irq_depth, 0);
    EXPECT_EQ(nb_state_ctx.thread.nb_pending_exception, NB_OBJ_NULL);

    nb_sched_keyboard_interrupt();
    // Running callbacks alone neither raises the interrupt nor drops it; the clearing mode below
    // drops it without raising.
    EXPECT_EQ(test_catch([] { nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_ONLY); }), NB_OBJ_NULL);
    EXPECT_TRUE(nb_keyboard_interrupt_pending());
    EXPECT_EQ(
        test_catch([] { nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS); }),
        NB_OBJ_NULL);
    EXPECT_FALSE(nb_keyboard_interrupt_pending());
}

TEST_F(ExceptTest, PrintingStopsWhileAnInterruptIsPending) {
    nb_sched_keyboard_interrupt();
    EXPECT_EQ(test_repr(nb_obj_new_small_int(12)), "");
    // Taking the exception clears the pending word, so the same print call now gives its text.
    nb_take_pending_exception();
    EXPECT_EQ(test_repr(nb_obj_new_small_int(12)), "12");
}

} // namespace
