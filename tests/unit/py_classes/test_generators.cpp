// Generators: the instance record and its frame, each method, the resumption protocol (also
// straight through nb_obj_gen_resume), and frames that live across collections.

#include <gtest/gtest.h>

#include <string>

#include "classes_support.h"
#include "py/gc.h"
#include "py/objexcept.h"
#include "py/objgenerator.h"
#include "py/runtime.h"

// Checks generators from two sides. Table cases run a script and compare what it prints, which
// covers the methods a program can call. The other tests let a script leave a generator in a
// global, fetch that object and resume it through nb_obj_gen_resume, so they can look at the
// return kind, the result and the fields of the instance. The last tests put generators under
// pressure, with a forced collection before each resumption, a short machine stack and a small
// heap.
struct gen_case_t {
    const char *name;
    const char *src;
    const char *want;
};

class GenProgram : public ClassesTest, public ::testing::WithParamInterface<gen_case_t> {};

TEST_P(GenProgram, Prints) {
    // The comparison is exact, final newline included, so a script has to catch and print whatever
    // exception it wants checked.
    EXPECT_EQ(run(GetParam().src), GetParam().want);
}

// An unreachable yield, as after return 3, still makes the function a generator. In
// FinishedAnswersNone the first StopIteration carries the returned 3, so its args are (3,), while
// the second comes from a finished generator and has empty args. In PendThrow the exception is
// only stored: pend_throw prints None, and the following next raises it at the suspended yield,
// giving 'got p'. There h also calls pend_throw on itself while running, which is refused with
// ValueError. In YieldFromReturnValue the r comes before [1] because list drains outer before
// print runs.
static const gen_case_t gen_cases[] = {
    {"ThrowIntoUnstartedRaisesAtStart",
     "def g():\n    print('body')\n    yield 1\n"
     "x = g()\n"
     "try:\n    x.throw(ValueError('early'))\nexcept ValueError as e:\n    print('raised', e)\n"
     "print(list(x))\n",
     "raised early\n[]\n"},
    {"ThrowValueArgumentWins",
     "def g():\n    try:\n        yield\n    except Exception as e:\n        yield repr(e)\n"
     "x = g()\nnext(x)\nprint(x.throw(TypeError, ValueError('v')))\n"
     "y = g()\nnext(y)\nprint(y.throw(TypeError('t'), None))\n",
     "ValueError('v',)\nTypeError('t',)\n"},
    {"SendNonNoneToUnstarted",
     "def g():\n    yield 1\n"
     "x = g()\n"
     "try:\n    x.send(5)\nexcept TypeError as e:\n    print(e)\n"
     "print(x.send(None))\n",
     "can't send non-None value to a just-started generator\n1\n"},
    {"FinishedAnswersNone",
     "def g():\n    return 3\n    yield\n"
     "x = g()\n"
     "for i in range(2):\n"
     "    try:\n        next(x)\n    except StopIteration as e:\n        print(e.args)\n"
     "print(x.close())\n",
     "(3,)\n()\nNone\n"},
    {"CloseRunsFinallyOnce",
     "def g():\n    try:\n        yield 1\n    finally:\n        print('finally')\n"
     "x = g()\nnext(x)\nx.close()\nx.close()\nprint(list(x))\n"
     "y = g()\ny.close()\nprint(list(y))\n",
     "finally\n[]\n[]\n"},
    {"CloseIgnored",
     "def g():\n    try:\n        yield 1\n    except GeneratorExit:\n        yield 2\n"
     "x = g()\nnext(x)\n"
     "try:\n    x.close()\nexcept RuntimeError as e:\n    print(e)\n",
     "generator ignored GeneratorExit\n"},
    {"CloseSubclassOfGeneratorExitIsSuccess",
     "class Exit(GeneratorExit): pass\n"
     "def g():\n    try:\n        yield 1\n    except GeneratorExit:\n        raise Exit()\n"
     "x = g()\nnext(x)\nprint(x.close())\n",
     "None\n"},
    {"PendThrow",
     "def g():\n    try:\n        yield 1\n    except ValueError as e:\n        yield 'got ' + "
     "str(e)\n"
     "x = g()\nprint(next(x))\nprint(x.pend_throw(ValueError('p')))\nprint(next(x))\n"
     "def h():\n    yield me.pend_throw(1)\n"
     "me = h()\n"
     "try:\n    next(me)\nexcept ValueError as e:\n    print(e)\n",
     "1\nNone\ngot p\ngenerator already executing\n"},
    {"StopIterationInBody",
     "def g():\n    next(iter([]))\n    yield\n"
     "try:\n    list(g())\nexcept RuntimeError as e:\n    print(e)\n",
     "generator raised StopIteration\n"},
    {"YieldFromDelegatesSendThrowClose",
     "def inner():\n    try:\n        while True:\n            v = yield\n            print('inner "
     "got', v)\n"
     "    except KeyError:\n        print('inner KeyError')\n        yield 'k'\n"
     "    finally:\n        print('inner closed')\n"
     "def outer():\n    r = yield from inner()\n    print('not reached', r)\n"
     "x = outer()\nnext(x)\nx.send(1)\nprint(x.throw(KeyError()))\nx.close()\n",
     "inner got 1\ninner KeyError\nk\ninner closed\n"},
    {"YieldFromReturnValue",
     "def inner():\n    yield 1\n    return 'r'\n"
     "def outer():\n    print((yield from inner()))\n"
     "print(list(outer()))\n",
     "r\n[1]\n"},
    {"YieldFromThrowWithoutThrowMethod",
     "def outer():\n    yield from iter([1, 2])\n"
     "x = outer()\nnext(x)\n"
     "try:\n    x.throw(ValueError('v'))\nexcept ValueError as e:\n    print('ValueError', e)\n",
     "ValueError v\n"},
    {"MethodGeneratorBindsSelf",
     "class A:\n    def __init__(self): self.items = [1, 2]\n"
     "    def each(self):\n        for i in self.items:\n            yield i * 10\n"
     "print(list(A().each()), A.each.__name__)\n",
     "[10, 20] each\n"},
    {"BindingErrorsAtCall",
     "def g(a):\n    yield a\n"
     "try:\n    g()\nexcept TypeError as e:\n    print(e)\n",
     "function takes 1 positional arguments but 0 were given\n"},
};

