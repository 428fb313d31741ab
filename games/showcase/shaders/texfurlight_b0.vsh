// Rigid mesh of the texfurlight pass: c0 (half the light in object space, 0.5), c1 (half the
// direction in object space, 0.5), c2 (parameter 1, parameter 2, fog scale, fog offset), c3-c6
// the transposed world x view x projection. Colour is the vertex colour times the half
// lambert, plus parameter 1 x (normal . direction / 2 + 0.5) to the power of two x parameter 2.
vs_1_1
dcl_position v0
dcl_normal v3
dcl_color v4
dcl_texcoord v7
m4x4 oPos, v0, c3
dp3 r1.x, v3, -c0
add r1.x, r1.x, c0.w
mul r2, v4, r1.x
dp3 r3.x, v3, c1
add r3.x, r3.x, c1.w
mul r3.x, r3.x, r3.x
mul r3.x, r3.x, c2.x
mul r3.x, r3.x, c2.y
add r2.xyz, r2, r3.x
mov r2.w, v4.w
mov oD0, r2
mov oT0.xy, v7
mov oT1.xy, v7
mov oT2.xy, v7
