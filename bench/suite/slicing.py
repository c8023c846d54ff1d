# String slicing and formatting: slices with steps, reversal, f-strings, format specs, %.
text = "The quick brown fox jumps over the lazy dog. " * 20
total = 0
for n in range(60000):
    a = text[n % 50:n % 50 + 40]
    b = text[-n % 60 - 30:][:30]
    c = text[1:200][n % 7:]
    total += len(a) + len(b) + len(c)
    s = f"{n:>8}|{n * 1.5:.2f}|{a[:5]!r}"
    t = "{}-{:04x}-{}".format(n, n, c[:4])
    u = "%s=%5d" % (b[:3], n)
    total += len(s) + len(t) + len(u)
    total += a.startswith("he") + (a[3:7] == "quic")
print(total)