INSTANTIATE_TEST_SUITE_P(Generators, GenProgram, ::testing::ValuesIn(gen_cases),
                         [](const ::testing::TestParamInfo<gen_case_t> &i) {
                             // GoogleTest builds the test name from this string, so each case
                             // needs a unique name made of letters, digits or underscores, without
                             // spaces.
                             return std::string(i.param.name);
                         });

// ---- The record and nb_obj_gen_resume -----------------------------------------------------------

class GenResume : public ClassesTest {};

// A new generator owns its whole frame: the state words follow the record, the stack is empty,
// the instance is idle.
TEST_F(GenResume, NewInstanceFrame) {
    // Calling g only binds the arguments; the body has not started when the fields are examined
    // below.
    ASSERT_EQ(run("def g(a, b):\n    yield a\n    yield b\nx = g(1, 2)\n"), "");
    nb_obj_t x = global("x");
    ASSERT_TRUE(nb_obj_is_exact_type(x, &nb_type_gen_instance));
    nb_obj_gen_instance_t *gen = nb_obj_to_ptr<nb_obj_gen_instance_t>(x);
    EXPECT_EQ(gen->pend_exc, nb_const_none);
    // A null ip marks a finished generator, as ReturnKinds checks, so a fresh one must have it
    // set.
    EXPECT_NE(gen->code_state.ip, nullptr);
    // The stack pointer addresses the topmost item, so an empty stack points one slot below
    // state[0]. The stack starts at the low end of the array that holds the locals at its high
    // end.
    EXPECT_EQ(gen->code_state.sp, &gen->code_state.state[0] - 1);
    EXPECT_EQ(gen->code_state.fun_bc, nb_obj_to_ptr<nb_obj_fun_bc_t>(global("g")));
    size_t n_state = gen->code_state.n_state;
    // Locals count down from the top of the state: a then b.
    EXPECT_EQ(gen->code_state.state[n_state - 1], nb_obj_new_small_int(1));
    EXPECT_EQ(gen->code_state.state[n_state - 2], nb_obj_new_small_int(2));
    // Record and state share one allocation, which the collector may round up, hence at least and
    // not equal.
    EXPECT_GE(gc_nbytes(gen), sizeof(nb_obj_gen_instance_t) + n_state * sizeof(nb_obj_t));
}

