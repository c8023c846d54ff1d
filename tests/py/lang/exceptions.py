# Exceptions: nesting, finally on every exit path, re-raise.
def finally_paths(kind):
    log = []
    for _ in range(1):
        try:
            if kind == "return":
                return log + ["returned"]
            if kind == "break":
                break
            if kind == "raise":
                raise ValueError("v")
            log.append("normal")
        finally:
            log.append("finally")
    return log

print(finally_paths("normal"), finally_paths("return"), finally_paths("break"))
try:
    finally_paths("raise")
except ValueError as e:
    print("caught", e)

def reraise():
    try:
        1 / 0
    except ZeroDivisionError:
        raise

try:
    reraise()
except ZeroDivisionError as e:
    print("re-raised", type(e).__name__)

try:
    try:
        raise KeyError("inner")
    except KeyError as e:
        raise RuntimeError("outer") from e
except RuntimeError as e:
    print(e, repr(e.__cause__))

class MyError(Exception):
    pass

try:
    raise MyError("mine", 2)
except (TypeError, MyError) as e:
    print(type(e).__name__, e.args)
else:
    print("no")

try:
    pass
except Exception:
    print("no")
else:
    print("else ran")
finally:
    print("finally ran")

for i in range(3):
    try:
        continue
    finally:
        print("loop finally", i)

def deep(n):
    return deep(n + 1)
try:
    deep(0)
except RuntimeError as e:
    print("RuntimeError", e)
