-- Scanning a text character by character, cutting words out of it, counting them in a table
-- and building strings from the pieces (same counts as string_scan.nut).
local words = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota"}
local text = ""
for i = 0, 3999 do text = text .. words[i * 7 % 9 + 1] .. (i % 10 == 9 and ". " or " ") .. i .. " " end
local counts = {}
local letters, digits, spaces, built = 0, 0, 0, 0
local byte = string.byte
local a, z, zero, nine, space = byte("a"), byte("z"), byte("0"), byte("9"), byte(" ")
for round = 0, 71 do
  local start, initials = -1, ""
  local len = #text
  for i = 0, len - 1 do
    local c = byte(text, i + 1)
    if c >= a and c <= z then
      letters = letters + 1
      if start < 0 then start = i end
    else
      if c >= zero and c <= nine then digits = digits + 1
      elseif c == space then spaces = spaces + 1 end
      if start >= 0 then
        local w = text:sub(start + 1, i)
        if counts[w] then counts[w] = counts[w] + 1
        else counts[w] = 1 end
        if #w > 4 then initials = initials .. w:sub(1, 1):upper() .. #w end
        start = -1
      end
    end
  end
  built = built + #initials
end
print("letters " .. letters .. " digits " .. digits .. " spaces " .. spaces .. " built " .. built ..
      " gamma " .. counts["gamma"] .. " iota " .. counts["iota"])
