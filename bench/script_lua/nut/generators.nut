// CPU benchmark: generators, iterated by foreach, chained through each other and resumed by
// hand.
function range(n) { for (local i = 0; i < n; i++) yield i; }
function evens(source) { foreach (v in source) if (v % 2 == 0) yield v; }
function squares(source) { foreach (v in source) yield v * v % 1009; }
function fibs() {
	local a = 0, b = 1;
	while (true) { yield a; local c = (a + b) % 1000003; a = b; b = c; }
}
local total = 0;
for (local round = 0; round < 700; round++) {
	foreach (v in squares(evens(range(1000)))) total = (total + v + round) % 1000003;
	foreach (i, v in range(200)) total = (total + i * v) % 1000003;
}
local fib = fibs();
local last = 0;
for (local i = 0; i < 200000; i++) last = resume fib;
print("total " + total + " last " + last + "\n");
