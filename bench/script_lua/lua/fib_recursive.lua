-- Naive recursive Fibonacci (same argument as fib_recursive.nut). fib is a global there (a slot
-- of the root table, looked up at each call), so it is a global here too.
function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local r = fib(32)
print("fib(32) = " .. r)
