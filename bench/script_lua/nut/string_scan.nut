// CPU benchmark: scanning a text character by character, cutting words out of it, counting
// them in a table and building strings from the pieces.
local words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota"];
local text = "";
for (local i = 0; i < 4000; i++) text += words[i * 7 % 9] + (i % 10 == 9 ? ". " : " ") + i + " ";
local counts = {};
local letters = 0, digits = 0, spaces = 0, built = 0;
for (local round = 0; round < 72; round++) {
	local start = -1, initials = "";
	local len = text.len();
	for (local i = 0; i < len; i++) {
		local c = text[i];
		if (c >= 'a' && c <= 'z') {
			letters++;
			if (start < 0) start = i;
		} else {
			if (c >= '0' && c <= '9') digits++;
			else if (c == ' ') spaces++;
			if (start >= 0) {
				local w = text.slice(start, i);
				if (w in counts) counts[w]++;
				else counts[w] <- 1;
				if (w.len() > 4) initials += w.slice(0, 1).toupper() + w.len();
				start = -1;
			}
		}
	}
	built += initials.len();
}
print("letters " + letters + " digits " + digits + " spaces " + spaces + " built " + built +
      " gamma " + counts["gamma"] + " iota " + counts["iota"] + "\n");
