// dict, OrderedDict and the views.

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "containers_support.h"

#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objrange.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

using DictTest = ContainerTest;

// Builds an OrderedDict by storing the pairs one at a time, so the insertion order the tests rely
// on is the order written in the call.
static nb_obj_t OD(std::initializer_list<std::pair<nb_obj_t, nb_obj_t>> entries) {
    nb_obj_t d = make(&nb_type_ordereddict);
    for (const auto &e : entries) {
        nb_obj_dict_store(d, e.first, e.second);
    }
    return d;
}

// Each case runs one lambda and compares the repr of what it returns. Cases that change a dict
// return a tuple of the call's result and the dict, so one string shows both; the repr is taken
// after the lambda has finished and so shows the dict's final state.
TEST_F(DictTest, MethodsAndOperators) {
    struct {
        const char *what;
        std::function<nb_obj_t()> run;
        const char *expected;
    } cases[] = {
        {"get",
         [] {
             return call(D({{I(1), I(2)}}), "get", {I(1)});
         },
         "2"},
        {"get default",
         [] {
             return call(D({}), "get", {I(1), Q("x")});
         },
         "'x'"},
        {"get none", [] { return call(D({}), "get", {I(1)}); }, "None"},
        {"setdefault new",
         [] {
             nb_obj_t d = D({});
             return T({call(d, "setdefault", {I(1), I(5)}), d});
         },
         "(5, {1: 5})"},
        {"setdefault old",
         [] {
             // The key is present, so setdefault must hand back the stored 2 and leave it in
             // place; the offered 5 appears nowhere in the expected text.
             nb_obj_t d = D({{I(1), I(2)}});
             return T({call(d, "setdefault", {I(1), I(5)}), d});
         },
         "(2, {1: 2})"},
        {"setdefault None",
         [] {
             nb_obj_t d = D({});
             call(d, "setdefault", {I(1)});
             return d;
         },
         "{1: None}"},
        {"pop",
         [] {
             nb_obj_t d = D({{I(1), I(2)}, {I(3), I(4)}});
             return T({call(d, "pop", {I(1)}), d});
         },
         "(2, {3: 4})"},
        {"pop default",
         [] {
             return call(D({}), "pop", {I(1), I(0)});
         },
         "0"},
        {"popitem ordered newest",
         [] {
             nb_obj_t d = OD({{Q("a"), I(1)}, {Q("b"), I(2)}});
             // An OrderedDict pops its most recently stored entry, here 'b', and the result keeps
             // its own type when printed.
             return T({call(d, "popitem"), d});
         },
         "(('b', 2), OrderedDict({'a': 1}))"},
        {"popitem lowest slot",
         [] {
             nb_obj_t d = D({{I(3), I(0)}, {I(1), I(0)}});
             // A plain dict has no insertion order to follow: popitem takes the entry in the
             // lowest occupied table slot, which here holds key 1.
             return T({call(d, "popitem"), d});
         },
         "((1, 0), {3: 0})"},
        {"update pairs and keywords",
         [] {
             nb_obj_t d = OD({{Q("a"), I(0)}});
             // A pair may be any iterable of two items: the tuple gives 'b': 1, the list 'c': 2
             // and the two-character string 'd': 'e'. The keyword a=9 replaces the value of a key
             // that exists, so 'a' keeps its first place instead of moving to the end.
             call(d, "update", {L({T({Q("b"), I(1)}), L({Q("c"), I(2)}), Q("de")})}, {{"a", I(9)}});
             return d;
         },
         "OrderedDict({'a': 9, 'b': 1, 'c': 2, 'd': 'e'})"},
        {"update itself",
         [] {
             nb_obj_t d = D({{I(1), I(2)}});
             // Source and destination are the same table, so update must neither lose nor repeat
             // entries while it reads what it writes.
             call(d, "update", {d});
             return d;
         },
         "{1: 2}"},
        {"copy",
         [] {
             nb_obj_t d = OD({{I(1), I(2)}});
             nb_obj_t c = call(d, "copy");
             // Storing into the copy proves that the two tables are separate: 3 must show up in c
             // and not in d.
             nb_obj_dict_store(c, I(3), I(4));
             return T({d, c});
         },
         "(OrderedDict({1: 2}), OrderedDict({1: 2, 3: 4}))"},
        {"clear",
         [] {
             nb_obj_t d = D({{I(1), I(2)}});
             call(d, "clear");
             return d;
         },
         "{}"},
        // Plain dicts show their table order: 3 probes from slot 1 on to slot 0 here.
        {"| list of pairs",
         [] {
             return binop(NB_BINARY_OP_OR, D({{I(1), I(2)}}), L({T({I(3), I(4)})}));
         },
         "{3: 4, 1: 2}"},
        {"| itself",
         [] {
             nb_obj_t d = D({{I(1), I(2)}});
             nb_obj_t e = binop(NB_BINARY_OP_OR, d, d);
             // The result of | is a new object even when both operands are the same dict, hence
             // equal but not identical.
             return T({binop(NB_BINARY_OP_EQUAL, d, e), binop(NB_BINARY_OP_IS, d, e)});
         },
         "(True, False)"},
        {"|=",
         [] {
             nb_obj_t d = D({{I(1), I(2)}});
             // In-place or must return its left operand itself, which the IS test checks, and the
             // right operand's value wins for a shared key: 1 goes from 2 to 3.
             return T(
                 {binop(NB_BINARY_OP_IS, binop(NB_BINARY_OP_INPLACE_OR, d, D({{I(1), I(3)}})), d),
                  d});
         },
         "(True, {1: 3})"},
        {"in",
         [] {
             return binop(NB_BINARY_OP_IN, Q("a"), D({{Q("a"), I(1)}}));
         },
         "True"},
        {"not in",
         [] {
             // The operator is IN here too; the case covers a key that is absent.
             return binop(NB_BINARY_OP_IN, I(1), D({{Q("a"), I(1)}}));
         },
         "False"},
        {"len",
         [] {
             return nb_obj_len(D({{I(1), I(1)}, {I(2), I(2)}}));
         },
         "2"},
        {"iteration yields keys",
         [] {
             // Iteration follows the table, not the order of storing: 2 comes out before 1
             // although 1 was stored first.
             return to_list(D({{I(1), I(10)}, {I(2), I(20)}}));
         },
         "[2, 1]"},
        {"dict(pairs, kw)",
         [] {
             return make(&nb_type_dict, {L({T({I(1), I(2)})})}, {{"k", I(3)}});
         },
         "{'k': 3, 1: 2}"},
        {"OrderedDict(dict)",
         [] {
             // The positional dict's entries come first, in the order that dict yields them,
             // followed by the keywords in call order: 2, 1, 'z', 'a'.
             return make(&nb_type_ordereddict, {D({{I(2), I(0)}, {I(1), I(0)}})},
                         {{"z", I(1)}, {"a", I(2)}});
         },
         "OrderedDict({2: 0, 1: 0, 'z': 1, 'a': 2})"},
        {"str(OrderedDict())", [] { return Q(str(make(&nb_type_ordereddict)).c_str()); },
         "'OrderedDict({})'"},
        {"move_to_end",
         [] {
             nb_obj_t d = OD({{I(1), I(0)}, {I(2), I(0)}, {I(3), I(0)}});
             call(d, "move_to_end", {I(1)});
             // Traced from 1, 2, 3: moving 1 to the end gives 2, 3, 1, and moving 3 with
             // last=False puts it in front, giving 3, 2, 1.
             call(d, "move_to_end", {I(3)}, {{"last", nb_const_false}});
             return d;
         },
         "OrderedDict({3: 0, 2: 0, 1: 0})"},
        {"subscript",
         [] {
             nb_obj_t d = D({});
             set(d, Q("k"), I(1));
             set(d, Q("j"), I(2));
             del(d, Q("k"));
             return T({get(d, Q("j")), d});
         },
         "(2, {'j': 2})"},
        {"__getitem__ method",
         [] {
             return call(D({{I(1), I(2)}}), "__getitem__", {I(1)});
         },
         "2"},
    };
    for (const auto &c : cases) {
        nb_obj_t result = NB_OBJ_NULL;
        // Running under raises() turns an unexpected exception into a readable failure naming the
        // case, and the loop goes on to the next one.
        EXPECT_EQ(raises([&] { result = c.run(); }), "(nothing raised)") << c.what;
        // When the lambda raised, result is still NB_OBJ_NULL, which must not be printed.
        if (result != NB_OBJ_NULL) {
            EXPECT_EQ(repr(result), c.expected) << c.what;
        }
    }
}

