// CPU benchmark: sorting arrays of records with comparators written in the script.
local n = 20000;
local items = [];
local seed = 12345;
for (local i = 0; i < n; i++) {
	seed = (seed * 1103515245 + 12345) & 0x7fffffff;
	items.append({ key = seed % 1000, id = i, name = "n" + (seed % 97) });
}
local byKey = function(a, b) {
	if (a.key != b.key) return a.key < b.key ? -1 : 1;
	return a.id < b.id ? -1 : (a.id > b.id ? 1 : 0);
}
local byNameDown = function(a, b) {
	if (a.name != b.name) return a.name > b.name ? -1 : 1;
	return a.id < b.id ? -1 : (a.id > b.id ? 1 : 0);
}
local check = 0;
for (local round = 0; round < 4; round++) {
	local a = clone items;
	a.sort(byKey);
	for (local i = 0; i < n; i += 7) check = (check + a[i].id * (i + round)) % 1000003;
	local b = clone items;
	b.sort(byNameDown);
	for (local i = 0; i < n; i += 7) check = (check + b[i].id * (i + 1)) % 1000003;
}
local keys = [];
foreach (r in items) keys.append(r.key * 100000 + r.id);
keys.sort(function(a, b) { return a > b ? -1 : (a < b ? 1 : 0); });
print("check " + check + " first " + keys[0] + " last " + keys[n - 1] + "\n");
