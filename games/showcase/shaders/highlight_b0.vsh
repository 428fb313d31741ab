// Rigid mesh of the highlight pass: c0 (light in object space, highlight parameter), c1 colour
// A, c2 colour B, c3 (eye in object space, 0.5), c4 (fog scale, fog offset, 0), c5-c8 the
// transposed world x view x projection. Colour is (A x lambert + B) times the vertex colour,
// plus a highlight of parameter x 0.5 x (normal . eye) squared; alpha from A.
vs_1_1
dcl_position v0
dcl_normal v3
dcl_color v4
dcl_texcoord v7
m4x4 oPos, v0, c5
dp3 r1.x, v3, -c0
max r1.x, r1.x, c4.z
mad r2, c1, r1.x, c2
mul r2, r2, v4
dp3 r3.x, v3, c3
max r3.x, r3.x, c4.z
mul r3.x, r3.x, r3.x
mul r3.x, r3.x, c3.w
mul r3.x, r3.x, c0.w
add r2.xyz, r2, r3.x
mov r2.w, c1.w
mov oD0, r2
mov oT0.xy, v7
mov oT1.xy, v7
