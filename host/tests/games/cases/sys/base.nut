// Names the game's folder under the application-data folders; the player's folder already holds
// it as "CASES".
setAppDir("Cases");
