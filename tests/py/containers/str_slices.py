# str indexing and slicing by characters over mixed one- to four-byte UTF-8, with bounds on
# both sides of every character and past both ends
s = "a\u00e9\u20ac\U0001f600bcdefghijklmnopqrstuvwxyz\u00e9\u20ac\U0001f600" * 3
chars = list(s)
bad = []
for i in range(-len(s) - 2, len(s) + 3):
    for j in (None, -100, -33, -7, -1, 0, 1, 5, 13, 40, 61, 200):
        if s[i:j] != "".join(chars[i:j]):
            bad.append((i, j))
    if s[i:] != "".join(chars[i:]):
        bad.append((i, None))
print(len(s), bad)
print(all(s[i] == chars[i] for i in range(-len(s), len(s))))
for index in (len(s), -len(s) - 1, 10 ** 3):
    try:
        s[index]
    except IndexError as e:
        print(index, e)
print(s[-3:], s[5:9], s[-40:-30], s[29:33], len(s[3:4].encode()))
print(len("x" * 1000), ("ab" * 500)[997:1003], ("ab" * 500)[-3:])
