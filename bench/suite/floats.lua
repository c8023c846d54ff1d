-- Float arithmetic and the math library: Simpson integration, repeated rotation, a damped
-- spring and a Mandelbrot area estimate. Results are printed coarsely enough that single and
-- double precision agree.
local function simpson(f, a, b, n)
    local h = (b - a) / n
    local total = f(a) + f(b)
    for i = 1, n - 1 do
        total = total + (i % 2 == 1 and 4 or 2) * f(a + i * h)
    end
    return total * h / 3
end

local function rotate(steps)
    local x, y = 1.0, 0.0
    local angle = 2 * math.pi / steps
    local c, s = math.cos(angle), math.sin(angle)
    for _ = 1, steps do
        x, y = x * c - y * s, x * s + y * c
    end
    return math.atan(y, x), math.sqrt(x * x + y * y)
end

local function spring(steps, dt)
    local x, v = 1.0, 0.0
    local peak = 0.0
    for _ = 1, steps do
        local a = -4.0 * x - 0.5 * v
        v = v + a * dt
        x = x + v * dt
        local e = 0.5 * v * v + 2.0 * x * x
        if e > peak then peak = e end
    end
    return math.log(peak), math.exp(-math.abs(x))
end

local function mandel(n, limit)
    local inside = 0
    for j = 0, n - 1 do
        local ci = -1.2 + 2.4 * j / n
        for i = 0, n - 1 do
            local cr = -2.0 + 2.6 * i / n
            local zr, zi = 0.0, 0.0
            local k = 0
            while k < limit and zr * zr + zi * zi < 4.0 do
                zr, zi = zr * zr - zi * zi + cr, 2.0 * zr * zi + ci
                k = k + 1
            end
            if k == limit then inside = inside + 1 end
        end
    end
    return inside * (2.6 * 2.4) / (n * n)
end

print(string.format('%.2f', simpson(math.sin, 0.0, math.pi, 200000)))
print(string.format('%.2f %.2f', rotate(300000)))
print(string.format('%.2f %.2f', spring(200000, 0.0002)))
print(string.format('%.1f', mandel(120, 100)))
