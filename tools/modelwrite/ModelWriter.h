#pragma once

// The model writer's description reader: a readable text, one item a line ('#' starts a
// comment), made into the model the test suite's model-file builder writes.
//
//   colour AARRGGBB               the colour of the faces that follow (hexadecimal)
//   shade X Y Z AMBIENT | shade off
//                                 the faces that follow are shaded by a light towards (X, Y, Z)
//                                 (the model's own axes): their red, green and blue times
//                                 AMBIENT + (1 - AMBIENT) x max(0, n . L), n the face's normal
//                                 and L the light's unit direction, rounded (alpha kept); "off"
//                                 stops it. Unlit shaders then show a figure's faces apart
//   square X0 Z0 X1 Z1 Y [down]   a flat square at height Y, facing up (or down: a ceiling)
//   wall X Z0 Z1 Y0 Y1            a wall at x = X from z = Z0 to Z1, y = Y0 to Y1, facing +x
//   box X0 Y0 Z0 X1 Y1 Z1         a box, every face facing out
//   part NAME [PARENT]            the faces that follow belong to a new part NAME with one bone
//                                 "NAME", hanging from the root of the earlier part PARENT (or
//                                 from the model); faces before the first "part" belong to the
//                                 part "body"
//   texture FILE                  the current part's material draws with the texture file FILE
//   shader KIND [BLEND] [SETTING...]
//                                 the current part draws with shader kind KIND (0 to 5 or 10)
//                                 and blend mode BLEND (0), colours A white and B black; the
//                                 settings: a=AARRGGBB and b=AARRGGBB (the colours), tex=FILE
//                                 and tex2=FILE (the option's textures), p=N and p2=N (its
//                                 parameters, 0.5 and 0.25), dir=X,Y,Z (its direction, zero),
//                                 wrap (the textures repeat). A map3 part (kind 10) gets the
//                                 face's texture coordinates as its second and third sets too
//   bone NAME                     a bone NAME of the current part, hanging from the part's own
//                                 bone; the part's faces that follow are weighted wholly to it
//                                 (those before it stay on the part's own matrix)
//   morph NAME SX SY SZ [DX DY DZ]
//                                 a morph map NAME of the current part: every corner of its
//                                 faces so far goes to its position scaled by (SX, SY, SZ) and
//                                 moved by (DX, DY, DZ), its normal kept
//   anim NAME [END [LOOP]]        an animation of END frames (1) that continues at LOOP (0)
//   key ANIM PART[:BONE] FRAME X Y Z [AX AY AZ DEGREES [SX SY SZ]]
//                                 a key of the animation ANIM for the root of PART (or for its
//                                 bone BONE) at FRAME: position, a turn of DEGREES about the
//                                 axis, scale (1 1 1)
//   shape ANIM PART FRAME MORPH   in ANIM the faces of PART reach the morph MORPH at FRAME,
//                                 moving there evenly from the shape before (frames rising)
//   area NAME PART FILE [LEFT TOP WIDTH HEIGHT]
//                                 a texture area NAME on PART's faces with the texture FILE,
//                                 over the texture coordinates given (0 0 1 1)
//   texset ANIM FRAME FROM TO     at FRAME of ANIM the faces of area FROM's part draw with
//                                 area TO's texture, their coordinates moved from FROM to TO
//   scroll ANIM FRAME PART SU SV LIMITU LIMITV
//                                 from FRAME of ANIM the texture coordinates of PART's faces
//                                 move by (SU, SV) a frame, starting over before the furthest
//                                 passes LIMITU (LIMITV)
//   jump ANIM FRAME TARGET        at FRAME the events of ANIM go on from the earlier TARGET
//                                 (only back: a jump runs the events of its target in the same
//                                 frame, so jumps that could lead to each other would never end)
//   sphere TYPE X Y Z R           a collision group of that type (3: damage, 4: attack, ...)
//                                 with one sphere of radius R centred at (X, Y, Z), on the first
//                                 part's bone
//
// Every face is two triangles with the face's own normal and the texture coordinates (0, 1),
// (0, 0), (1, 0), (1, 1) at its corners. Every part root and bone that an animation gives no key
// holds still at its place: one unit key (no offset, quaternion (0, 0, 0, 1), scale 1).

#include "testsupport/ModelFileBuilder.h"

#include <stdexcept>
#include <string>

namespace modelwrite {

// A line that cannot be read: its number (from 1) and what is wrong.
struct DescriptionError : std::runtime_error {
  DescriptionError(int line, const std::string& what) : std::runtime_error(what), line(line) {}
  int line;
};

// The model of a description; a description without faces is an error of line 0.
modelfile::Model modelFromDescription(const std::string& text);

}  // namespace modelwrite
