// A model on display: the geometry its arguments name, playing its animation "default" for as
// long as it lives.

function work() {
  local body = objectLoadGeometry(baseGetArgsVar(0).model);
  objectSetCurrentAnimation(objectGetAnimationDefault(body));
  for (;;) suspend(null);
}