// Two plain dicts are equal when they hold the same entries in whatever order, while two
// OrderedDicts must also agree in order. A dict and an OrderedDict with the same entries are
// unequal whichever side each is on, and so are an empty dict and an empty list.
TEST_F(DictTest, Equality) {
    nb_obj_t a = Q("a");
    nb_obj_t b = Q("b");
    struct {
        nb_obj_t x, y;
        bool expected;
    } cases[] = {
        {D({{a, I(1)}, {b, I(2)}}), D({{b, I(2)}, {a, I(1)}}), true},
        {D({{a, I(1)}}), D({{a, I(2)}}), false},
        {D({{a, I(1)}}), D({{b, I(1)}}), false},
        {D({{a, I(1)}}), D({{a, I(1)}, {b, I(1)}}), false},
        {OD({{a, I(1)}, {b, I(2)}}), OD({{b, I(2)}, {a, I(1)}}), false},
        {OD({{a, I(1)}, {b, I(2)}}), OD({{a, I(1)}, {b, I(2)}}), true},
        {OD({{a, I(1)}}), OD({{a, I(1)}, {b, I(2)}}), false},
        {OD({{a, I(1)}}), D({{a, I(1)}}), false},
        {D({{a, I(1)}}), OD({{a, I(1)}}), false},
        {D({}), L({}), false},
    };
    for (const auto &c : cases) {
        // This compares object handles, so the operator has to return the boolean object itself
        // and not merely something true or false.
        EXPECT_EQ(binop(NB_BINARY_OP_EQUAL, c.x, c.y), nb_obj_new_bool(c.expected))
            << repr(c.x) << " == " << repr(c.y);
    }
}

