# A text with no digit in its mantissa is not a number.
for text in ['.', 'e5', '-', '.e1', '+', 'e', '-.e-1', '1e', '.5', '5.', '-1e3', '1_0.5']:
    try:
        print(repr(text), float(text))
    except ValueError as e:
        print(repr(text), 'ValueError')
for text in ['.j', 'e5j', '-j', '2j', '.5j']:
    try:
        print(repr(text), complex(text))
    except ValueError:
        print(repr(text), 'ValueError')
try:
    eval('.e1')
except SyntaxError:
    print('SyntaxError')
