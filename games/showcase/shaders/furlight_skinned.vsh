// A skinned mesh of the furlight pass: c0 (1, fog scale, fog offset, 765.01), c1 (light,
// parameter), c2 colour A, c3 colour B, c4 (half the direction, 0.5), c5-c8 the transposed
// view x projection, the palette from c9. Colour as the rigid furlight shader.
// Up to four bones a vertex: the index bytes (blue, green, red, alpha of the packed colour: z, y,
// x, w) times 765.01 are three times the palette slots; the position and the normal are the
// weighted sums of the slots' matrices, the normal made unit again. Shading as the rigid shader
// of the kind, with the world-space light.
vs_1_1
dcl_position v0
dcl_blendweight v1
dcl_blendindices v2
dcl_normal v3
dcl_color v4
dcl_texcoord v7
mul r0, v2.zyxw, c0.wwww
mov a0.x, r0.x
m4x3 r1.xyz, v0, c[a0.x + 9]
m3x3 r2.xyz, v3, c[a0.x + 9]
mul r1.xyz, r1.xyz, v1.xxx
mul r2.xyz, r2.xyz, v1.xxx
mov a0.x, r0.y
m4x3 r3.xyz, v0, c[a0.x + 9]
m3x3 r4.xyz, v3, c[a0.x + 9]
mad r1.xyz, r3.xyz, v1.yyy, r1.xyz
mad r2.xyz, r4.xyz, v1.yyy, r2.xyz
mov a0.x, r0.z
m4x3 r3.xyz, v0, c[a0.x + 9]
m3x3 r4.xyz, v3, c[a0.x + 9]
mad r1.xyz, r3.xyz, v1.zzz, r1.xyz
mad r2.xyz, r4.xyz, v1.zzz, r2.xyz
mov a0.x, r0.w
m4x3 r3.xyz, v0, c[a0.x + 9]
m3x3 r4.xyz, v3, c[a0.x + 9]
mad r1.xyz, r3.xyz, v1.www, r1.xyz
mad r2.xyz, r4.xyz, v1.www, r2.xyz
mov r1.w, c0.x
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2.xyz, r2.www
m4x4 oPos, r1, c5
sge r7.x, c0.x, c0.x
sub r7.x, r7.x, r7.x
dp3 r5.x, r2, -c1
max r5.x, r5.x, r7.x
mad r6, c2, r5.x, c3
mul r6, r6, v4
dp3 r8.x, r2, c4
add r8.x, r8.x, c4.w
mul r8.x, r8.x, c1.w
add r6.xyz, r6, r8.x
mov r6.w, c2.w
mov oD0, r6
mov oT0.xy, v7
mov oT1.xy, v7
