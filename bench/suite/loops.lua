-- Integer loops: a sieve of Eratosthenes and a nested arithmetic loop.
local function sieve(n)
    local flags = {}
    for i = 0, n do flags[i] = true end
    local count = 0
    local i = 2
    while i <= n do
        if flags[i] then
            count = count + 1
            local j = i * i
            while j <= n do
                flags[j] = false
                j = j + i
            end
        end
        i = i + 1
    end
    return count
end

local function arith(n)
    local total = 0
    for i = 0, n - 1 do
        total = (total + i * 7) % 1000003
    end
    return total
end

print(sieve(10000), arith(1500000))
