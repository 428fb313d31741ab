-- Vector arithmetic through a metatable with metamethods (same counts as vector_meta.nut).
local Vec3 = {}
Vec3.__index = Vec3
local function new(a, b, c) return setmetatable({x = a, y = b, z = c}, Vec3) end
Vec3.__add = function(p, o) return new(p.x + o.x, p.y + o.y, p.z + o.z) end
Vec3.__sub = function(p, o) return new(p.x - o.x, p.y - o.y, p.z - o.z) end
Vec3.__mul = function(p, k) return new(p.x * k, p.y * k, p.z * k) end
Vec3.__unm = function(p) return new(-p.x, -p.y, -p.z) end
function Vec3:dot(o) return self.x * o.x + self.y * o.y + self.z * o.z end
local n = 64
local ps, vs = {}, {}
for i = 0, n - 1 do
  ps[i + 1] = new(i % 8 * 16.0 - 64.0, i // 8 * 16.0 - 64.0, 0.0)
  vs[i + 1] = new(0.25 * (i % 5) + 0.25, 0.5 - 0.25 * (i % 3), 0.75 - 0.25 * (i % 7))
end
local acc, bounces = 0, 0
for step = 0, 3999 do
  for i = 1, n do
    local p = ps[i] + vs[i]
    if p:dot(p) > 16384.0 then vs[i] = -vs[i]; bounces = bounces + 1 end
    ps[i] = p
    local q = ps[i % n + 1]
    local d = (p - q) * 0.5
    acc = (acc + math.floor(d:dot(d))) % 1000003
  end
end
print("acc " .. acc .. " bounces " .. bounces)
