// The heavy scenes' identity, input layout and report header: the showcase's buttons (the
// scenes read none).
confSetGameId(9);
confSetWindowClassName("HeavyScenes");
confSetGameTitleSimple("Heavy");
confSetGameTitle("Heavy Scenes");
confSetLogHeader("Heavy scenes, version " + globalGetGameVersion() + "\r\n");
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
