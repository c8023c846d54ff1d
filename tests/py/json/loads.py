# json: reading documents, the lenient forms, escapes and the syntax errors
import json


def check(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ':', e)
    else:
        print(repr(r))


for text in ['[1, 2.5e1, "x\\u00e9", {"k": null}]', '[1 2]', '{"a" 1}', '{1: 2}', '  7  ',
             '[1}', '"\\q"', '"\\/\\"\\\\"', '"\\b\\f\\n\\r\\t"', '-12', '1e3', '-0.5', 'true',
             'false', 'null', '12345678901234567890', '{"a": {"b": [1, {"c": 2}]}, "d": 3}',
             '[[], {}, [[]]]', '{"k": 1, "k": 2}', '"\\u00E9\\u20ac"', '"\\ud83d\\ude00"',
             '"é"', '[1,,,2]', '3\n', '[]\t\r\n', b'[1]', bytearray(b'"b"'), '{"a": [1]}']:
    check(lambda: json.loads(text))

# Syntax errors.
for text in ['[1]x', '1 2', '', '   ', '[', '{"a":', '{"a"}', '{"a": 1, "b"}', ']', '}', 'tru',
             'nul', 'fals', 'x', '"abc', '"\\', '[1', '{[1]: 2}', '{{}: 2}', '"\\u12"',
             '"\\u!!!!"', '"\\u00g0"', '"\\ud83d"', '"\\ud83dx"', '"\\ud83d\\u0041"', '"\\ude00"',
             '\x0b1', '[1]\x00x', '"a\x00b"']:
    print(repr(text), end=' ')
    check(lambda: json.loads(text))

# Empty buffers of every kind.
for text in [bytearray(), memoryview(b''), b'']:
    check(lambda: json.loads(text))

# Number syntax errors pass through from the number parsers.
check(lambda: json.loads('-'))
check(lambda: json.loads('1.2.3'))
check(lambda: json.loads('1-2'))
check(lambda: json.loads('1e'))
# Invalid UTF-8 in a string.
check(lambda: json.loads(b'"\xff"'))
check(lambda: json.loads(5))
