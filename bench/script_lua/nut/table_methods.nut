// CPU benchmark: objects as plain tables whose function slots are called as methods.
local step = function() {
	x += dx; y += dy;
	if (x > 1000 || x < -1000) { dx = -dx; hits++; }
	if (y > 1000 || y < -1000) { dy = -dy; hits++; }
}
local dist = function(ox, oy) {
	local ax = x - ox, ay = y - oy;
	return (ax < 0 ? -ax : ax) + (ay < 0 ? -ay : ay);
}
local makeMover = function(id) : (step, dist) {
	return { id = id, x = id * 7 % 2000 - 1000, y = id * 13 % 2000 - 1000,
	         dx = 1 + id % 7, dy = 3 - id % 5, hits = 0, step = step, dist = dist };
}
local movers = [];
for (local i = 0; i < 200; i++) movers.append(makeMover(i));
local total = 0;
for (local frame = 0; frame < 6000; frame++) {
	foreach (m in movers) m.step();
	local lead = movers[frame % 200];
	foreach (m in movers) total = (total + m.dist(lead.x, lead.y)) % 1000003;
}
local hits = 0;
foreach (m in movers) hits += m.hits;
print("total " + total + " hits " + hits + "\n");
