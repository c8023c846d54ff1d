// Classes and instances: the lookup order, class records, attribute paths with properties and
// descriptors, native bases, exceptions of user subclasses, subclass tests, and the machine
// stack bound on hierarchies deep enough to recurse.

#include <gtest/gtest.h>

#include <string>

#include "classes_support.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objtype.h"
#include "py/runtime.h"

// ---- Python-level behaviour, one program per case -----------------------------------------------

struct program_case_t {
    const char *name;
    const char *src;
    const char *want;
};

class ClassProgram : public ClassesTest, public ::testing::WithParamInterface<program_case_t> {};

TEST_P(ClassProgram, Prints) {
    EXPECT_EQ(run(GetParam().src), GetParam().want);
}

// Lookup follows the bases depth first: for C(A, B) with A(D) and B(D) the order is C, A, D, B, so
// DiamondIsDepthFirst prints D where the method order of CPython would give B. A native part is
// built after __init__ if that did not build it, so L([1, 2]) still holds its items although its
// __init__ does not call super(). An in-place operator without its own method makes a new object:
// a goes from 1 to 3 to 2 while b keeps 1.
static const program_case_t program_cases[] = {
    {"DiamondIsDepthFirst",
     "class D:\n    def m(self): return 'D'\n"
     "class A(D): pass\n"
     "class B(D):\n    def m(self): return 'B'\n"
     "class C(A, B): pass\n"
     "print(C().m())\n",
     "D\n"},
    {"LaterBaseFoundAfterFirstChain",
     "class A:\n    pass\n"
     "class B:\n    def m(self): return 'B'\n"
     "class C(A, B): pass\n"
     "print(C().m())\n",
     "B\n"},
    {"ObjectMethodsNotFoundOnInstances",
     "class A: pass\n"
     "print(hasattr(A(), '__setattr__'), hasattr(A, '__init__'), hasattr(object, '__init__'))\n",
     "False False True\n"},
    {"GetattrNotAskedForHooks",
     "class G:\n    def __getattr__(self, n):\n        print('asked', n)\n        return 1\n"
     "g = G()\n"
     "for n in ('__get__', '__set__', '__delete__', '__set_name__', '__setattr__',"
     " '__delattr__', '__getattr__', 'x'):\n    print(n, hasattr(g, n))\n",
     "__get__ False\n__set__ False\n__delete__ False\n__set_name__ False\n"
     "__setattr__ False\n__delattr__ False\n__getattr__ True\nasked x\nx True\n"},
    {"ReadOnlyPropertyRefusesStore",
     "class P:\n    @property\n    def v(self): return 1\n"
     "p = P()\n"
     "try:\n    p.v = 2\nexcept AttributeError as e:\n    print(e)\n"
     "try:\n    del p.v\nexcept AttributeError as e:\n    print(e)\n"
     "print(p.v, len(p.__dict__))\n",
     "can't set attribute 'v'\ncan't set attribute 'v'\n1 0\n"},
    {"DeleterOnlyProperty",
     "class P:\n    def _d(self): print('deleted')\n    v = property(None, None, _d)\n"
     "p = P()\n"
     "del p.v\n"
     "try:\n    p.v = 1\nexcept AttributeError as e:\n    print(e)\n"
     "try:\n    p.v\nexcept AttributeError as e:\n    print(e)\n",
     "deleted\ncan't set attribute 'v'\nunreadable attribute\n"},
    {"PropertyUnderSuper",
     "class A:\n    @property\n    def v(self): return 'A.v'\n"
     "class B(A):\n    @property\n    def v(self): return 'B+' + super().v\n"
     "print(B().v)\n",
     "B+A.v\n"},
    {"DescriptorGetGetsInstanceAndClass",
     "class D:\n    def __get__(self, obj, cls): return (type(obj).__name__, cls.__name__)\n"
     "class H:\n    d = D()\n"
     "class K(H): pass\n"
     "print(H().d, K().d, type(H.d).__name__)\n",
     "('H', 'H') ('K', 'K') D\n"},
    {"SetNameCalledInTableOrder",
     "class N:\n    def __set_name__(self, owner, name): print(owner.__name__, name)\n"
     "class H:\n    a = N()\n    b = N()\n",
     "H a\nH b\n"},
    {"EqWithoutHashIsUnhashable",
     "class E:\n    def __eq__(self, o): return True\n"
     "class S(E): pass\n"
     "class N: pass\n"
     "class X:\n    __hash__ = None\n"
     "for c in (E, S, X):\n"
     "    try:\n        hash(c())\n    except TypeError as e:\n        print(e)\n"
     "print(hash(N()) != hash(N()))\n",
     "unsupported type for __hash__: 'E'\nunsupported type for __hash__: 'S'\n"
     "unsupported type for __hash__: 'X'\nTrue\n"},
    {"HashResultIsAnyInteger",
     "class H:\n    def __hash__(self): return 7\n"
     "class T:\n    def __hash__(self): return True\n"
     "print(hash(H()), hash(T()))\n",
     "7 1\n"},
    {"SuperPrints",
     "class A:\n    def __repr__(self): return 'a!'\n"
     "class B(A): pass\n"
     "print(super(B, B()), super(B, B))\n",
     "<super: <class 'B'>, a!> <super: <class 'B'>, <class 'B'>>\n"},
    {"NotImplementedTriesReflected",
     "class A:\n    def __add__(self, o): return NotImplemented\n"
     "class B:\n    def __radd__(self, o): return 'B.__radd__'\n"
     "print(A() + B())\n"
     "try:\n    A() + 1\nexcept TypeError as e:\n    print(e)\n",
     "B.__radd__\nunsupported types for __add__: 'A', 'int'\n"},
    {"InplaceFallsBackToPlain",
     "class A:\n    def __init__(self, v): self.v = v\n"
     "    def __add__(self, o): return A(self.v + o)\n"
     "    def __sub__(self, o): return A(self.v - o)\n"
     "a = A(1)\nb = a\na += 2\na -= 1\nprint(a.v, b.v)\n",
     "2 1\n"},
    {"InitReturningValue",
     "class A:\n    def __init__(self): return 1\n"
     "try:\n    A()\nexcept TypeError as e:\n    print(e)\n",
     "__init__() should return None, not 'int'\n"},
    {"NewOfOtherClassSkipsInit",
     "class B:\n    pass\n"
     "class A:\n    def __new__(cls): return B()\n    def __init__(self): print('init')\n"
     "print(type(A()).__name__)\n",
     "B\n"},
    {"NewReturningOwnClassRunsInit",
     "class A:\n    def __new__(cls, x):\n        o = super().__new__(cls)\n        o.x = x\n"
     "        return o\n    def __init__(self, x): print('init', self.x, x)\n"
     "A(3)\n",
     "init 3 3\n"},
    {"NativePartBuiltAfterInit",
     "class L(list):\n    def __init__(self, items): self.n = 1\n"
     "l = L([1, 2])\nprint(l, l.n, len(l))\n",
     "[1, 2] 1 2\n"},
    {"NativePartBeforeSuperInit",
     "class L(list):\n    def __init__(self):\n        try:\n            len(self)\n"
     "        except NotImplementedError as e:\n            print(e)\n"
     "        super().__init__([5])\n"
     "print(L())\n",
     "Call super().__init__() before accessing native object.\n[5]\n"},
    {"NativeSubscriptGetsInstance",
     "class D(dict):\n    pass\n"
     "d = D(a=1)\nd['b'] = 2\ndel d['a']\nprint(d['b'], len(d), 'a' in d)\n",
     "2 1 False\n"},
    {"SpecialAccessorAfterSubclassing",
     "class A: pass\nclass B(A): pass\n"
     "A.f = lambda self: 1\n"
     "for name, v in (('p', property(lambda s: 1)), ('__setattr__', lambda s, n, v: 1)):\n"
     "    try:\n        setattr(A, name, v)\n    except AttributeError as e:\n        print(e)\n"
     "print(B().f())\n",
     "can't add special method to already-subclassed class\n"
     "can't add special method to already-subclassed class\n1\n"},
    {"SpecialAccessorAddedBeforeSubclassing",
     "class A:\n    def __init__(self): self.log = []\n"
     "A.__setattr__ = lambda self, n, v: object.__setattr__(self, n, v * 2)\n"
     "a = A()\na.x = 4\nprint(a.x)\n",
     "8\n"},
    {"LayoutConflict",
     "for bases in ((list, dict), (list, Exception)):\n"
     "    try:\n        type('X', bases, {})\n    except TypeError as e:\n        print(e)\n"
     "class L(list): pass\nclass M(list): pass\n"
     "class N(L, M): pass\n"
     "class E(ValueError, Exception): pass\n"
     "print(N([1]), E('e').args)\n",
     "multiple bases have instance lay-out conflict\n"
     "multiple bases have instance lay-out conflict\n[1] ('e',)\n"},
    {"UnacceptableBase",
     "def f(): pass\n"
     "try:\n    type('X', (type(f),), {})\nexcept TypeError as e:\n    print(e)\n",
     "type 'function' isn't an acceptable base type\n"},
    {"CallableOnlyWithCall",
     "class A: pass\nclass B:\n    def __call__(self, x): return x + 1\n"
     "print(callable(A()), callable(B()), B()(1), callable(A))\n"
     "try:\n    A()()\nexcept TypeError as e:\n    print(e)\n",
     "False True 2 True\n'A' object isn't callable\n"},
    {"StaticAndClassMethodArguments",
     "for t in (staticmethod, classmethod):\n"
     "    try:\n        t()\n    except TypeError as e:\n        print(e)\n"
     "    try:\n        t(len, f=1)\n    except TypeError as e:\n        print(e)\n",
     "function takes 1 positional arguments but 0 were given\n"
     "function doesn't take keyword arguments\n"
     "function takes 1 positional arguments but 0 were given\n"
     "function doesn't take keyword arguments\n"},
    {"NativeFunctionInClassIsStatic", "class A:\n    f = len\nprint(A().f([1, 2]), A.f('abc'))\n",
     "2 3\n"},
    {"BodyExceptionRestoresLocals",
     "try:\n    class A:\n        x = 1\n        raise ValueError('in body')\n"
     "except ValueError as e:\n    print(e)\n"
     "y = 5\nprint(y, 'x' in globals(), 'A' in globals())\n",
     "in body\n5 False False\n"},
    {"ClassCellSeesClass",
     "class A:\n    def who(self): return __class__.__name__\n"
     "    def again(self): return super().__class__ is super\n"
     "class B(A): pass\n"
     "print(B().who(), B().again())\n",
     "A True\n"},
    {"TypeDictOfNativeType",
     "print(type(list.__dict__['append']).__name__, list.__name__, int.__bases__)\n",
     "function list (<class 'object'>,)\n"},
};

