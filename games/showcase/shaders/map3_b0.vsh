// A rigid mesh of the map3 pass: c0 the light in object space, c1 colour A, c2 colour B, c3
// (fog scale, fog offset, 0), c4-c7 the transposed world x view x projection. Colour is
// A x lambert + B times the vertex colour; the three texture-coordinate sets passed on.
vs_1_1
dcl_position v0
dcl_normal v3
dcl_color v4
dcl_texcoord v7
dcl_texcoord1 v8
dcl_texcoord2 v9
m4x4 oPos, v0, c4
dp3 r1.x, v3, -c0
max r1.x, r1.x, c3.z
mad r2, c1, r1.x, c2
mov r2.w, c1.w
mul oD0, r2, v4
mov oT0.xy, v7
mov oT1.xy, v8
mov oT2.xy, v9
