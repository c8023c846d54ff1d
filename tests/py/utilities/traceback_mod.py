# traceback.print_exception and format_exception
import io
import traceback


def inner():
    raise ValueError('bad')


def outer():
    inner()


def caught(f):
    try:
        f()
    except Exception as e:
        return e


def check(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ':', e)
    else:
        print(repr(r))


e = caught(outer)
text = traceback.format_exception(e)
print(type(text).__name__, len(text))
print(text[0], end='')
traceback.print_exception(e)
# The traceback given with the default limit is printed; an explicit None prints no frames.
traceback.print_exception(e, e, e.__traceback__)
traceback.print_exception(e, tb=None)
print(traceback.format_exception(e, limit=0) == text)
print(traceback.format_exception(e, e, e.__traceback__, limit=0), end='')
print(traceback.format_exception(e, limit=1)[0], end='')
print(traceback.format_exception(e, limit=-1)[0], end='')
print(traceback.format_exception(ValueError('no frames'))[0], end='')
# A traceback of another exception may be printed with this one.
other = caught(lambda: 1 // 0)
print(traceback.format_exception(e, tb=other.__traceback__)[0], end='')
# The exception's own traceback, cause and context are unchanged afterwards.
print(traceback.format_exception(e)[0] == text[0])

# Chained exceptions, and chain=False.
def chained():
    try:
        outer()
    except ValueError as v:
        raise KeyError('k') from v


c = caught(chained)
print(traceback.format_exception(c)[0], end='')
print('--')
print(traceback.format_exception(c, chain=False)[0], end='')
print(c.__cause__ is not None, type(c.__cause__).__name__)

# To a file.
f = io.StringIO()
print(traceback.print_exception(e, file=f))
print(f.getvalue() == text[0])

# Errors.
check(lambda: traceback.format_exception(5))
check(lambda: traceback.format_exception(ValueError))
check(lambda: traceback.format_exception(e, tb=5))
check(lambda: traceback.format_exception(e, file=f))
check(lambda: traceback.print_exception(e, file=5))
check(lambda: traceback.format_exception(e, limit='x'))
check(lambda: traceback.format_exception(exc=e))
# value takes the place of exc.
print(traceback.format_exception(None, ValueError('v'))[0], end='')


# A file whose writes fail: the exception's fields are put back all the same.
closed = io.StringIO()
closed.close()
check(lambda: traceback.print_exception(c, tb=None, chain=False, file=closed))
print(c.__cause__ is not None, c.__traceback__ is not None)
print(traceback.format_exception(c)[0] == traceback.format_exception(c)[0])
