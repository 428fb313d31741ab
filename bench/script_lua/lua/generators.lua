-- Generators as coroutines, iterated by a for loop, chained through each other and resumed by
-- hand (same counts as generators.nut).
local yield, wrap = coroutine.yield, coroutine.wrap
function range(n) return wrap(function() for i = 0, n - 1 do yield(i) end end) end
function evens(source) return wrap(function() for v in source do if v % 2 == 0 then yield(v) end end end) end
function squares(source) return wrap(function() for v in source do yield(v * v % 1009) end end) end
function fibs()
  return wrap(function()
    local a, b = 0, 1
    while true do yield(a); local c = (a + b) % 1000003; a = b; b = c end
  end)
end
local total = 0
for round = 0, 699 do
  for v in squares(evens(range(1000))) do total = (total + v + round) % 1000003 end
  local i = 0
  for v in range(200) do total = (total + i * v) % 1000003; i = i + 1 end
end
local fib = fibs()
local last = 0
for i = 0, 199999 do last = fib() end
print("total " .. total .. " last " .. last)