// Each case gives the full "Type: message" text, so a change in wording fails as well as a change
// of exception type. A KeyError shows a string key without quotes: k, not 'k'.
TEST_F(DictTest, Errors) {
    struct {
        std::function<void()> run;
        const char *expected;
    } cases[] = {
        {[] { get(D({}), Q("k")); }, "KeyError: k"},
        {[] { del(D({}), I(3)); }, "KeyError: 3"},
        {[] { call(D({}), "pop", {I(3)}); }, "KeyError: 3"},
        {[] { call(D({}), "popitem"); }, "KeyError: pop from empty dict"},
        {[] { call(make(&nb_type_ordereddict), "popitem"); }, "KeyError: pop from empty dict"},
        {[] { call(OD({}), "move_to_end", {I(1)}); }, "KeyError: 1"},
        {[] {
             // A plain dict does reach the method by name; it is the check of the receiver's type
             // that turns it away, before the key matters.
             call(D({{I(1), I(1)}}), "move_to_end", {I(1)});
         },
         "TypeError: self must be of type OrderedDict, not dict"},
        {[] { call(D({}), "update", {L({T({I(1)})})}); },
         "ValueError: dict update sequence has wrong length"},
        {[] {
             call(D({}), "update", {L({T({I(1), I(2), I(3)})})});
         },
         "ValueError: dict update sequence has wrong length"},
        {[] { call(D({}), "update", {L({make(&nb_type_range, {I(3)})})}); },
         "ValueError: dict update sequence has wrong length"},
        {[] {
             // The count in the message includes the dict being updated: with two positional
             // arguments it reports 3 against a limit of 2. The constructor case below reports the
             // same numbers.
             call(D({}), "update", {D({}), D({})});
         },
         "TypeError: function expected at most 2 arguments, got 3"},
        {[] {
             make(&nb_type_dict, {D({}), D({})});
         },
         "TypeError: function expected at most 2 arguments, got 3"},
        {[] { nb_obj_hash(D({})); }, "TypeError: unsupported type for __hash__: 'dict'"},
        {[] { nb_obj_dict_store(D({}), L({}), I(1)); },
         "TypeError: unsupported type for __hash__: 'list'"},
        {[] { nb_obj_dict_store(L({}), I(1), I(1)); },
         "TypeError: self must be of type dict, not list"},
        {[] { nb_obj_hash(call(D({}), "keys")); },
         "TypeError: unsupported type for __hash__: 'dict_view'"},
        {[] { binop(NB_BINARY_OP_LESS, D({}), D({})); },
         "TypeError: unsupported types for __lt__: 'dict', 'dict'"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(raises(c.run), c.expected);
    }
    // Pairs before the bad item have been stored.
    nb_obj_t d = D({});
    // The 5 cannot be taken apart as a pair, so update raises after storing 1: 2. The text
    // raises() returns is dropped because only the state left behind matters: a failed update is
    // not rolled back.
    raises([&] { call(d, "update", {L({T({I(1), I(2)}), I(5)})}); });
    EXPECT_EQ(repr(d), "{1: 2}");
}

// A read-only dictionary, as method tables are.
static const nb_rom_map_elem_t rom_table[] = {
    {NB_ROM_QSTR(NB_QSTR_start), nb_obj_new_small_int(1)},
    {NB_ROM_QSTR(NB_QSTR_stop), nb_obj_new_small_int(2)},
};
// The dictionary and its table are const objects, so a method that changes a dict has to refuse
// before it writes anything.
static NB_DEFINE_CONST_DICT(rom_dict, rom_table);

TEST_F(DictTest, ReadOnlyDictionaries) {
    nb_obj_t d = NB_OBJ_FROM_PTR(&rom_dict);
    EXPECT_EQ(get(d, Q("stop")), I(2));
    // The refusal carries no message, so the expected text ends after the colon and the space.
    const char *refused = "TypeError: ";
    EXPECT_EQ(raises([&] { set(d, Q("x"), I(1)); }), refused);
    EXPECT_EQ(raises([&] { del(d, Q("start")); }), refused);
    EXPECT_EQ(raises([&] { call(d, "clear"); }), refused);
    EXPECT_EQ(raises([&] { call(d, "pop", {Q("start")}); }), refused);
    EXPECT_EQ(raises([&] { call(d, "popitem"); }), refused);
    // The key exists, so nothing would need storing, yet the call is refused; the same holds for
    // update with an empty dict below. The check comes before any look at whether there is work to
    // do.
    EXPECT_EQ(raises([&] { call(d, "setdefault", {Q("start")}); }), refused);
    EXPECT_EQ(raises([&] { call(d, "update", {D({})}); }), refused);
    // A copy is writable (and keeps the table's order).
    nb_obj_t c = call(d, "copy");
    set(c, Q("x"), I(3));
    EXPECT_EQ(repr(c), "{'start': 1, 'stop': 2, 'x': 3}");
    // The original still has its two entries after the store into the copy, so the copy does not
    // share the const table.
    EXPECT_EQ(repr(d), "{'start': 1, 'stop': 2}");
}

// The three views are taken while the dict has one entry, and the later store and delete must show
// through them: a view refers to the dict and holds no snapshot.
TEST_F(DictTest, ViewsAreLive) {
    nb_obj_t d = OD({{I(1), Q("a")}});
    nb_obj_t items = call(d, "items");
    nb_obj_t keys = call(d, "keys");
    nb_obj_t values = call(d, "values");
    set(d, I(2), Q("b"));
    EXPECT_EQ(repr(items), "dict_items([(1, 'a'), (2, 'b')])");
    EXPECT_EQ(repr(keys), "dict_keys([1, 2])");
    EXPECT_EQ(repr(values), "dict_values(['a', 'b'])");
    EXPECT_EQ(nb_obj_len(keys), I(2));
    EXPECT_EQ(binop(NB_BINARY_OP_IN, I(2), keys), nb_const_true);
    EXPECT_EQ(binop(NB_BINARY_OP_IN, Q("b"), values), nb_const_true);
    // The tuple is built afresh, so membership in items has to compare key and value and cannot
    // rely on identity.
    EXPECT_EQ(binop(NB_BINARY_OP_IN, T({I(1), Q("a")}), items), nb_const_true);
    del(d, I(1));
    EXPECT_EQ(repr(to_list(items)), "[(2, 'b')]");
    EXPECT_EQ(repr(call(D({}), "keys")), "dict_keys([])");
    // A values view can be hashed, whereas the Errors test expects a keys view to be refused as
    // unhashable.
    EXPECT_TRUE(nb_obj_is_small_int(nb_obj_hash(values)));
}

TEST_F(DictTest, FromkeysMakesTheCallingClass) {
    // fromkeys is a class method: its function takes the class first.
    nb_map_elem_t *e =
        nb_map_lookup(&const_cast<nb_obj_dict_t *>(nb_type_get_locals_dict(&nb_type_dict))->map,
                      Q("fromkeys"), NB_MAP_LOOKUP);
    // A fatal check, since the next line dereferences e.
    ASSERT_NE(e, nullptr);
    // The map value is a wrapper object, read here as an array of object words; the second word is
    // the wrapped function. This depends on the wrapper's layout and must follow it if that
    // changes.
    nb_obj_t fun = nb_obj_to_ptr<nb_obj_t>(e->value)[1];
    // The function comes from dict's table but is given OrderedDict as its class, so the printed
    // type shows that the class argument decides what gets built.
    nb_obj_t args[3] = {NB_OBJ_FROM_PTR(&nb_type_ordereddict), Lrange(0, 3), Q("v")};
    EXPECT_EQ(repr(nb_call_function_n_kw(fun, 3, 0, args)),
              "OrderedDict({0: 'v', 1: 'v', 2: 'v'})");
    // An iterator has no length: the table starts empty and grows.
    nb_obj_t args2[2] = {NB_OBJ_FROM_PTR(&nb_type_dict), nb_getiter(Lrange(0, 40), nullptr)};
    nb_obj_t d = nb_call_function_n_kw(fun, 2, 0, args2);
    EXPECT_EQ(nb_obj_len(d), I(40));
    // No value was passed this time, so the keys map to None.
    EXPECT_EQ(get(d, I(39)), nb_const_none);
}

TEST_F(DictTest, LookupSurvivesEqThatGrowsTheSameDict) {
    // Keys with equal hashes collide; each comparison adds entries, rehashing the table under
    // the lookup that is running. The probe restarts and the dict stays consistent.
    nb_obj_t d = D({});
    for (int i = 0; i < 4; ++i) {
        nb_obj_dict_store(d, probe(7, i), I(i)); // all probes of value 7 compare equal
    }
    // The four stores hit one entry and each replaced its value, so a single key remains before
    // the hook is installed.
    EXPECT_EQ(nb_obj_len(d), I(1));
    int added = 0;
    probe_on_eq = [&](nb_obj_t, nb_obj_t) {
        if (added < 30) {
            // The counter goes up before the store because the store can itself compare colliding
            // keys and call this hook again. Each nested call then uses a new key, 1001 to 1030,
            // and the recursion ends once 30 have been added.
            ++added;
            nb_obj_dict_store(d, I(1000 + added), I(added));
        }
    };
    // The key equals the one already present, so the lookup must compare, which runs the hook and
    // grows the table in the middle of this very store.
    nb_obj_dict_store(d, probe(7, 99), Q("x"));
    // The checks below look keys up again, and with the hook gone their comparisons run no test
    // code.
    probe_on_eq = nullptr;
    EXPECT_EQ(added, 30);
    // One probe key plus the 30 added integers: the interrupted store replaced the old entry and
    // did not insert a second one.
    EXPECT_EQ(nb_obj_len(d), I(31));
    EXPECT_EQ(get(d, probe(7)), Q("x"));
    for (int i = 1; i <= 30; ++i) {
        EXPECT_EQ(get(d, I(1000 + i)), I(i));
    }
    // The same through get(), setdefault() and equality of two dicts.
    added = 0;
    // A fresh budget of 10 and a new key range, 2001 to 2010, so these stores add entries instead
    // of overwriting those of the first round.
    probe_on_eq = [&](nb_obj_t, nb_obj_t) {
        if (added < 10) {
            ++added;
            nb_obj_dict_store(d, I(2000 + added), I(added));
        }
    };
    // The default 0 must not be stored or returned: the lookup has to find the existing entry even
    // if the table is rehashed under it.
    EXPECT_EQ(call(d, "setdefault", {probe(7), I(0)}), Q("x"));
    nb_obj_t other = call(d, "copy");
    nb_obj_t eq = NB_OBJ_NULL;
    EXPECT_EQ(raises([&] { eq = binop(NB_BINARY_OP_EQUAL, d, other); }), "(nothing raised)");
    // Either answer is accepted, since the hook may add entries to d during the comparison that
    // the copy lacks. What matters is that it ends without raising and yields a real boolean.
    EXPECT_TRUE(eq == nb_const_true || eq == nb_const_false);
}

TEST_F(DictTest, ReprOfANestedDictionaryHitsTheStackCheck) {
    nb_obj_t d = D({});
    // The dict holds itself, so repr goes down into the same object without end. There is no
    // marker for cycles; the stack limit turns the recursion into an exception before the machine
    // stack runs out.
    nb_obj_dict_store(d, I(1), d);
    EXPECT_EQ(raises([&] { repr(d); }), "RuntimeError: maximum recursion depth exceeded");
}

// Output callback for a print object: data is the std::string to append to. The length is passed
// on, so the text needs no terminating NUL.
static void string_sink(void *data, const char *text, size_t len) {
    static_cast<std::string *>(data)->append(text, len);
}

TEST_F(DictTest, JsonPrinting) {
    std::string out;
    // The item and key separators travel with the print object, here without spaces, and the
    // expected text shows that the JSON printer uses them.
    nb_print_ext_t print = {{&out, string_sink}, ",", ":"};
    // The entries cover the conversions: the nested tuple becomes an array like the list, the
    // integer key 3 becomes "3" and None becomes null.
    nb_obj_t d = OD({{Q("a"), L({I(1), T({I(2)})})}, {I(3), nb_const_none}});
    nb_obj_print_helper(&print.base, d, PRINT_JSON);
    // Keys that are not strings get quotes; values print by their own JSON rules.
    EXPECT_EQ(out, "{\"a\":[1,[2]],\"3\":null}");
}

TEST_F(DictTest, StoreMapTargetMustBeADictionary) {
    EXPECT_TRUE(nb_obj_is_dict_or_ordereddict(D({})));
    EXPECT_TRUE(nb_obj_is_dict_or_ordereddict(OD({})));
    EXPECT_FALSE(nb_obj_is_dict_or_ordereddict(L({})));
    // The predicate has to answer for values that are not containers too, such as a small int or
    // None, without raising.
    EXPECT_FALSE(nb_obj_is_dict_or_ordereddict(I(1)));
    EXPECT_FALSE(nb_obj_is_dict_or_ordereddict(nb_const_none));
    EXPECT_EQ(raises([] { nb_obj_dict_store(T({}), I(1), I(2)); }),
              "TypeError: self must be of type dict, not tuple");
}

TEST_F(DictTest, DeletingWhileIteratingIsSafe) {
    nb_obj_t d = D({});
    for (int i = 0; i < 20; ++i) {
        set(d, I(i), I(i));
    }
    // Room for the iterator supplied by the caller; it stays in scope for the whole loop because
    // the iterator may live in it.
    nb_obj_iter_buf_t buf;
    nb_obj_t it = nb_getiter(d, &buf);
    nb_obj_t key;
    int seen = 0;
    // NB_OBJ_NULL marks the end of the iteration; it is not an element.
    while ((key = nb_iternext(it)) != NB_OBJ_NULL) {
        ++seen;
        // The table is emptied after the first of 20 keys. The next step must see that nothing is
        // left and stop, not carry on over the old entries, so exactly one key is counted.
        call(d, "clear");
    }
    EXPECT_EQ(seen, 1);
}

TEST_F(DictTest, NameKeyedDictsFindEveryKeyAtEverySize) {
    // Name-keyed dicts of every size up to past the small-table limit, with removed keys
    // leaving tombstones: each live key is found, each removed or absent one is not, and a
    // heap str or int equal in text/value to nothing present misses while a heap str equal to a
    // live name finds it.
    char name[16];
    for (int n = 1; n <= 24; ++n) {
        nb_obj_t d = keep(D({}));
        for (int i = 0; i < n; ++i) {
            snprintf(name, sizeof(name), "key%d", i);
            nb_obj_dict_store(d, Q(name), I(i));
        }
        // Removes each third key: for n = 5 these are key0 and key3, leaving key1, key2 and key4
        // to be found past the gaps.
        for (int i = 0; i < n; i += 3) {
            snprintf(name, sizeof(name), "key%d", i);
            del(d, Q(name));
        }
        // Runs two names beyond the last one stored, so for n = 5 key5 and key6 are looked up
        // although they were never present.
        for (int i = 0; i < n + 2; ++i) {
            snprintf(name, sizeof(name), "key%d", i);
            bool live = i < n && i % 3 != 0;
            // The stored values are integers, so None can only mean that get() missed.
            nb_obj_t want = live ? I(i) : nb_const_none;
            EXPECT_EQ(call(d, "get", {Q(name)}), want) << n << " " << name;
            // A string object built at run time with the same text as the interned name, so the
            // lookup must match it by content and not by identity.
            nb_obj_t heap =
                nb_obj_new_str_copy(&nb_type_str, reinterpret_cast<uint8_t *>(name), strlen(name));
            EXPECT_EQ(call(d, "get", {heap}), want) << n << " heap " << name;
        }
        // An integer key must miss in a dict keyed only by names, even when 1 occurs among the
        // stored values.
        EXPECT_EQ(call(d, "get", {I(1)}), nb_const_none);
        EXPECT_EQ(call(d, "get", {Q("absent")}), nb_const_none);
    }
}
