// CPU benchmark: vector arithmetic through a class with metamethods. The coordinates stay
// multiples of 1/8 below 2^9, so every operation is exact in single and double precision.
class Vec3 {
	x = 0.0; y = 0.0; z = 0.0;
	constructor(a, b, c) { x = a; y = b; z = c; }
	function _add(o) { return Vec3(x + o.x, y + o.y, z + o.z); }
	function _sub(o) { return Vec3(x - o.x, y - o.y, z - o.z); }
	function _mul(k) { return Vec3(x * k, y * k, z * k); }
	function _unm() { return Vec3(-x, -y, -z); }
	function dot(o) { return x * o.x + y * o.y + z * o.z; }
}
local n = 64;
local ps = [], vs = [];
for (local i = 0; i < n; i++) {
	ps.append(Vec3(i % 8 * 16.0 - 64.0, i / 8 * 16.0 - 64.0, 0.0));
	vs.append(Vec3(0.25 * (i % 5) + 0.25, 0.5 - 0.25 * (i % 3), 0.75 - 0.25 * (i % 7)));
}
local acc = 0, bounces = 0;
for (local step = 0; step < 4000; step++) {
	for (local i = 0; i < n; i++) {
		local p = ps[i] + vs[i];
		if (p.dot(p) > 16384.0) { vs[i] = -vs[i]; bounces++; }
		ps[i] = p;
		local q = ps[(i + 1) % n];
		local d = (p - q) * 0.5;
		acc = (acc + d.dot(d).tointeger()) % 1000003;
	}
}
print("acc " + acc + " bounces " + bounces + "\n");
