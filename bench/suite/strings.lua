-- String work: building, splitting, joining, searching, formatting.
local words = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"}
local count, size = 0, 0
for n = 0, 5999 do
    local t = {}
    for i = 0, 5 do t[#t + 1] = words[(n + i) % 8 + 1] end
    local line = table.concat(t, " ")
    local parts = {}
    for p in string.gmatch(line, "[^ ]+") do parts[#parts + 1] = p end
    count = count + #parts
    local up = {}
    for _, p in ipairs(parts) do
        if string.find(p, "e", 1, true) then up[#up + 1] = string.upper(p) end
    end
    local joined = table.concat(up, "-")
    local pos = string.find(line, "eta", 1, true)
    size = size + #joined + (pos and pos - 1 or -1)
    local text = string.format("%d:%s", n, string.sub(joined, 1, 10))
    local replaced = string.gsub(text, "A", "aa")
    size = size + #replaced
end
print(count, size)
