-- Lists and dicts: building, sorting, counting with a dict, membership.
local function run(n)
    local data = {}
    for i = 0, n - 1 do data[#data + 1] = (i * 7919) % 1009 end
    table.sort(data)
    local counts, ncounts = {}, 0
    for _, x in ipairs(data) do
        local k = x % 97
        if counts[k] == nil then ncounts = ncounts + 1 end
        counts[k] = (counts[k] or 0) + 1
    end
    local seen, hits = {}, 0
    for _, x in ipairs(data) do
        if seen[x] then hits = hits + 1 else seen[x] = true end
    end
    local keys = {}
    for k in pairs(counts) do keys[#keys + 1] = k end
    table.sort(keys, function(a, b)
        if counts[a] ~= counts[b] then return counts[a] > counts[b] end
        return a < b
    end)
    return hits + keys[1] + ncounts
end

local total = 0
for r = 1, 40 do total = total + run(2000) end
print(total)
