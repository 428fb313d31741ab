// CPU benchmark: a float loop calling global functions. Every value is snapped to a multiple
// of 1/16 below 2^8 and the blend weights are multiples of 1/512, so all the arithmetic is
// exact in single and double precision.
function clamp(x, lo, hi) { return x < lo ? lo : (x > hi ? hi : x); }
function lerp(a, b, t) { return a + (b - a) * t; }
function ease(t) { return t * t * (3.0 - 2.0 * t); }
function snap(x) { return (x * 16.0).tointeger() / 16.0; }
local n = 1000;
local field = array(n, 0.0);
for (local i = 0; i < n; i++) field[i] = (i * 37 % 256).tofloat();
local acc = 0;
for (local pass = 0; pass < 2000; pass++) {
	for (local i = 1; i < n - 1; i++) {
		local t = ease(((i + pass) % 9) * 0.125);
		local v = lerp(field[i - 1], field[i + 1], t);
		field[i] = snap(clamp(v + 0.5, 0.0, 255.0));
	}
	acc = (acc + (field[pass % n] * 16.0).tointeger()) % 1000003;
}
local sum = 0;
foreach (v in field) sum += (v * 16.0).tointeger();
print("acc " + acc + " sum " + sum + "\n");