INSTANTIATE_TEST_SUITE_P(Classes, ClassProgram, ::testing::ValuesIn(program_cases),
                         [](const ::testing::TestParamInfo<program_case_t> &i) {
                             // googletest makes the returned string part of the test's name, so
                             // each name must be unique within the array and consist of letters,
                             // digits and underscores.
                             return std::string(i.param.name);
                         });

// ---- Errors of class creation, object and super() -----------------------------------------------

static const program_case_t error_cases[] = {
    {"SuperFirstArg", "super(1, 2)", "first argument to super() must be type"},
    {"SuperUnrelated", "super(str, 1)",
     "super(type, obj): obj must be an instance or subtype of type"},
    {"SuperArgCount", "super(int)", "function takes 2 positional arguments but 1 were given"},
    {"TypeArgCount", "type(1, 2)", "type takes 1 or 3 arguments"},
    {"TypeNameNotStr", "type(1, (), {})", "name must be of type str, not int"},
    {"TypeDictNotDict", "type('X', (), [])", "dict must be of type dict, not list"},
    {"ObjectNewNotUserType", "object.__new__(list)", "__new__ arg must be a user-type"},
    {"ObjectDelattrAbsent", "class A: pass\nobject.__delattr__(A(), 'x')", "no such attribute"},
    {"ObjectSetattrName", "class A: pass\nobject.__setattr__(A(), 1, 2)",
     "name must be of type str, not int"},
    {"CantCreate", "type(iter([]))()", "can't create 'iterator' instances"},
};

