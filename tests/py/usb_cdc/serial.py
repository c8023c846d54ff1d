# The USB serial ports as a program sees them: which exist, their time-outs and stream methods.
import usb_cdc

print(usb_cdc.console, usb_cdc.data)
s = usb_cdc.console
print(isinstance(s, usb_cdc.Serial), s.in_waiting, s.out_waiting)
print(s.timeout, s.write_timeout)

# Seconds round up to whole RTOS ticks (1/10000 s); negative and None mean no limit; very large
# values are held at the largest time-out.
for t in [0.5, 0.0001, 0.00001, 0, 2, None, -1, -0.5, 1e30, float("inf")]:
    s.timeout = t
    s.write_timeout = t
    print(t, s.timeout, s.write_timeout)
for bad in [float("nan"), "1"]:
    try:
        s.timeout = bad
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
try:
    s.write_timeout = float("nan")
except ValueError as e:
    print("ValueError", e)

# Nothing is waiting: a read with no wait returns nothing.
s.timeout = 0
print(s.read(3), s.readinto(bytearray(2)), s.in_waiting)
print(s.write(b"written\r\n"))
print(s.reset_input_buffer(), s.reset_output_buffer(), s.flush())

try:
    usb_cdc.enable(True)
except TypeError as e:
    print("TypeError")
try:
    usb_cdc.nothing
except AttributeError as e:
    print("AttributeError", e)
print(usb_cdc.enable(console=True, data=True))
# Turning the console off silences it at once.
print(usb_cdc.disable())
print("not shown")
