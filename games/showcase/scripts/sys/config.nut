// The showcase's identity, input layout and report header. Buttons in the order added: the
// arrows 0 to 3, Z 4 (start; choose in the menu; fire in the match; a decal in the field), X 5
// (strike in the match; run in the field), C 6 (fire in the field), Escape 7 (back to the menu
// from the match and the field).
confSetGameId(9);
confSetWindowClassName("ShowcaseGame");
confSetGameTitleSimple("Showcase");
confSetGameTitle("Showcase Game");
confSetLogHeader("Showcase game, version " + globalGetGameVersion() + "\r\n");
confSetInputType(0, "Standard");
confAddInputButton(0, "Up", 3, 200);
confAddInputButton(0, "Down", 3, 208);
confAddInputButton(0, "Left", 3, 203);
confAddInputButton(0, "Right", 3, 205);
confAddInputButton(0, "Shot", 0, 44);
confAddInputButton(0, "Bomb", 1, 45);
confAddInputButton(0, "Fire", 0, 46);
confAddInputButton(0, "Menu", 0, 1);
confSetInputPadCount(2);
