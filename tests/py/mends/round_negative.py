# round(x, n) with n < 0 scales by an exact power of ten.
print(round(5678.0, -3))
print(round(5678.0, -2))
print(round(5650.0, -2))
print(round(-5678.0, -3))
print(round(1234.5, -1))
print(round(99.0, -2))
print(round(5678, -3))
print(round(2.675, 1))