class ClassError : public ClassesTest, public ::testing::WithParamInterface<program_case_t> {};

// The programs print nothing themselves, so the output is the one line "Type: message". Only the
// message is compared, not the type.
TEST_P(ClassError, Raises) {
    std::string out = run(GetParam().src);
    // The first ": " ends the type name. In "TypeError: super(type, obj): obj must be ..." it is
    // at 9, the message starts at 11, and the later colon stays part of it.
    size_t colon = out.find(": ");
    // No colon means that nothing was raised or that the exception had no text. The test must stop
    // here, because npos + 2 would wrap round to 1.
    ASSERT_NE(colon, std::string::npos) << out;
    EXPECT_EQ(out.substr(colon + 2), std::string(GetParam().want) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Classes, ClassError, ::testing::ValuesIn(error_cases),
                         [](const ::testing::TestParamInfo<program_case_t> &i) {
                             return std::string(i.param.name);
                         });

// ---- Records ------------------------------------------------------------------------------------

class ClassRecord : public ClassesTest {};

// A user class carries the fixed flags and slot indices; parent and protocol only with bases.
TEST_F(ClassRecord, FlagsAndSlots) {
    // Each class stands for one situation: A is subclassed and names no base, B has two bases of
    // which one is native, P holds a property and Q only inherits it.
    ASSERT_EQ(run("class A: pass\nclass B(A, list): pass\nclass P:\n"
                  "    x = property(lambda s: 1)\nclass Q(P): pass\n"),
              "");
    const nb_obj_type_t *a = nb_obj_to_ptr<nb_obj_type_t>(global("A"));
    const nb_obj_type_t *b = nb_obj_to_ptr<nb_obj_type_t>(global("B"));
    // Compared for equality, so an extra flag would fail too. A carries the subclassed flag only
    // because B was made from it; B has no subclass.
    EXPECT_EQ(a->flags, NB_TYPE_FLAG_USER_CLASS | NB_TYPE_FLAG_IS_SUBCLASSED);
    EXPECT_EQ(b->flags, NB_TYPE_FLAG_USER_CLASS);
    // A defines no methods at all and still has all nine handler slots, numbered 1 to 9: they come
    // with being a user class and do not depend on the class body.
    const uint8_t want[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const uint8_t got[] = {a->slot_index_make_new, a->slot_index_print,     a->slot_index_call,
                           a->slot_index_unary_op, a->slot_index_binary_op, a->slot_index_attr,
                           a->slot_index_subscr,   a->slot_index_iter,      a->slot_index_buffer};
    for (size_t i = 0; i < sizeof(want); ++i) {
        EXPECT_EQ(got[i], want[i]) << "slot " << i;
    }
    // The namespace comes next, at 10. Zero means that the slot is absent: A was made without
    // bases and has no parent entry, whereas B has one at 11.
    EXPECT_EQ(a->slot_index_locals_dict, 10);
    EXPECT_EQ(a->slot_index_parent, 0);
    EXPECT_EQ(b->slot_index_parent, 11);
    EXPECT_EQ(b->slot_index_protocol, 0);
    // With two bases the parent slot holds them as a tuple, so code that walks the parents has to
    // expect a tuple here.
    EXPECT_TRUE(nb_obj_is_exact_type(NB_OBJ_FROM_PTR(nb_type_get_parent(b)), &nb_type_tuple));
    // list is only B's second base and is still found; A has no native type above it and gives
    // null.
    EXPECT_EQ(nb_obj_native_base(b), &nb_type_list);
    EXPECT_EQ(nb_obj_native_base(a), nullptr);
    // A property in the namespace, or in a base, turns the special accessors on.
    uint16_t special = NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
    EXPECT_EQ(nb_obj_to_ptr<nb_obj_type_t>(global("P"))->flags & special, special);
    // Q has an empty body, so the flag can only come from its base.
    EXPECT_EQ(nb_obj_to_ptr<nb_obj_type_t>(global("Q"))->flags & special, special);
    EXPECT_EQ(a->flags & special, 0);
}

// An instance is its type word and attribute table, plus one word with a native base.
TEST_F(ClassRecord, InstanceLayout) {
    // Four words: one for the type and three for the attribute table. The slot subobj is not part
    // of the sizeof, because only instances with a native base get the extra word.
    static_assert(sizeof(nb_obj_instance_t) == 4 * sizeof(nb_obj_t));
    ASSERT_EQ(run("class A: pass\nclass L(list): pass\na = A()\nl = L([1])\n"), "");
    nb_obj_instance_t *a = nb_obj_to_ptr<nb_obj_instance_t>(global("a"));
    nb_obj_instance_t *l = nb_obj_to_ptr<nb_obj_instance_t>(global("l"));
    EXPECT_EQ(a->members.used, 0u);
    // The list built from [1] is an object of its own, held in the extra word; l is the wrapper
    // around it.
    EXPECT_TRUE(nb_obj_is_exact_type(l->subobj[0], &nb_type_list));
    // The cast takes either form, the instance or the bare list, and both times returns the list
    // in the slot, so a caller need not know which one it was given.
    EXPECT_EQ(nb_obj_cast_to_native_base(global("l"), &nb_type_list), l->subobj[0]);
    EXPECT_EQ(nb_obj_cast_to_native_base(l->subobj[0], &nb_type_list), l->subobj[0]);
    // Null is the answer where no such part exists: a has none, l holds a list and no tuple, and
    // object does not count as a native part of a.
    EXPECT_EQ(nb_obj_cast_to_native_base(global("a"), &nb_type_list), NB_OBJ_NULL);
    EXPECT_EQ(nb_obj_cast_to_native_base(global("l"), &nb_type_tuple), NB_OBJ_NULL);
    EXPECT_EQ(nb_obj_cast_to_native_base(global("a"), &nb_type_object), NB_OBJ_NULL);
    // A small int is a tagged value and not a pointer, so the cast has to sort it out before it
    // reads a type word.
    EXPECT_EQ(nb_obj_cast_to_native_base(nb_obj_new_small_int(1), &nb_type_list), NB_OBJ_NULL);

    // Before the native part is built the slot holds a marker that no caller may take.
    const nb_obj_type_t *native = nullptr;
    // Makes the instance without running __init__, the state in which __init__ itself first sees
    // self. It also reports the native base through its second argument, which starts as null so
    // that the next check proves it was set.
    nb_obj_instance_t *fresh = nb_obj_new_instance(l->base.type, &native);
    EXPECT_EQ(native, &nb_type_list);
    // The cast hides the marker by answering null, while the assertion below turns it into the
    // NotImplementedError that a program sees.
    EXPECT_EQ(nb_obj_cast_to_native_base(NB_OBJ_FROM_PTR(fresh), &nb_type_list), NB_OBJ_NULL);
    nb_obj_t exc = test_catch([&] { nb_obj_assert_native_inited(fresh->subobj[0]); });
    EXPECT_EQ(test_exc_text(exc),
              "NotImplementedError: Call super().__init__() before accessing native object.");
    // With a real list in the slot the same assertion lets the caller go on; test_catch returns
    // null when nothing was raised.
    EXPECT_EQ(test_catch([&] { nb_obj_assert_native_inited(l->subobj[0]); }), NB_OBJ_NULL);
}

// The __dict__ of an instance and of a user class is a fixed copy; of a native type, the
// read-only table itself.
TEST_F(ClassRecord, DictSnapshots) {
    ASSERT_EQ(run("class A:\n    k = 1\na = A()\na.x = 1\nd = a.__dict__\nc = A.__dict__\n"
                  "n = list.__dict__\n"),
              "");
    // A fixed map takes no stores; one made to this copy would not reach the instance.
    EXPECT_TRUE(nb_obj_dict_get_map(global("d"))->is_fixed);
    EXPECT_TRUE(nb_obj_dict_get_map(global("c"))->is_fixed);
    // The copy was taken after a.x was set and holds that single entry; k belongs to the class and
    // is not included.
    EXPECT_EQ(nb_obj_dict_get_map(global("d"))->used, 1u);
    EXPECT_EQ(global("n"), NB_OBJ_FROM_PTR(nb_type_get_locals_dict(&nb_type_list)));
    // Only the copy may be fixed. If taking __dict__ fixed the live table as well, later attribute
    // stores on a would fail.
    EXPECT_FALSE(nb_obj_to_ptr<nb_obj_instance_t>(global("a"))->members.is_fixed);
}

// ---- Exceptions of user subclasses --------------------------------------------------------------

class UserException : public ClassesTest {};

// raise ... from ..., the context of a handled exception and stores of __cause__ go to the
// native exception record: the instance's attribute table stays empty.
TEST_F(UserException, CauseAndContextAreNative) {
    // Python unbinds k and x when their except clauses end, so the exceptions are kept in key and
    // e. E is raised from a ValueError while the KeyError is being handled: its cause is the
    // ValueError and its context the KeyError. c is not raised; both its links are plain attribute
    // stores.
    ASSERT_EQ(
        run("class E(Exception): pass\n"
            "try:\n    raise KeyError('k')\nexcept KeyError as k:\n    key = k\n"
            "    try:\n        raise E('a') from ValueError('v')\n"
            "    except E as x:\n        e = x\n"
            "c = E('c')\nc.__cause__ = key\nc.__context__ = key\n"
            "print(type(e.__cause__).__name__, e.__context__ is key, e.__suppress_context__)\n"
            "print(c.__cause__ is key, c.__context__ is key)\n"),
        "ValueError True True\nTrue True\n");
    // e got its links from the raise statement and c from assignments, and both ways must end in
    // the same two fields of the native record.
    for (const char *name : {"e", "c"}) {
        nb_obj_t exc = global(name);
        nb_obj_exception_t *native = nb_obj_exception_get_native(exc);
        ASSERT_NE(native, nullptr);
        EXPECT_NE(NB_OBJ_FROM_PTR(native), exc) << "the native part is a separate record";
        // The causes differ, a ValueError for e and key for c, so the loop asks only that one is
        // set; the context is key for both.
        EXPECT_NE(native->cause, NB_OBJ_NULL);
        EXPECT_EQ(native->context, global("key"));
        // A store that went to the instance's table instead could still read back correctly in
        // Python; the count catches it.
        EXPECT_EQ(nb_obj_to_ptr<nb_obj_instance_t>(exc)->members.used, 0u) << name;
    }
}

// A user exception prints under its own name; a traceback's last line gives str() of it, so
// a __str__ of the class shows there and a __repr__ does not.
TEST_F(UserException, PrintsItsName) {
    const char *classes = "class E(ValueError): pass\n"
                          "class S(ValueError):\n    def __str__(self): return 'custom'\n"
                          "class R(ValueError):\n    def __repr__(self): return 'R!'\n";
    // E has no printing of its own, so the native one is used, but under the name E: repr gives
    // the name followed by the argument tuple, E('x',), and str gives the single argument, x.
    EXPECT_EQ(
        run(std::string(classes) + "print(repr(E('x')), str(E('x')), str(S('y')), repr(R(1)))\n"),
        "E('x',) x custom R!\n");
    EXPECT_EQ(run(std::string(classes) + "raise E('boom')\n"), "E: boom\n");
    EXPECT_EQ(run(std::string(classes) + "raise S('boom')\n"), "S: custom\n");
    EXPECT_EQ(run(std::string(classes) + "raise R('boom')\n"), "R: boom\n");
}

// ---- Hierarchies deeper than the machine stack --------------------------------------------------

class DeepHierarchy : public ClassesTest {};

// Every class adds a second base, so the lookups recurse into the first: with a small stack
// the search ends in RuntimeError instead of overflowing.
static const char deep_two_base_chain[] = "class Mix: pass\n"
                                          "C = type('C', (), {})\n"
                                          "try:\n"
                                          "    for i in range(1000):\n"
                                          "        C = type('C', (C, Mix), {})\n"
                                          "    print('built')\n"
                                          "    C().missing\n"
                                          "except RuntimeError as e:\n"
                                          "    print('RuntimeError', e)\n"
                                          "except AttributeError as e:\n"
                                          "    print('AttributeError')\n";

// The chain is meant to have 1000 levels and the limit is 24 * 1024 = 24576 bytes, under 25 bytes
// a level, too little for a recursive call each. Whether the limit is hit while the classes are
// being built or at C().missing is left open; both lie inside the try, so the text is searched for
// and not compared whole.
TEST_F(DeepHierarchy, LookupRecursionIsBounded) {
    limit_stack(24 * 1024);
    std::string out = run(deep_two_base_chain);
    EXPECT_NE(out.find("RuntimeError maximum recursion depth exceeded"), std::string::npos) << out;
}

// The first run builds the chain on the full stack and shows that this is enough for the failing
// lookup. The limit is lowered only afterwards, so that the second run meets a finished C, still
// in the main module's globals, and the error comes from the lambdas.
TEST_F(DeepHierarchy, SubclassTestsAreBounded) {
    ASSERT_EQ(run(deep_two_base_chain), "built\nAttributeError\n");
    limit_stack(24 * 1024);
    // Other is no base of C, so a false answer needs the whole hierarchy to be visited. Each
    // lambda is called in its own try, and two printed lines show that the interpreter was still
    // usable after the first error.
    EXPECT_EQ(run("class Other: pass\n"
                  "for f in (lambda: issubclass(C, Other), lambda: isinstance(C(), Other)):\n"
                  "    try:\n        f()\n    except RuntimeError as e:\n        print(e)\n"),
              "maximum recursion depth exceeded\nmaximum recursion depth exceeded\n");
}

// A chain of single bases is walked without recursion: it works on the same small stack.
TEST_F(DeepHierarchy, SingleBaseChainNeedsNoStack) {
    // The same 24 KiB and 1000 levels as in LookupRecursionIsBounded, now with one base each. m is
    // defined only in Top, at the far end, so the lookup has to pass every level.
    limit_stack(24 * 1024);
    EXPECT_EQ(run("class Top:\n    def m(self): return 'top'\n"
                  "C = Top\n"
                  "for i in range(1000):\n    C = type('C', (C,), {})\n"
                  "print(C().m(), isinstance(C(), Top), issubclass(C, Top))\n"),
              "top True True\n");
}

// ---- super() through the bytecode's method form -------------------------------------------------

class SuperMethod : public ClassesTest {};

// LOAD_SUPER_METHOD checks its operands like super(): a method called with a foreign self does
// not reach the native-base initialiser with an object that is no instance.
TEST_F(SuperMethod, ForeignSelfRefused) {
    // L.__init__(5) calls the method with 5 as self. super() then pairs L with an int, which is no
    // instance of L, and the TypeError comes before list's initialiser could write into it.
    EXPECT_EQ(run("class L(list):\n    def __init__(self):\n        super().__init__()\n"
                  "try:\n    L.__init__(5)\nexcept TypeError as e:\n    print(e)\n"),
              "super(type, obj): obj must be an instance or subtype of type\n");
}

TEST_F(SuperMethod, NativeInitialiserTakesKeywords) {
    // kw reaches the native initialiser as keywords and becomes the entries a and b, so reading
    // 'b' gives 2.
    EXPECT_EQ(run("class D(dict):\n    def __init__(self, **kw):\n        super().__init__(**kw)\n"
                  "print(D(a=1, b=2)['b'])\n"),
              "2\n");
}
