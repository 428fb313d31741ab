-- Objects as plain tables whose function slots are called as methods (same counts as table_methods.nut).
local function step(self)
  self.x = self.x + self.dx; self.y = self.y + self.dy
  if self.x > 1000 or self.x < -1000 then self.dx = -self.dx; self.hits = self.hits + 1 end
  if self.y > 1000 or self.y < -1000 then self.dy = -self.dy; self.hits = self.hits + 1 end
end
local function dist(self, ox, oy)
  local ax, ay = self.x - ox, self.y - oy
  return (ax < 0 and -ax or ax) + (ay < 0 and -ay or ay)
end
local function makeMover(id)
  return { id = id, x = id * 7 % 2000 - 1000, y = id * 13 % 2000 - 1000,
           dx = 1 + id % 7, dy = 3 - id % 5, hits = 0, step = step, dist = dist }
end
local movers = {}
for i = 0, 199 do movers[#movers + 1] = makeMover(i) end
local total = 0
for frame = 0, 5999 do
  for _, m in ipairs(movers) do m:step() end
  local lead = movers[frame % 200 + 1]
  for _, m in ipairs(movers) do total = (total + m:dist(lead.x, lead.y)) % 1000003 end
end
local hits = 0
for _, m in ipairs(movers) do hits = hits + m.hits end
print("total " .. total .. " hits " .. hits)
