// The first engine of the cases fixture game. It lies on disk as "Start/Main.CNUT" and names
// every file in another case than the disk or the archive has it: a binary beside the executable
// in a full-width folder "Ｄａｔａ/Ｐｒｏｂｅ.bin", a binary of the archive packed as
// "Start/Data.BIN", a picture "Start/Ｐｉｃｔｕｒｅｓ/Back.BMP" and the tune "Start/BGM/Title.OGG".
// Integer parameter 0 comes from the parameter file the test leaves in "CASES"; the results go
// back through the same file: 1 the first word of the disk binary, 2 that of the archive's, 3
// the picture's width, 4 integer parameter 0 plus one. The next engine's script folder is named
// "ＳＣＥＮＥ", on disk as "Ｓｃｅｎｅ".

function init() {}

function work() {
  local given = globalGetIntegerParameterCount() > 0 ? globalGetIntegerParameterValue(0) : 0;
  local disk = binaryLoad("../ｄａｔａ/ｐｒｏｂｅ.bin");
  local packed = binaryLoad("DATA.bin");
  local size = globalGetScreenSize();
  local r = spriteCreateRenderer(size.width, size.height, 2);
  local picture = spriteCreateImage("ｐｉｃｔｕｒｅｓ/back");
  spriteCreateRect(r, picture, {level = 1, drawX = 16, drawY = 16});
  bgmPlay("bgm/title", "", false);
  for (local frame = 0; frame < 60; frame += 1) suspend(null);
  globalSetIntegerParameterCount(6);
  globalSetIntegerParameterValue(1, binaryReadI32(disk, 0));
  globalSetIntegerParameterValue(2, binaryReadI32(packed, 0));
  globalSetIntegerParameterValue(3, spriteGetImageSize(picture).width);
  globalSetIntegerParameterValue(4, given + 1);
  globalPrepareNextBasicEngine({dir = "ＳＣＥＮＥ", args = {mark = 5}});
  engineRequestExit();
}
