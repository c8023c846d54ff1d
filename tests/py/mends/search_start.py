# A search whose start lies beyond the end finds nothing, not even the empty string; a start at
# the end still finds it. Characters are counted for str, bytes for bytes.
cases = [
    lambda: ("abc".find("", 3), "abc".find("", 4), "abc".rfind("", 4), "abc".find("", 9, 1)),
    lambda: ("abc".count("", 3), "abc".count("", 4), "abc".count("", -9)),
    lambda: ("abc".startswith("", 3), "abc".startswith("", 4), "abc".endswith("", 4)),
    lambda: ("héllo".find("", 5), "héllo".find("", 6), "héllo".count("l", 3), "héllo".find("l", 3)),
    lambda: (b"ab".find(b"", 2), b"ab".find(b"", 3), b"ab".startswith(b"", 3)),
    lambda: bytearray(b"ab").count(b"", 3),
    lambda: "abc".index("", 4),
]
for case in cases:
    try:
        print(case())
    except ValueError as e:
        print("ValueError")
