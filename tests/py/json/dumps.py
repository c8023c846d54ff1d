# json: writing values, separators, key forms and the errors
import json
import io


def check(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ':', e)
    else:
        print(r)


print(json.dumps([1, 'a', None, True, 2.5]))
print(json.dumps([1, 'a', None, True, 2.5], separators=(',', ':')))
print(json.dumps({'a': (1, 2)}), json.dumps({1: 2}), json.dumps({'x': {'y': []}}))
print(json.dumps('q"\\\n\x01é'), json.dumps(-7), json.dumps(2**70), json.dumps(False))
print(json.dumps({'a': 1, 'b': [2, 3]}, separators=[';', '=']))
# Keys that are no strings are written as strings.
print(json.dumps({2.5: 1, None: 2, True: 3, -5: 4, 2**40: 5}))
check(lambda: json.dumps(b'x'))
check(lambda: json.dumps({1, 2}))
check(lambda: json.dumps([1, object()]))
# A key whose JSON form is no number, boolean or null would not give valid JSON.
check(lambda: json.dumps({(1, 'a'): 2}))
check(lambda: json.dumps({(): 2}))
check(lambda: json.dumps([1], separators=(',',)))
check(lambda: json.dumps([1], separators=(',', 2)))
check(lambda: json.dumps([1], separators=None))
check(lambda: json.dumps([1], (',', ':')))
# A list that contains itself ends in an exception, not a crash.
a = [1]
a.append(a)
check(lambda: json.dumps(a))

s = io.StringIO()
print(json.dump({'k': [1, 'v']}, s), s.getvalue())
b = io.BytesIO()
json.dump([None], b, separators=(',', ':'))
print(b.getvalue())
check(lambda: json.dump([1], 5))
check(lambda: json.dump([1]))
# Round trip through both directions.
doc = {'name': 'kelpie', 'n': [1, -2, 3.25, True, False, None], 'nested': {'a': {'b': ['c']}}}
print(json.loads(json.dumps(doc)) == doc)
