# An exception raised by a failing operation inside an except body gets the handled exception
# as its context, as a raise there does.
def context_of(fn):
    try:
        fn()
    except Exception as e:
        c = e.__context__
        return type(e).__name__, type(c).__name__ if c is not None else None


def lookup():
    try:
        1 / 0
    except ZeroDivisionError:
        {}['k']


def call():
    def boom():
        raise ValueError('inner')
    try:
        [].pop()
    except IndexError:
        boom()


def explicit():
    try:
        int('x')
    except ValueError:
        raise KeyError('again')


def chained():
    try:
        1 / 0
    except ZeroDivisionError as e:
        raise TypeError('from') from e


print(context_of(lookup))
print(context_of(call))
print(context_of(explicit))
print(context_of(chained))


class CM:
    def __enter__(self):
        return self

    def __exit__(self, *args):
        {}['exit']


try:
    try:
        raise RuntimeError('body')
    except RuntimeError:
        with CM():
            pass
except KeyError as e:
    print(type(e.__context__).__name__)