TEST_F(GenResume, ReturnKinds) {
    ASSERT_EQ(run("def g():\n    v = yield 'first'\n    return v\nx = g()\n"
                  "def bad():\n    raise KeyError('k')\n    yield\ny = bad()\n"),
              "");
    nb_obj_t x = global("x");
    nb_obj_t ret = NB_OBJ_NULL;
    // The null third argument means that nothing is thrown. The sent value is None because the
    // generator has not started; SendNonNoneToUnstarted shows another value being refused.
    EXPECT_EQ(nb_obj_gen_resume(x, nb_const_none, NB_OBJ_NULL, &ret), NB_VM_RETURN_YIELD);
    EXPECT_EQ(test_repr(ret), "'first'");
    // The 9 becomes the result of the yield expression, is stored in v and comes straight back as
    // the return value. A return is told from a yield by the kind alone, since both deliver their
    // value through ret.
    EXPECT_EQ(nb_obj_gen_resume(x, nb_obj_new_small_int(9), NB_OBJ_NULL, &ret),
              NB_VM_RETURN_NORMAL);
    EXPECT_EQ(ret, nb_obj_new_small_int(9));
    EXPECT_EQ(nb_obj_to_ptr<nb_obj_gen_instance_t>(x)->code_state.ip, nullptr);
    // Resuming a finished generator is allowed: the body does not run again, and the answer is a
    // normal return of None, not the earlier 9.
    EXPECT_EQ(nb_obj_gen_resume(x, nb_const_none, NB_OBJ_NULL, &ret), NB_VM_RETURN_NORMAL);
    EXPECT_EQ(ret, nb_const_none);

    nb_obj_t y = global("y");
    // The exception is handed back in ret and not raised through the caller, so no test_catch is
    // needed here.
    EXPECT_EQ(nb_obj_gen_resume(y, nb_const_none, NB_OBJ_NULL, &ret), NB_VM_RETURN_EXCEPTION);
    EXPECT_EQ(test_exc_text(ret), "KeyError: k");
    // After a failure the field holds None again, the same value a new instance has.
    EXPECT_EQ(nb_obj_to_ptr<nb_obj_gen_instance_t>(y)->pend_exc, nb_const_none);
}

// A thrown exception may enter a generator that has not started, whatever the send value.
TEST_F(GenResume, ThrowIgnoresSendValueBeforeStart) {
    ASSERT_EQ(run("def g():\n    yield\nx = g()\n"), "");
    nb_obj_t ret;
    nb_obj_t exc = nb_obj_new_exception(&nb_type_ValueError);
    // The 1 would be a TypeError on its own, but with an exception given it is not looked at.
    EXPECT_EQ(nb_obj_gen_resume(global("x"), nb_obj_new_small_int(1), exc, &ret),
              NB_VM_RETURN_EXCEPTION);
    // The very object passed in comes back, not a copy or a wrapper.
    EXPECT_EQ(ret, exc);
}

