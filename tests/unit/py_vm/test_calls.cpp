// Calls: native arity checks, every argument form of calls with * and **, argument parsing of
// native functions, and the binding of bytecode functions' parameters.

#include <string>

#include "vm_asm.h"
#include "vm_support.h"

#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"
#include "py/state.h"
#include "tests/support/test_exec.h"

namespace {

// The tests check calls at several levels: function objects called with plain counts, calls whose
// arguments hold * and ** values, the native argument parser with its validators, and bytecode
// functions put together with Asm. The star tests go through call_var, which lays out the argument
// words and calls recorder; recorder leaves what arrived in the global `received`, to be compared
// right after the call. BindTest builds a function with make() and runs it with call(), which
// turns the result or the raised error into text. Many tests also expect the value stack to be
// empty again, after failed calls too.
class CallTest : public VmTest {};

nb_obj_t I(nb_int_t v) {
    return nb_obj_new_small_int(v);
}

// ---- Native functions ---------------------------------------------------------------------------

nb_obj_t one(nb_obj_t a) {
    return a;
}
// Returns the count it was given and ignores the values, so a test sees how many arguments got
// through the arity check.
nb_obj_t between(size_t n, const nb_obj_t *) {
    return I(nb_int_t(n));
}
NB_DEFINE_CONST_FUN_OBJ_1(one_obj, one);
NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(between_obj, 1, 3, between);

TEST_F(CallTest, NativeArityMessages) {
    nb_obj_t f1 = NB_ROM_PTR(&one_obj), fv = NB_ROM_PTR(&between_obj);
    // The calls below read a prefix of this one array, as long as their counts say: a count of 3
    // passes 1, 2 and 'k'.
    nb_obj_t args[5] = {I(1), I(2), vm_q("k"), I(3), I(4)};
    EXPECT_EQ(nb_call_function_n_kw(f1, 1, 0, args), I(1));
    EXPECT_EQ(test_raises([&] { nb_call_function_n_kw(f1, 2, 0, args); }),
              "TypeError: function takes 1 positional arguments but 2 were given");
    EXPECT_EQ(test_raises([&] { nb_call_function_n_kw(f1, 1, 1, args); }),
              "TypeError: function doesn't take keyword arguments");
    EXPECT_EQ(nb_call_function_n_kw(fv, 3, 0, args), I(3));
    EXPECT_EQ(test_raises([&] { nb_call_function_n_kw(fv, 0, 0, args); }),
              "TypeError: function missing 1 required positional arguments");
    EXPECT_EQ(test_raises([&] { nb_call_function_n_kw(fv, 4, 0, args); }),
              "TypeError: function expected at most 3 arguments, got 4");
    // The callee is checked before any arity: the int 5 has no call operation, and the message
    // names its type.
    EXPECT_EQ(test_raises([&] { nb_call_function_n_kw(I(5), 0, 0, args); }),
              "TypeError: 'int' object isn't callable");
}

TEST_F(CallTest, MethodCallPutsSelfFirst) {
    // Word 0 is the callee, word 1 is self or null, and the positional arguments follow. With a
    // null word 1 only the 7 is passed.
    nb_obj_t args[3] = {NB_ROM_PTR(&one_obj), NB_OBJ_NULL, I(7)};
    EXPECT_EQ(nb_call_method_n_kw(1, 0, args), I(7));
    args[1] = I(8);
    // The count of 1 leaves self out, so one_obj now gets 8 and 7, one more than it takes.
    EXPECT_EQ(test_raises([&] { nb_call_method_n_kw(1, 0, args); }),
              "TypeError: function takes 1 positional arguments but 2 were given");
    // With a count of 0 self is the sole argument, so the 8 comes back and the 7 in word 2 isn't
    // read.
    EXPECT_EQ(nb_call_method_n_kw(0, 0, args), I(8));
}

// Records the arguments it receives as "1, 2, a=3" text.
std::string received;
// The text is rebuilt from scratch at each call, so `received` describes the latest call that
// reached this function. If a call raises before that, the old text stays.
nb_obj_t recorder(size_t n, const nb_obj_t *args, nb_map_t *kw) {
    received.clear();
    for (size_t i = 0; i < n; ++i) {
        received += (i ? ", " : "") + test_repr(args[i]);
    }
    // The map is a table with possible empty slots, so the loop covers its whole allocation and
    // skips slots without a key. The output follows slot order.
    for (size_t i = 0; i < kw->alloc; ++i) {
        if (nb_map_slot_is_filled(kw->table[i].key)) {
            // The separator depends on the text so far and not on the index, because a call may
            // have no positional arguments. Keys are printed as str, without quotes, and values as
            // repr.
            received += (received.empty() ? "" : ", ") + test_repr(kw->table[i].key, PRINT_STR) +
                        "=" + test_repr(kw->table[i].value);
        }
    }
    return nb_const_none;
}
NB_DEFINE_CONST_FUN_OBJ_KW(recorder_obj, 0, recorder);

// A mapping for **: keys() yields `extra` new keys, each appended to the mapping while it is
// being iterated; __getitem__ answers key -> its position.
struct mapping_t {
    nb_obj_base_t base;
    // The position of a key in this list is also its value, so the order must not change once a
    // key is handed out.
    nb_obj_t keys; // list
    // How many keys are still to be added; keys_next counts it down to 0, after which the list
    // stays as it is.
    nb_int_t extra;
};
struct keys_it_t {
    nb_obj_base_t base;
    // The iterator object carries its own step function; returning null from it ends the
    // iteration.
    nb_fun_1_t iternext;
    mapping_t *m;
    size_t cur;
};
// The end is tested before the list grows, yet growth keeps the list one key or more ahead of cur
// until extra is used up. Starting from {"k0"} with extra 40, the first step adds "k1" and the
// 40th adds "k40", so 41 keys come out.
nb_obj_t keys_next(nb_obj_t self) {
    keys_it_t *it = nb_obj_to_ptr<keys_it_t>(self);
    size_t len;
    nb_obj_t *items;
    nb_obj_list_get(it->m->keys, &len, &items);
    if (it->cur >= len) {
        return NB_OBJ_NULL;
    }
    if (it->m->extra > 0) {
        // Grow while iterated.
        it->m->extra -= 1;
        // The new key is named after the index it will get: with one key in the list the next is
        // "k1", at position 1.
        std::string k = "k" + std::to_string(len);
        nb_obj_list_append(it->m->keys, vm_q(k.c_str()));
    }
    // The items must be fetched again, since the append may have moved the list's storage and left
    // the earlier pointer stale.
    nb_obj_list_get(it->m->keys, &len, &items);
    return items[it->cur++];
}
nb_obj_t mapping_keys(nb_obj_t self) {
    keys_it_t *it = m_new<keys_it_t>(1);
    it->base.type = &nb_type_polymorph_iter;
    it->iternext = keys_next;
    it->m = nb_obj_to_ptr<mapping_t>(self);
    return NB_OBJ_FROM_PTR(it);
}
nb_obj_t mapping_getitem(nb_obj_t self, nb_obj_t key) {
    size_t len;
    nb_obj_t *items;
    nb_obj_list_get(nb_obj_to_ptr<mapping_t>(self)->keys, &len, &items);
    for (size_t i = 0; i < len; ++i) {
        // Keys are compared as object words, not by content. That works because they are made by
        // vm_q and come back from keys() as the same objects.
        if (items[i] == key) {
            return I(nb_int_t(i));
        }
    }
    nb_raise_type_arg(&nb_type_KeyError, key);
}
NB_DEFINE_CONST_FUN_OBJ_1(mapping_keys_obj, mapping_keys);
NB_DEFINE_CONST_FUN_OBJ_2(mapping_getitem_obj, mapping_getitem);
const nb_rom_map_elem_t mapping_table[] = {
    {nb_obj_new_qstr(NB_QSTR_keys), NB_ROM_PTR(&mapping_keys_obj)},
    {nb_obj_new_qstr(NB_QSTR___getitem__), NB_ROM_PTR(&mapping_getitem_obj)},
};
// The two 2s match the two rows of mapping_table, so a method added there has to raise both of
// them.
const nb_obj_dict_t mapping_dict = {{&nb_type_dict},
                                    {1, 1, 1, 2, 2, (nb_map_elem_t *)mapping_table}};
NB_DEFINE_TYPE(mapping_type, 1, NB_QSTR_Mapping, NB_TYPE_FLAG_NONE,
               nb_slot_locals_dict(&mapping_dict));

nb_obj_t new_mapping(std::initializer_list<const char *> keys, nb_int_t extra) {
    mapping_t *m = nb_obj_malloc<mapping_t>(&mapping_type);
    m->keys = nb_obj_new_list(0, nullptr);
    for (const char *k : keys) {
        nb_obj_list_append(m->keys, vm_q(k));
    }
    m->extra = extra;
    return test_keep(NB_OBJ_FROM_PTR(m));
}

// Iterates 0 .. n-1 (a plain iterable without a length).
struct count_it_t {
    nb_obj_base_t base;
    nb_fun_1_t iternext;
    nb_int_t cur, n;
};
// Gives cur and then advances it, so n itself isn't produced; from then on the step keeps
// returning null.
nb_obj_t count_next(nb_obj_t self) {
    count_it_t *it = nb_obj_to_ptr<count_it_t>(self);
    return it->cur < it->n ? I(it->cur++) : NB_OBJ_NULL;
}
nb_obj_t counter(nb_int_t n) {
    count_it_t *it = m_new<count_it_t>(1);
    it->base.type = &nb_type_polymorph_iter;
    it->iternext = count_next;
    it->n = n;
    return test_keep(NB_OBJ_FROM_PTR(it));
}

// f(<pos...>, <kw pairs...>) through nb_call_method_n_kw_var, star bits per positional value.
void call_var(nb_obj_t self, std::initializer_list<nb_obj_t> pos, unsigned star,
              std::initializer_list<nb_obj_t> kw_pairs) {
    test_words_t args;
    args.push(NB_ROM_PTR(&recorder_obj));
    // Without self no word is pushed at all, unlike the null slot that nb_call_method_n_kw takes
    // in its place.
    if (self != NB_OBJ_NULL) {
        args.push(self);
    }
    args.push(pos);
    args.push(kw_pairs);
    // The star bits travel as a small int behind the last keyword pair. Bit 0 belongs to the first
    // value of pos; self has no bit.
    args.push(I(nb_int_t(star)));
    // The low 8 bits hold the number of positional values, without self, and the bits above hold
    // the number of keyword pairs. Four values and two pairs give 4 | 2 << 8 = 0x204. A starred
    // value counts as one here, however many items it yields.
    nb_call_method_n_kw_var(self != NB_OBJ_NULL, pos.size() | (kw_pairs.size() / 2) << 8,
                            args.w);
}

TEST_F(CallTest, StarArgumentsOfEveryKind) {
    nb_obj_t items[2] = {I(2), I(3)};
    nb_obj_t list = test_keep(nb_obj_new_list(2, items));
    nb_obj_t tuple = test_keep(nb_obj_new_tuple(2, items));
    nb_obj_t dict = test_keep(nb_obj_new_dict(2));
    nb_obj_dict_store(dict, vm_q("a"), I(1));
    // 0b1110 stars the values at index 1, 2 and 3 and leaves the leading 1 plain. A pair with a
    // null key is a ** argument, so b=2 is an ordinary keyword and dict is expanded.
    call_var(NB_OBJ_NULL, {I(1), list, tuple, counter(2)}, 0b1110, {vm_q("b"), I(2), 0, dict});
    EXPECT_EQ(received, "1, 2, 3, 2, 3, 0, 1, b=2, a=1");
    // With self; a star value that is not first; f(*range(5), **{'a': 1}) in effect.
    call_var(I(9), {counter(5)}, 0b1, {NB_OBJ_NULL, dict});
    EXPECT_EQ(received, "9, 0, 1, 2, 3, 4, a=1");
    // Keys of a ** argument that are heap strings are interned on the way.
    EXPECT_EQ(nb_pystack_usage(), 0u);
}

TEST_F(CallTest, StarArgumentsGrowTheBufferWhenShort) {
    // The first guess is a handful of words; 300 values come from a plain iterator.
    call_var(NB_OBJ_NULL, {I(-1), counter(300)}, 0b10, {vm_q("z"), I(0)});
    // The two checks look at the ends of the text: the start shows that the plain value stayed
    // first, the other that the last items arrived and the keyword follows them.
    EXPECT_EQ(received.substr(0, 9), "-1, 0, 1,");
    EXPECT_NE(received.find("298, 299, z=0"), std::string::npos);
    // Zero means that the words used while the arguments were expanded have been given back.
    EXPECT_EQ(nb_pystack_usage(), 0u);
    // A mapping whose keys grow while they are iterated: every key arrives.
    call_var(NB_OBJ_NULL, {}, 0, {NB_OBJ_NULL, new_mapping({"k0"}, 40)});
    EXPECT_NE(received.find("k0=0"), std::string::npos);
    // One initial key and 40 added ones put the last key, "k40", at position 40. A buffer sized
    // from the number of keys at the start would be too short for it.
    EXPECT_NE(received.find("k40=40"), std::string::npos);
    EXPECT_EQ(nb_pystack_usage(), 0u);
}

// The board's value stack is small; a call that needs more raises instead of overrunning it.
class SmallStackTest : public VmTest {
  protected:
    // The value stack gets 256 bytes, so a thousand argument words can't fit whatever the word
    // size.
    SmallStackTest() : VmTest(256) {}
};

TEST_F(SmallStackTest, StarArgumentsRespectAnExhaustedValueStack) {
    EXPECT_EQ(test_raises([] { call_var(NB_OBJ_NULL, {counter(1000)}, 1, {}); }),
              "RuntimeError: pystack exhausted");
    // The failed call must give back what it had taken, or the smaller call below could run out as
    // well.
    EXPECT_EQ(nb_pystack_usage(), 0u);
    call_var(NB_OBJ_NULL, {counter(20)}, 1, {});
    // The text is cut to its last six characters, which is the length of "18, 19".
    EXPECT_EQ(received.substr(received.size() - 6), "18, 19");
}

TEST_F(CallTest, DoubleStarNeedsStringKeys) {
    nb_obj_t dict = test_keep(nb_obj_new_dict(1));
    nb_obj_dict_store(dict, I(1), I(2));
    nb_obj_t exc = test_catch([&] { call_var(NB_OBJ_NULL, {}, 0, {NB_OBJ_NULL, dict}); });
    ASSERT_NE(exc, NB_OBJ_NULL);
    // Only the exception's type is fixed by this test; the text is printed just to explain a
    // failure.
    EXPECT_TRUE(nb_obj_exception_match(exc, &nb_type_TypeError)) << test_exc_text(exc);
}

TEST_F(CallTest, ProtectedCallPrintsAndSwallows) {
    // The 1 that comes back is the argument count reported by between, not the argument itself.
    nb_obj_t r = nb_call_function_1_protected(NB_ROM_PTR(&between_obj), I(1));
    EXPECT_EQ(r, I(1));
    // Two arguments for a one-argument function raise a TypeError. The caller sees only null, and
    // the message has to be looked for on the console.
    r = nb_call_function_2_protected(NB_ROM_PTR(&one_obj), I(1), I(2));
    EXPECT_EQ(r, NB_OBJ_NULL);
    EXPECT_NE(
        test_console().find("TypeError: function takes 1 positional arguments but 2 were given"),
        std::string::npos)
        << test_console();
}

// ---- Native argument parsing ----------------------------------------------------------------

struct ParseCase {
    std::vector<nb_obj_t> pos;
    // parse() flattens these pairs to key, value words behind the positional values, the layout
    // that calls use too.
    std::vector<std::pair<const char *, nb_obj_t>> kw;
    const char *want; // "a,b,c" parsed values or the error
};

std::string parse(const ParseCase &c) {
    // The row order fixes the index in out: a is out[0], b is out[1], c is out[2]. An argument
    // that isn't passed takes the default in its row, except for a, which is required.
    static const nb_arg_t allowed[] = {
        {NB_QSTR_a, NB_ARG_REQUIRED | NB_ARG_INT, {.u_int = 0}},
        {NB_QSTR_b, NB_ARG_BOOL, {.u_bool = true}},
        {NB_QSTR_c, NB_ARG_KW_ONLY | NB_ARG_OBJ, {.u_obj = nb_const_none}},
    };
    std::vector<nb_obj_t> args = c.pos;
    for (auto &[k, v] : c.kw) {
        args.push_back(vm_q(k));
        args.push_back(v);
    }
    // Needs one entry per row of `allowed`; the 3 passed to the parser has to agree with both.
    nb_arg_val_t out[3];
    std::string text;
    nb_obj_t exc = test_catch([&] {
        nb_arg_parse_all_kw_array(c.pos.size(), c.kw.size(), args.data(), 3, allowed, out);
    });
    if (exc != NB_OBJ_NULL) {
        return test_exc_text(exc);
    }
    // Each value is read through the union member that its row declares, so changing a row's kind
    // means changing this line as well.
    return std::to_string(out[0].u_int) + "," + (out[1].u_bool ? "T" : "F") + "," +
           test_repr(out[2].u_obj);
}

TEST_F(CallTest, NativeArgumentParsing) {
    // Some results are less obvious. True is accepted as the int 1, and the int 0 as a false bool.
    // Three positional values are one too many although the table has three rows, because c is
    // keyword-only. Passing a both by position and by keyword is reported as an unexpected
    // keyword, while a bytecode function reports multiple values.
    const ParseCase cases[] = {
        {{I(1)}, {}, "1,T,None"},
        {{I(1), I(0)}, {{"c", I(5)}}, "1,F,5"},
        {{}, {{"b", nb_const_false}, {"a", I(4)}}, "4,F,None"},
        {{nb_const_true}, {}, "1,T,None"},
        {{}, {}, "TypeError: 'a' argument required"},
        {{I(1), I(1), I(1)}, {}, "TypeError: extra positional arguments given"},
        {{I(1)}, {{"d", I(1)}}, "TypeError: unexpected keyword argument 'd'"},
        {{I(1)}, {{"a", I(1)}}, "TypeError: unexpected keyword argument 'a'"},
        {{nb_const_none}, {}, "TypeError: can't convert NoneType to int"},
    };
    for (const ParseCase &c : cases) {
        EXPECT_EQ(parse(c), c.want);
    }
}

// The checks that pass return the value they were given, so a caller can use the result directly.
// The qstr is the argument's name as it appears in the messages.
TEST_F(CallTest, Validators) {
    EXPECT_EQ(nb_arg_validate_int_range(5, 1, 9, NB_QSTR_a), 5);
    EXPECT_EQ(test_raises([] { nb_arg_validate_int_range(10, 1, 9, NB_QSTR_a); }),
              "ValueError: a must be 1-9");
    EXPECT_EQ(test_raises([] { nb_arg_validate_int_min(-1, 0, NB_QSTR_a); }),
              "ValueError: a must be >= 0");
    // An index outside its range is an IndexError, where the plain range check above raises a
    // ValueError.
    EXPECT_EQ(test_raises([] { nb_arg_validate_index_range(3, 0, 2, NB_QSTR_a); }),
              "IndexError: a out of range");
    EXPECT_EQ(test_raises([] { nb_arg_validate_length(3, 2, NB_QSTR_a); }),
              "ValueError: a length must be 2");
    EXPECT_EQ(test_raises([] { nb_arg_validate_length_min(1, 2, NB_QSTR_a); }),
              "ValueError: a length must be >= 2");
    EXPECT_EQ(test_raises([] { nb_arg_validate_type(I(1), &nb_type_list, NB_QSTR_a); }),
              "TypeError: a must be of type list, not int");
    EXPECT_EQ(nb_arg_validate_type_or_none(nb_const_none, &nb_type_list, NB_QSTR_a), nb_const_none);
    EXPECT_EQ(test_raises([] { nb_arg_validate_type_or_none(I(1), &nb_type_list, NB_QSTR_a); }),
              "TypeError: a must be of type list or None, not int");
    EXPECT_EQ(test_raises([] { nb_arg_validate_type_int(nb_const_none, NB_QSTR_a); }),
              "TypeError: a must be of type int, not NoneType");
    // A null object stands for an argument that wasn't passed and gives the default, 1.5. In the
    // next call the int -1 is accepted as a number and fails on its sign alone.
    EXPECT_EQ(nb_arg_validate_obj_float_non_negative(NB_OBJ_NULL, 1.5f, NB_QSTR_a), 1.5f);
    EXPECT_EQ(test_raises([] { nb_arg_validate_obj_float_non_negative(I(-1), 0.0f, NB_QSTR_a); }),
              "ValueError: a must be >= 0");
    EXPECT_EQ(test_raises([] { nb_arg_error_invalid(NB_QSTR_a); }), "ValueError: Invalid a");
    EXPECT_EQ(test_raises([] { nb_arg_error_unimpl_kw(); }),
              "NotImplementedError: keyword argument(s) not implemented - use normal args instead");
}

// ---- Binding of bytecode functions ------------------------------------------------------------

// f(<params>) returning the tuple of its first n_ret locals.
struct FunSpec {
    // These lists only view arrays that live until the end of the statement calling make(), so
    // make() has to use them up and not store the spec.
    std::initializer_list<const char *> pos;
    std::initializer_list<const char *> kwonly;
    // How many of the last positional parameters have defaults; their values come separately, in
    // def_args.
    size_t n_def;
    // 0x04 | 0x02 is used for a function with *args and **kw, and 0x08 for one with a dict of
    // keyword-only defaults.
    unsigned flags;
    // The tests set it to the number of slots the parameters take, with *args and **kw as one slot
    // each, because make() passes it on as the number of locals.
    size_t n_ret;
};

class BindTest : public CallTest {
  protected:
    void SetUp() override {
        // The base comes up first, as the module needs a running interpreter state; TearDown goes
        // the opposite way.
        CallTest::SetUp();
        mod_ptr_ = std::make_unique<AsmModule>("bind.py");
    }
    void TearDown() override {
        // The assembler was built on the module, so it goes before the module, and both go before
        // the interpreter state.
        asm_.reset();
        mod_ptr_.reset();
        CallTest::TearDown();
    }
    nb_obj_t make(const FunSpec &s, const nb_obj_t *def_args = nullptr) {
        // This destroys the assembler of the previous function, so the tests finish with one
        // function before they make the next.
        asm_ = std::make_unique<Asm>(mod(), "f");
        asm_->params(s.pos, s.kwonly, s.n_def, s.flags);
        for (size_t i = 0; i < s.n_ret; ++i) {
            asm_->load_fast(i);
        }
        asm_->op_uint(NB_BC_BUILD_TUPLE, s.n_ret).ret();
        // The stack holds the n_ret loaded locals; the extra slot leaves room for the empty tuple
        // when n_ret is 0. def_args is null or two words: the tuple of positional defaults and the
        // dict of keyword-only ones, either of which may be null.
        return asm_->function(s.n_ret, s.n_ret + 1, 0, {}, def_args);
    }
    // "(1, 2)" or the error text.
    std::string call(nb_obj_t f, std::vector<nb_obj_t> pos,
                     std::vector<std::pair<const char *, nb_obj_t>> kw = {}) {
        std::vector<nb_obj_t> args = pos;
        for (auto &[k, v] : kw) {
            args.push_back(vm_q(k));
            args.push_back(v);
        }
        nb_obj_t r = NB_OBJ_NULL;
        nb_obj_t exc =
            test_catch([&] { r = nb_call_function_n_kw(f, pos.size(), kw.size(), args.data()); });
        // Checked before the outcome is looked at, so a binding error must leave the value stack
        // as empty as a normal return does.
        EXPECT_EQ(nb_pystack_usage(), 0u);
        return exc != NB_OBJ_NULL ? test_exc_text(exc) : test_repr(r);
    }
    AsmModule &mod() { return *mod_ptr_; }
    std::unique_ptr<AsmModule> mod_ptr_;
    std::unique_ptr<Asm> asm_;
};

TEST_F(BindTest, PositionalCounts) {
    nb_obj_t f = make({{"a"}, {}, 0, 0, 1});
    EXPECT_EQ(call(f, {I(1)}), "(1,)");
    EXPECT_EQ(call(f, {I(1), I(2)}),
              "TypeError: function takes 1 positional arguments but 2 were given");
    nb_obj_t two = I(2);
    nb_obj_t defs[2] = {test_keep(nb_obj_new_tuple(1, &two)), NB_OBJ_NULL};
    nb_obj_t g = make({{"a", "b"}, {}, 1, 0, 2}, defs);
    EXPECT_EQ(call(g, {I(1)}), "(1, 2)");
    EXPECT_EQ(call(g, {I(1), I(3)}), "(1, 3)");
    // The message counts the parameters without a default: g has two, one of them with a default,
    // which leaves 1.
    EXPECT_EQ(call(g, {}), "TypeError: function takes 1 positional arguments but 0 were given");
    EXPECT_EQ(call(g, {}, {{"b", I(5)}, {"a", I(4)}}), "(4, 5)");
}

TEST_F(BindTest, KeywordErrors) {
    nb_obj_t f = make({{"a"}, {}, 0, 0, 1});
    EXPECT_EQ(call(f, {I(1)}, {{"a", I(2)}}),
              "TypeError: function got multiple values for argument 'a'");
    EXPECT_EQ(call(f, {}, {{"x", I(2)}}), "TypeError: unexpected keyword argument 'x'");
    nb_obj_t g = make({{"a", "b"}, {}, 0, 0, 2});
    // A gap among the positional parameters is reported by number, starting at 1, and not by name.
    EXPECT_EQ(call(g, {}, {{"b", I(2)}}),
              "TypeError: function missing required positional argument #1");
}

TEST_F(BindTest, KeywordOnlyParameters) {
    nb_obj_t f = make({{"a"}, {"k"}, 0, 0, 2});
    EXPECT_EQ(call(f, {I(1)}), "TypeError: function missing keyword-only argument");
    EXPECT_EQ(call(f, {I(1)}, {{"x", I(1)}}), "TypeError: unexpected keyword argument 'x'");
    // An explicit None counts as a passed value, so it doesn't set off the missing-argument error.
    EXPECT_EQ(call(f, {I(1)}, {{"k", nb_const_none}}), "(1, None)");
    EXPECT_EQ(call(f, {I(1)}, {{"a", I(1)}, {"k", I(2)}}),
              "TypeError: function got multiple values for argument 'a'");
    // Keyword-only defaults: the dict after the positional defaults.
    nb_obj_t kwdefs = test_keep(nb_obj_new_dict(1));
    nb_obj_dict_store(kwdefs, vm_q("k"), I(5));
    nb_obj_t defs[2] = {NB_OBJ_NULL, kwdefs};
    nb_obj_t g = make({{"a"}, {"k", "m"}, 0, 0x08, 3}, defs);
    // k isn't passed and takes 5 from the dict, while m has no entry there and must come from the
    // call. Without it the next check gets an error that names m.
    EXPECT_EQ(call(g, {I(1)}, {{"m", I(7)}}), "(1, 5, 7)");
    EXPECT_EQ(call(g, {I(1)}), "TypeError: function missing required keyword argument 'm'");
}

TEST_F(BindTest, StarArgsAndKwargsCollectTheRest) {
    // def f(a, *args, **kw): slots a, args, kw.
    nb_obj_t f = make({{"a"}, {}, 0, 0x04 | 0x02, 3});
    EXPECT_EQ(call(f, {I(1), I(2), I(3)}, {{"z", I(4)}}), "(1, (2, 3), {'z': 4})");
    // With nothing left to collect, the slots still hold an empty tuple and an empty dict, so code
    // in the function needs no null check.
    EXPECT_EQ(call(f, {I(1)}), "(1, (), {})");
    // A keyword that matches a named parameter binds to it, and only the others end up in the
    // dict.
    EXPECT_EQ(call(f, {}, {{"a", I(1)}, {"b", I(2)}}), "(1, (), {'b': 2})");
}

TEST_F(BindTest, CapturedParameterKeepsItsArgument) {
    // def f(a): slot 0 is a cell; return the cell's value through LOAD_DEREF.
    Asm a(mod(), "f");
    // Slot 0 starts as a plain argument and has to be wrapped in a cell on entry without losing
    // its value. LOAD_DEREF then reads through the cell.
    a.params({"a"}, {}).cells({0});
    a.op_uint(NB_BC_LOAD_DEREF, 0).ret();
    nb_obj_t f = a.function(1, 1);
    EXPECT_EQ(call(f, {I(42)}), "42");
}

TEST_F(BindTest, ClosuresPassTheirCellsFirst) {
    // The inner function takes the cell as its leading parameter; called through the closure.
    Asm a(mod(), "inner");
    // No slot is listed as a cell, because slot 0 receives a finished cell from the closure;
    // wrapping it again would put a cell inside a cell. The body then adds 40 from the cell and
    // the argument 2.
    a.params({"*", "x"}, {}).cells({});
    a.op_uint(NB_BC_LOAD_DEREF, 0).load_fast(1).binary(NB_BINARY_OP_ADD).ret();
    nb_obj_t fun = a.function(2, 2);
    nb_obj_t cell = test_keep(nb_obj_new_cell(I(40)));
    nb_obj_t closure = test_keep(nb_obj_new_closure(fun, 1, &cell));
    EXPECT_EQ(call(closure, {I(2)}), "42");
    // Long argument arrays go through the heap path.
    nb_obj_t cells[6];
    for (nb_obj_t &c : cells) {
        c = nb_obj_new_cell(I(1));
    }
    Asm b(mod(), "wide");
    b.params({"c0", "c1", "c2", "c3", "c4", "c5", "x"}, {});
    // The six cells fill slots 0 to 5, so the caller's single argument is found in slot 6.
    b.load_fast(6).ret();
    nb_obj_t wide = test_keep(nb_obj_new_closure(b.function(7, 1), 6, cells));
    EXPECT_EQ(call(wide, {I(9)}), "9");
    EXPECT_EQ(test_repr(nb_load_attr(closure, NB_QSTR___name__), PRINT_STR), "inner");
}

TEST_F(BindTest, FunctionAttributesAndPrinting) {
    nb_obj_t f = make({{}, {}, 0, 0, 0});
    EXPECT_EQ(nb_load_attr(f, NB_QSTR___name__), vm_q("f"));
    EXPECT_EQ(nb_load_attr(f, NB_QSTR___globals__), NB_OBJ_FROM_PTR(&NB_STATE_VM(dict_main)));
    // Only the start of the text is compared, since an address that changes from run to run
    // follows it.
    EXPECT_EQ(test_repr(f).rfind("<function f at ", 0), 0u);
}

} // namespace
