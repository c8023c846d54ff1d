# Coroutines: async functions make coroutine objects that run through send(), awaiting
# other coroutines and objects with __await__; __await__ of a coroutine is the coroutine.


async def leaf(x):
    return x * 2


async def middle(x):
    a = await leaf(x)
    b = await leaf(a)
    return a + b


c = middle(1)
print(type(c).__name__)
try:
    c.send(None)
except StopIteration as e:
    print("result", e.value)


class Pause:
    def __init__(self, label):
        self.label = label

    def __await__(self):
        reply = yield self.label
        return reply


async def task():
    first = await Pause("p1")
    second = await Pause("p2")
    return first + second


t = task()
print(t.send(None))
print(t.send(10))
try:
    t.send(5)
except StopIteration as e:
    print("result", e.value)


def run(coro):
    """A tiny scheduler: resumes the coroutine with the label it paused on."""
    value = None
    while True:
        try:
            label = coro.send(value)
        except StopIteration as e:
            return e.value
        value = len(label)


print(run(task()))
co = leaf(1)
print(co.__await__() is co)
try:
    co.throw(ValueError("stop"))
except ValueError as e:
    print("ValueError:", e)
co.close()