// Frames kept in generators survive collections: values the frame holds, its iterator and
// the exception blocks are found through the instance.
TEST_F(GenResume, FramesLiveAcrossCollections) {
    // The frame has several things to keep alive while suspended: the list keep, the loop's
    // iterator, the latest junk list and the open try block. Rebuilding junk on every pass leaves
    // garbage whose memory can be reused, so a value the collector missed would be likely to show
    // up as a wrong result.
    ASSERT_EQ(run("def g():\n    keep = [i for i in range(20)]\n    for i in range(50):\n"
                  "        try:\n            junk = [[j] for j in range(30)]\n"
                  "            yield (i, keep[i % 20], len(junk))\n"
                  "        finally:\n            pass\n"
                  "x = g()\n"),
              "");
    // Fifty resumptions match range(50), so every one must yield; one more would return normally.
    for (int i = 0; i < 50; ++i) {
        // The first collection comes before the body has started, the later ones while it is
        // suspended inside the try block.
        gc_collect();
        nb_obj_t ret;
        ASSERT_EQ(nb_obj_gen_resume(global("x"), nb_const_none, NB_OBJ_NULL, &ret),
                  NB_VM_RETURN_YIELD);
        // For i = 20 the index wraps to keep[0], so the expected text is (20, 0, 30).
        std::string want = "(" + std::to_string(i) + ", " + std::to_string(i % 20) + ", 30)";
        ASSERT_EQ(test_repr(ret), want);
    }
}

// Resuming is bounded by the machine stack like calls are: generators that resume each other
// without end stop with RuntimeError.
TEST_F(GenResume, NestedResumptionIsBounded) {
    // A limit of 24 KiB makes the recursion end after few levels. Each down(n) resumes down(n + 1)
    // from inside its own resumption, so the machine stack grows with n, and the error has to pass
    // through all suspended levels to reach the outer try.
    limit_stack(24 * 1024);
    EXPECT_EQ(run("def down(n):\n    yield next(down(n + 1))\n"
                  "try:\n    next(down(0))\nexcept RuntimeError as e:\n    print(e)\n"),
              "maximum recursion depth exceeded\n");
}

// ---- A small heap: collections run in the middle of everything ---------------------------------

class SmallHeap : public ClassesTest {
  protected:
    // The base fixture receives the heap size in bytes, here 49152.
    SmallHeap() : ClassesTest(48 * 1024) {}
};

// Instances, their native parts, bound methods, super() calls and suspended generators must all
// stay reachable through collections that happen at any allocation.
TEST_F(SmallHeap, ObjectsSurviveConstantCollections) {
    // Step i of one generator yields i for head, 4 for the node's length, 2 for extra and 10 for
    // junk, so i + 16. Over 300 steps that is 44850 + 4800 = 49650, and two generators give 99300.
    // The list keep drops its oldest entry once it exceeds 20, so older nodes become garbage while
    // newer ones must survive, and zip alternates between the two suspended frames.
    EXPECT_EQ(run("class Node(list):\n"
                  "    def __init__(self, v):\n"
                  "        super().__init__([v] * 4)\n"
                  "        self.tag = 'n%d' % v\n"
                  "    @property\n"
                  "    def head(self): return self[0]\n"
                  "class Leaf(Node):\n"
                  "    def __init__(self, v):\n"
                  "        super().__init__(v)\n"
                  "        self.extra = [v, v]\n"
                  "def walk(n):\n"
                  "    keep = []\n"
                  "    for i in range(n):\n"
                  "        node = Leaf(i)\n"
                  "        keep.append(node)\n"
                  "        if len(keep) > 20:\n"
                  "            keep.pop(0)\n"
                  "        junk = [str(j) for j in range(10)]\n"
                  "        yield node.head + len(node) + len(node.extra) + len(junk)\n"
                  "total = 0\n"
                  "gens = [walk(300), walk(300)]\n"
                  "for a, b in zip(gens[0], gens[1]):\n"
                  "    total += a + b\n"
                  "print(total)\n"),
              "99300\n");
}
