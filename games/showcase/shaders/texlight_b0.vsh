// Rigid mesh of the texlight pass: c0 (half the light in object space, 0.5), c1 (parameter,
// fog scale, fog offset), c2-c5 the transposed world x view x projection. Colour is the vertex
// colour times the half lambert (0.5 - 0.5 normal . light) times the parameter.
vs_1_1
dcl_position v0
dcl_normal v3
dcl_color v4
dcl_texcoord v7
m4x4 oPos, v0, c2
dp3 r1.x, v3, -c0
add r1.x, r1.x, c0.w
mul r1.x, r1.x, c1.x
mul r2, v4, r1.x
mov r2.w, v4.w
mov oD0, r2
mov oT0.xy, v7
mov oT1.xy, v7
