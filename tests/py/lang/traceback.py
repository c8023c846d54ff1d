# exit: 1
# An uncaught exception ends the program with its traceback, innermost call last.
def level2(n):
    return 10 // n


def level1(n):
    x = n + 1
    return level2(x - 1)


print("before")
try:
    level1(0)
except ZeroDivisionError:
    print("handled once")
level1(0)
print("not reached")
