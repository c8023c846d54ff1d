# json: deep nesting and long inputs end in an exception, and the program goes on
import json


def check(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__)
    else:
        print(type(r).__name__)


check(lambda: json.loads('[' * 20000 + ']' * 20000))
check(lambda: json.loads('[' * 20000))
check(lambda: json.loads('{"a":' * 5000))
# Nesting that fits the heap parses without using the machine stack.
v = json.loads('[' * 1000 + ']' * 1000)
depth = 0
while v:
    v = v[0]
    depth += 1
print(depth)
check(lambda: json.dumps(json.loads('[' * 1000 + ']' * 1000)))
check(lambda: json.loads('"' + 'a' * 300000 + '"'))
print('still running')
