-- Exceptions: raising and catching in loops, finally blocks, nested handlers.
local Miss = {}

local function lookup(d, k)
    local v = d[k]
    if v == nil then error({miss = Miss, key = k}) end
    return v
end

local d = {}
for i = 0, 49 do d[i] = i * 2 end
local caught, total = 0, 0
for i = 0, 99999 do
    local ok, err = pcall(function()
        local ok2, err2 = pcall(lookup, d, i % 100)
        total = total + 1
        if not ok2 then error(err2) end
        total = total + err2
    end)
    if not ok then
        if type(err) == "table" and err.miss == Miss then caught = caught + 1 else error(err) end
    end
end
print(caught, total)
