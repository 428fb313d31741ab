# The match's sound effects against the onsets of its mix (sound.sh says how). Reads "E FRAME
# KIND" (a noted sound effect, in frame order), "Q FRAME" (a noted quiescence request) and
# "O SECONDS" (an onset of the mix) lines. On the sound device's frame clock frame F of the match
# starts at zero + F / 60 s of the mix. Prints a line for each checked sound effect and each
# onset, "fail ..." for every one that misses, "checked N" (the sound effects checked), and
# "window FROM TO" for each stretch of 0.2 s or more in which no sound effect sounds (from half
# a second after frame 0 to the stop's frame), where the tune alone is heard.
# Variables: zero (the time of frame 0), gap (frames before a checked sound effect without
# another), period (the mixing period), stop (the frame of the tune's stop).
BEGIN { ne = 0; nq = 0; no = 0; fps = 60 }
$1 == "E" { ef[ne] = $2; ek[ne] = $3; ne++ }
$1 == "Q" { q[nq++] = $2 }
$1 == "O" { o[no++] = $2 }
function at(frame) { return zero + frame / fps }
function abs(x) { return x < 0 ? -x : x }
END {
  tolerance = 1 / fps + period
  failed = 0
  # A quiescence (30 frames from the frame after its request) holds the other duelist: a shot it
  # asked for then sounds when the quiescence ends, and so does a swing whose strike it froze.
  # Those are not checked, and an onset from the request to 35 frames after it may be theirs.
  for (i = 0; i < ne; i++) {
    delayed[i] = 0
    for (j = 0; j < nq; j++) if (ek[i] != "hit" && ef[i] >= q[j] && ef[i] <= q[j] + 31) { delayed[i] = 1; from[i] = q[j]; ef[i] = q[j] + 35 }
  }
  # Every sound effect that follows none in the gap before it rises from the tune alone: its
  # onset lies within a frame and a period of its frame's time.
  checked = 0
  for (i = 0; i < ne; i++) {
    if (delayed[i]) continue
    isolated = 1
    for (j = 0; j < ne; j++) {
      if (j == i) continue
      d = ef[i] - ef[j]
      if (d > 0 && d <= gap) isolated = 0
      if (delayed[j] && ef[i] >= from[j] - gap && ef[i] <= ef[j] + gap) isolated = 0
    }
    if (!isolated) continue
    checked++
    t = at(ef[i]); best = -1
    for (j = 0; j < no; j++) if (best < 0 || abs(o[j] - t) < abs(o[best] - t)) best = j
    if (best < 0 || abs(o[best] - t) > tolerance) {
      printf "fail the %s of frame %d (%.4f s) has no onset within a frame and a period of its time%s\n", ek[i], ef[i], t, best < 0 ? "" : sprintf(" (the nearest at %.4f s)", o[best])
      failed++
      continue
    }
    printf "onset frame %d %s at %.4f s, %.4f s %s its frame's time %.4f s\n", ef[i], ek[i], o[best], abs(o[best] - t), o[best] < t ? "before" : "after", t
  }
  # Every onset of the mix is a noted sound effect's: nothing sounds that the match did not note.
  for (j = 0; j < no; j++) {
    if (o[j] < at(0) - tolerance) continue  # before the match: the tune's check sees to it
    found = 0
    for (i = 0; i < ne && !found; i++) {
      if (delayed[i]) found = o[j] >= at(from[i]) - tolerance && o[j] <= at(ef[i]) + tolerance
      else found = abs(o[j] - at(ef[i])) <= tolerance
    }
    if (!found) { printf "fail an onset at %.4f s (frame %.1f) is no noted sound effect's\n", o[j], (o[j] - zero) * fps; failed++ }
  }
  printf "checked %d failed %d\n", checked, failed
  # The stretches without sound effects: from a frame and a period after an effect's end (0.16 s
  # after its frame's time) to a frame and a period before the next one.
  last = at(0) + 0.5
  end_t = at(stop)
  for (i = 0; i <= ne; i++) {
    t = i < ne ? at(delayed[i] ? from[i] : ef[i]) : end_t
    if (t > end_t) t = end_t
    if (t - tolerance - last >= 0.2) printf "window %.4f %.4f\n", last, t - tolerance
    e = i < ne ? at(ef[i]) : t
    if (i < ne && e + 0.16 + tolerance > last) last = e + 0.16 + tolerance
  }
}
