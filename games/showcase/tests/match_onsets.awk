# The match's sound effects against the onsets of its mix (sound.sh says how). Reads "E FRAME
# KIND" (a noted sound effect, in frame order), "Q FRAME" (a noted quiescence request) and
# "O SECONDS" (an onset of the mix) lines; prints a line for each onset, "miss: ..." for a sound
# effect without one near its frame's time, "fail ..." when the first has none, the pace and frame 0's time, the count of checked and failed onsets,
# and "window FROM TO" for each stretch of 0.2 s or more in which no sound effect sounds (from
# half a second after frame 0 to STOP's time, both by the mapping), where the tune alone is heard.
# Variables: gap (frames before a checked sound effect without another), period (the mixing
# period), stop (the frame of the tune's stop).
BEGIN { ne = 0; nq = 0; no = 0 }
$1 == "E" { ef[ne] = $2; ek[ne] = $3; ne++ }
$1 == "Q" { q[nq++] = $2 }
$1 == "O" { o[no++] = $2 }
END {
  nominal = 1 / 60
  # A shot asked for during a quiescence sounds when it ends: its frame is where the
  # quiescence ends, and it is not checked.
  for (i = 0; i < ne; i++) {
    delayed[i] = 0
    for (j = 0; j < nq; j++) if (ek[i] == "shot" && ef[i] >= q[j] && ef[i] <= q[j] + 31) { delayed[i] = 1; ef[i] = q[j] + 31 }
  }
  checked = 0; failed = 0; na = 0
  for (i = 0; i < ne; i++) {
    if (delayed[i]) continue
    isolated = 1
    for (j = 0; j < ne; j++) {
      if (j == i) continue
      d = ef[i] - ef[j]
      if (d > 0 && d <= gap) isolated = 0
      if (delayed[j] && d >= -2 && d <= 2) isolated = 0
    }
    if (!isolated) continue
    if (na == 0) {
      # The first sound of the match: the mix's first onset.
      if (ef[i] != ef[0] || no == 0) { print "fail the first sound effect has no onset"; failed++; exit 1 }
      af[0] = ef[i]; at[0] = o[0]; na = 1
      printf "onset frame %d %s at %.4f s (the first: the mapping's start)\n", ef[i], ek[i], o[0]
      continue
    }
    # The pace: the one measured between the first onset and the last one, once two are known;
    # the second onset is found by 1/60 s a frame and only taken, not checked.
    pace = na >= 2 ? (at[na - 1] - at[0]) / (af[na - 1] - af[0]) : nominal
    p = at[na - 1] + (ef[i] - af[na - 1]) * pace
    best = -1
    for (j = 0; j < no; j++) if (o[j] > p - 0.1 && o[j] < p + 0.1 && (best < 0 || (o[j] - p) ^ 2 < (o[best] - p) ^ 2)) best = j
    if (best < 0) { printf "miss: no onset for the %s of frame %d near %.4f s\n", ek[i], ef[i], p; failed++; continue }
    diff = o[best] - p
    if (na == 1) {
      printf "onset frame %d %s at %.4f s (the second: the pace's start)\n", ef[i], ek[i], o[best]
    } else {
      checked++
      ok = (diff <= pace + period && diff >= -(pace + period))
      printf "onset frame %d %s at %.4f s, %.4f s %s the frame's time %.4f s%s\n", ef[i], ek[i], o[best], (diff < 0 ? -diff : diff), (diff < 0 ? "before" : "after"), p, ok ? "" : ": MORE THAN A FRAME AND A PERIOD"
      if (!ok) failed++
    }
    af[na] = ef[i]; at[na] = o[best]; na++
  }
  pace = na >= 2 ? (at[na - 1] - at[0]) / (af[na - 1] - af[0]) : nominal
  printf "pace %.6f\n", pace
  printf "zero %.4f\n", at[0] - af[0] * pace
  printf "checked %d failed %d\n", checked, failed
  # The stretches without sound effects: from a frame and a period after an effect's end (0.16 s
  # after its frame's time) to a frame and a period before the next one.
  zero = at[0] - af[0] * pace
  margin = pace + period
  last = zero + 0.5
  end_t = zero + stop * pace
  for (i = 0; i <= ne; i++) {
    t = i < ne ? zero + ef[i] * pace : end_t
    if (t > end_t) t = end_t
    if (t - margin - last >= 0.2) printf "window %.4f %.4f\n", last, t - margin
    if (i < ne && t + 0.16 + margin > last) last = t + 0.16 + margin
  }
}
