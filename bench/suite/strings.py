# String work: building, splitting, joining, searching, formatting.
words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]
count = 0
size = 0
for n in range(6000):
    line = " ".join(words[(n + i) % 8] for i in range(6))
    parts = line.split(" ")
    count += len(parts)
    joined = "-".join(p.upper() for p in parts if "e" in p)
    size += len(joined) + line.find("eta")
    text = "%d:%s" % (n, joined[:10])
    size += len(text.replace("A", "aa"))
print(count, size)
