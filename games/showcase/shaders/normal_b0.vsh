// A rigid mesh of the normal pass: c4-c7 the transposed world x view x projection; the vertex
// colour and the texture coordinates passed on (unlit, so the showcase's plain models show the
// colours they were made with).
vs_1_1
dcl_position v0
dcl_color v4
dcl_texcoord v7
m4x4 oPos, v0, c4
mov oD0, v4
mov oT0.xy, v7
