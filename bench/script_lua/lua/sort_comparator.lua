-- Sorting arrays of records with comparators written in the script (same counts as
-- sort_comparator.nut).
local n = 20000
local items = {}
local seed = 12345
for i = 0, n - 1 do
  seed = (seed * 1103515245 + 12345) & 0x7fffffff
  items[#items + 1] = { key = seed % 1000, id = i, name = "n" .. (seed % 97) }
end
local function byKey(a, b)
  if a.key ~= b.key then return a.key < b.key end
  return a.id < b.id
end
local function byNameDown(a, b)
  if a.name ~= b.name then return a.name > b.name end
  return a.id < b.id
end
local check = 0
for round = 0, 3 do
  local a = table.move(items, 1, n, 1, {})
  table.sort(a, byKey)
  for i = 0, n - 1, 7 do check = (check + a[i + 1].id * (i + round)) % 1000003 end
  local b = table.move(items, 1, n, 1, {})
  table.sort(b, byNameDown)
  for i = 0, n - 1, 7 do check = (check + b[i + 1].id * (i + 1)) % 1000003 end
end
local keys = {}
for _, r in ipairs(items) do keys[#keys + 1] = r.key * 100000 + r.id end
table.sort(keys, function(a, b) return a > b end)
print("check " .. check .. " first " .. keys[1] .. " last " .. keys[n])
