-- A float loop calling global functions (same counts as float_globals.nut).
function clamp(x, lo, hi)
  if x < lo then return lo elseif x > hi then return hi else return x end
end
function lerp(a, b, t) return a + (b - a) * t end
function ease(t) return t * t * (3.0 - 2.0 * t) end
function snap(x) return math.floor(x * 16.0) / 16.0 end
local n = 1000
local field = {}
for i = 0, n - 1 do field[i + 1] = (i * 37 % 256) + 0.0 end
local acc = 0
for pass = 0, 1999 do
  for i = 2, n - 1 do
    local t = ease(((i - 1 + pass) % 9) * 0.125)
    local v = lerp(field[i - 1], field[i + 1], t)
    field[i] = snap(clamp(v + 0.5, 0.0, 255.0))
  end
  acc = (acc + math.floor(field[pass % n + 1] * 16.0)) % 1000003
end
local sum = 0
for _, v in ipairs(field) do sum = sum + math.floor(v * 16.0) end
print("acc " .. acc .. " sum " .. sum)
