// Rigid mesh of the texhighlight pass: c0 (light in object space, parameter 1), c1 (half the
// light, 0.5), c2 (eye in object space, parameter 2), c3 (fog scale, fog offset, 0), c4-c7 the
// transposed world x view x projection. Colour is the vertex colour times the half lambert,
// plus parameter 1 x (normal . eye) squared x parameter 2 where the light reaches
// (normal . -light above 0).
vs_1_1
dcl_position v0
dcl_normal v3
dcl_color v4
dcl_texcoord v7
m4x4 oPos, v0, c4
dp3 r1.x, v3, -c1
add r1.x, r1.x, c1.w
mul r2, v4, r1.x
dp3 r3.x, v3, c2
max r3.x, r3.x, c3.z
mul r3.x, r3.x, r3.x
mul r3.x, r3.x, c0.w
mul r3.x, r3.x, c2.w
dp3 r4.x, v3, -c0
slt r4.x, c3.z, r4.x
mul r3.x, r3.x, r4.x
add r2.xyz, r2, r3.x
mov r2.w, v4.w
mov oD0, r2
mov oT0.xy, v7
mov oT1.xy, v7
mov oT2.xy, v7
