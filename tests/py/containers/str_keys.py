# Dicts and sets keyed by strings: keys built at run time (many share a short hash) are found by
# equal strings that are other objects, interned names and run-time strings meet, and a str
# subclass with its own equality still takes part through it.
keys = ["k%d" % i for i in range(600)]
d = dict.fromkeys(keys, 0)
for i in range(600):
    d["".join(["k", str(i)])] += i  # an equal key, not the same object
print(len(d), sum(d.values()), d["k599"], "k600" in d, "k" in d)
s = set(keys)
print(len(s), all(("k" + str(i)) in s for i in range(600)), ("k" + "600") in s)
s.discard("".join(["k", "17"]))
print(len(s), "k17" in s)
names = {"append": 1, "keys": 2}
print(names["".join(["app", "end"])], names.get("".join(["ke", "ys"])), names.get("key"))
runtime = {"".join(["ap", "pend"]): 3}
print(runtime["append"], "append" in runtime, "appen" in runtime)


class Loose(str):
    def __eq__(self, other):
        return self.lower() == str(other).lower()

    def __hash__(self):
        return hash(str(self))


m = {Loose("Key"): 1}
print(m.get("Key"), m.get("Kez"), Loose("Key") in {"Key": 0})
# Membership tests where an int or a name meets an equal element of another kind.
nums = set(range(0, 40, 3))
nums.discard(9)
print(3 in nums, 9 in nums, 4 in nums, 3.0 in nums, True in {1, 2}, 1 in {1.0, "a"})
print(2 in {2.0}, 0 in {False}, "key" in {"".join(["k", "ey"])}, 39 in nums, -3 in nums)
