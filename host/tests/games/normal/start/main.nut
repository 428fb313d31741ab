// The first engine of the normal fixture game ends at once: a run of this game is the start-up
// and the shut-down around one engine. (The "nomain" game packs the same files without this
// script.)
function init() {
  engineRequestExit();
}
