# Method calls: instances, bound methods, properties, inheritance and super().
class Vec:
    def __init__(self, x, y):
        self.x = x
        self.y = y
    def add(self, o):
        return Vec(self.x + o.x, self.y + o.y)
    def dot(self, o):
        return self.x * o.x + self.y * o.y
    @property
    def norm1(self):
        return abs(self.x) + abs(self.y)

class Scaled(Vec):
    def __init__(self, x, y, k):
        super().__init__(x * k, y * k)
    def dot(self, o):
        return super().dot(o) + 1

total = 0
v = Vec(1, 2)
for i in range(400000):
    w = Scaled(i & 7, 3, 2)
    u = v.add(w)
    total += u.dot(w) + w.norm1
    total &= 0xFFFFFF
print(total)
