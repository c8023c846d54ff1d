-- Closures and higher-order functions: counters and composed adders.
local function make_counter()
    local count = 0
    return function(step)
        count = count + step
        return count
    end
end

local function compose(f, g)
    return function(x) return f(g(x)) end
end

local total = 0
for k = 0, 999 do
    local c = make_counter()
    local add = compose(c, function(x) return x + 1 end)
    for i = 0, 499 do
        total = total + (add(i) & 0xFF)
    end
end
print(total)
