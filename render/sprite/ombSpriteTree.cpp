// The sprite tree: creation and destruction, visibility, parents, rects, levels and the
// setters that need more than a plain field write.

#include "foundation/math/DetMath.h"
#include "render/sprite/ombSprite.h"
#include "render/sprite/ombSpritePools.h"
#include "script/ScriptHandle.h"

#include <cmath>
#include <cstddef>

namespace {

// Picks the sibling list for the given visibility: the parent's shown or hidden children, or the
// renderer's shown or hidden roots for a root. Callers pass the visibility the sprite had when it
// was linked, so it must be read before the flags change.
OMB_LIST* siblingList(OmbSprite* sprite, bool visible) {
  if (sprite->parent != nullptr) {
    return visible ? &sprite->parent->shownChildren : &sprite->parent->hiddenChildren;
  }
  return visible ? &sprite->renderer->shownRoots : &sprite->renderer->hiddenRoots;
}

bool visible(const OmbSprite* sprite) { return (sprite->flags & OMB_SPRITE_VISIBLE) != 0; }

// Both helpers ask ombSpriteLevelList, which depends on the visible flag, the rect and the level,
// so leaveLevel must run before any of these change and joinLevel after.
void joinLevel(OmbSprite* sprite) {
  if (OMB_LIST* level = ombSpriteLevelList(sprite)) {
    ombListAppend(level, &sprite->levelLink);
  }
}

void leaveLevel(OmbSprite* sprite) {
  if (OMB_LIST* level = ombSpriteLevelList(sprite)) {
    ombListRemove(level, &sprite->levelLink);
  }
}

// Drops one sprite's reference on a rect; the rect is destroyed once neither sprites nor scripts
// hold it. A count at zero is not decremented.
void dropRect(OmbSpriteRect* rect) {
  if (rect->spriteRefs != 0 && --rect->spriteRefs == 0 && rect->scriptRefs == 0) {
    ombSpriteDestroyRect(rect);
  }
}

// Re-applies each child's own show flag so its visible flag follows this sprite, recursing down
// the subtree through ombSpriteSetShow. The list children move into is walked first, so a moved
// child lands in a list already walked and none is visited twice. The next link is saved because
// the child may move during the call.
void refreshChildren(OmbSprite* sprite) {
  OMB_LIST* first = visible(sprite) ? &sprite->shownChildren : &sprite->hiddenChildren;
  OMB_LIST* second = visible(sprite) ? &sprite->hiddenChildren : &sprite->shownChildren;
  for (OMB_LIST* list : {first, second}) {
    OMB_LIST_LINK* link = list->head.next;
    while (link != &list->head) {
      OMB_LIST_LINK* next = link->next;
      OmbSprite* child = ombSpriteOf<OmbSprite>(list, link);
      ombSpriteSetShow(child, (child->flags & OMB_SPRITE_SHOW) != 0);
      link = next;
    }
  }
}

// Angles below 1e-5 in magnitude are stored as exact zero with the axis flag cleared, giving
// halfSin 0 and halfCos 1. Only the half-angle sine and cosine are kept per axis (0 X, 1 Y, 2 Z);
// a quarter turn stores about 0.7071 for both.
void setRotation(OmbSprite* sprite, float& angle, int axis, uint32_t flag, float radians) {
  if (std::fabs(radians) < 1e-5f) {
    angle = 0.0f;
    sprite->flags &= ~flag;
  } else {
    angle = radians;
    sprite->flags |= flag;
  }
  const float half = angle * 0.5f;
  sprite->halfSin[axis] = detmath::sin(half);
  sprite->halfCos[axis] = detmath::cos(half);
  sprite->flags |= OMB_SPRITE_DIRTY;
}

}  // namespace

OMB_LIST* ombSpriteLevelList(OmbSprite* sprite) {
  OmbSpriteRenderer* r = sprite->renderer;
  // A sprite is in a level list exactly while it is visible with a rect. A level index beyond
  // the list count (a renderer made with no levels) has no list: such a sprite is never drawn.
  if (!visible(sprite) || sprite->rect == nullptr || sprite->level >= r->levelCount) {
    return nullptr;
  }
  return &r->levels[sprite->level];
}

// A new sprite is a shown root with unit scale and colour, zero rotation (halfCos 1) and one
// script reference; having no rect, it joins no level list.
OmbSprite* ombSpriteCreate(OmbSpriteRenderer* renderer) {
  OmbSprite* s = ombSpritePoolNew<OmbSprite>(ombSpritePools().sprites);
  if (s == nullptr) {
    return nullptr;
  }
  ombListInit(&s->shownChildren, offsetof(OmbSprite, siblingLink));
  ombListInit(&s->hiddenChildren, offsetof(OmbSprite, siblingLink));
  s->flags = OMB_SPRITE_DIRTY | OMB_SPRITE_SHOW | OMB_SPRITE_VISIBLE;
  s->scaleX = s->scaleY = 1.0f;
  s->color[0] = s->color[1] = s->color[2] = s->color[3] = 1.0f;
  s->animationSpeed = 1.0f;
  s->halfCos[0] = s->halfCos[1] = s->halfCos[2] = 1.0f;
  s->scriptRefs = 1;
  s->renderer = renderer;
  ombListAppend(&renderer->shownRoots, &s->siblingLink);
  return s;
}

void ombSpriteDestroy(OmbSprite* s) {
  // The level list is left before the rect is cleared, since ombSpriteLevelList finds it only
  // while a rect is set.
  if (s->rect != nullptr) {
    leaveLevel(s);
    OmbSpriteRect* rect = s->rect;
    s->rect = nullptr;
    dropRect(rect);
  }
  for (OMB_LIST* list : {&s->hiddenChildren, &s->shownChildren}) {
    // Unparenting each child drops this sprite's lock on it. A child with no script references and
    // no other lock is destroyed inside that call, taking its own children the same way. Each call
    // unlinks the child, so the loops end.
    while (list->count != 0) {
      ombSpriteSetParent(ombSpriteOf<OmbSprite>(list, list->head.next), nullptr);
    }
  }
  ombListRemove(siblingList(s, visible(s)), &s->siblingLink);
  scriptHandles().remove(s->handle);
  ombSpritePoolDelete(ombSpritePools().sprites, s);
}

// Both return true when the sprite was destroyed, after which the caller must not touch it. A
// sprite lives while it has script references or locks, and each parent holds one lock on its
// child.
bool ombSpriteUnlock(OmbSprite* s) {
  if (s->lockCount != 0) {
    --s->lockCount;
  }
  if (s->lockCount == 0 && s->scriptRefs == 0) {
    ombSpriteDestroy(s);
    return true;
  }
  return false;
}

bool ombSpriteRelease(OmbSprite* s) {
  if (s->scriptRefs != 0) {
    --s->scriptRefs;
  }
  if (s->lockCount == 0 && s->scriptRefs == 0) {
    ombSpriteDestroy(s);
    return true;
  }
  return false;
}

// Visibility is the sprite's own show flag and, for a child, also the parent's visibility; the
// sprite changes sibling list only when visibility changes.
void ombSpriteSetShow(OmbSprite* s, bool show) {
  const bool wasVisible = visible(s);
  if (show) {
    s->flags |= OMB_SPRITE_SHOW | OMB_SPRITE_VISIBLE;
    if (s->parent != nullptr && !visible(s->parent)) {
      s->flags &= ~OMB_SPRITE_VISIBLE;
    }
  } else {
    s->flags &= ~(OMB_SPRITE_SHOW | OMB_SPRITE_VISIBLE);
  }
  if (wasVisible != visible(s)) {
    ombListRemove(siblingList(s, wasVisible), &s->siblingLink);
    ombListAppend(siblingList(s, !wasVisible), &s->siblingLink);
    // leaveLevel cannot be used here: the visible flag is already cleared, so ombSpriteLevelList
    // would return null. The rect and level are checked directly instead.
    if (wasVisible) {
      if (s->rect != nullptr && s->level < s->renderer->levelCount) {
        ombListRemove(&s->renderer->levels[s->level], &s->levelLink);
      }
    } else {
      joinLevel(s);
    }
  }
  // Dirty marking and the walk over children happen even when nothing changed, so every child's
  // visibility is derived again.
  s->flags |= OMB_SPRITE_DIRTY;
  refreshChildren(s);
}

bool ombSpriteSetParent(OmbSprite* s, OmbSprite* parent) {
  if (parent == s->parent) {
    return true;
  }
  if (parent != nullptr) {
    if (parent->renderer != s->renderer) {
      return false;
    }
    // Walking up from the new parent rejects s itself and any descendant of s, so no cycle can
    // form.
    for (OmbSprite* a = parent; a != nullptr; a = a->parent) {
      if (a == s) {
        return false;
      }
    }
  }
  // A temporary lock keeps the sprite alive while the old parent's lock is dropped. The level list
  // and sibling list are left while the old state still holds.
  ++s->lockCount;
  leaveLevel(s);
  ombListRemove(siblingList(s, visible(s)), &s->siblingLink);
  if (s->parent != nullptr) {
    s->parent = nullptr;
    ombSpriteUnlock(s);  // the old parent's lock; the temporary one keeps the sprite
  }
  s->flags &= ~OMB_SPRITE_VISIBLE;
  s->flags |= OMB_SPRITE_DIRTY;
  const bool show = (s->flags & OMB_SPRITE_SHOW) != 0;
  s->parent = parent;
  if (parent != nullptr) {
    if (show && visible(parent)) {
      s->flags |= OMB_SPRITE_VISIBLE;
    }
    ++s->lockCount;
  } else if (show) {
    s->flags |= OMB_SPRITE_VISIBLE;
  }
  ombListAppend(siblingList(s, visible(s)), &s->siblingLink);
  joinLevel(s);
  // Dropping the temporary lock destroys the sprite when it ends as a root with no script
  // references and no other lock; its children are then not walked. For a script-released child
  // being unparented, the lock count goes 1, 2, 1, then 0.
  if (!ombSpriteUnlock(s)) {
    refreshChildren(s);
  }
  return true;
}

bool ombSpriteSetRect(OmbSprite* s, OmbSpriteRect* rect) {
  if (rect == s->rect) {
    return true;
  }
  if (rect != nullptr && rect->renderer != s->renderer) {
    return false;
  }
  if (rect == nullptr) {
    leaveLevel(s);
    OmbSpriteRect* old = s->rect;
    s->rect = nullptr;
    dropRect(old);
  } else {
    // Replacing a rect keeps the level-list place, since membership depends only on a rect being
    // set; the old rect is dropped after the field is overwritten.
    if (s->rect != nullptr) {
      OmbSpriteRect* old = s->rect;
      s->rect = rect;  // keeps its place in the level list
      dropRect(old);
    } else {
      s->rect = rect;
      joinLevel(s);
    }
    ++rect->spriteRefs;
  }
  // Any rect change invalidates the cached quad.
  s->flags &= ~OMB_SPRITE_QUAD_VALID;
  s->flags |= OMB_SPRITE_DIRTY;
  return true;
}

int32_t ombSpriteSetLevel(OmbSprite* s, uint32_t index) {
  if (index >= s->renderer->levelCount) {
    // An index past the level count is refused with this code and the level stays unchanged.
    return static_cast<int32_t>(0x80000002u);
  }
  if (index == s->level) {
    return 1;
  }
  // The sprite leaves the list under the old index and joins under the new one.
  leaveLevel(s);
  s->level = index;
  joinLevel(s);
  s->flags |= OMB_SPRITE_DIRTY;
  return 1;
}

void ombSpriteSetRotationX(OmbSprite* s, float radians) {
  setRotation(s, s->rotationX, 0, OMB_SPRITE_ROTATE_X, radians);
}

void ombSpriteSetRotationY(OmbSprite* s, float radians) {
  setRotation(s, s->rotationY, 1, OMB_SPRITE_ROTATE_Y, radians);
}

void ombSpriteSetRotationZ(OmbSprite* s, float radians) {
  setRotation(s, s->rotationZ, 2, OMB_SPRITE_ROTATE_Z, radians);
}

void ombSpriteSetReverse(OmbSprite* s, bool x, bool y) {
  s->flags &= ~(OMB_SPRITE_REVERSE_X | OMB_SPRITE_REVERSE_Y);
  s->flags |= (x ? OMB_SPRITE_REVERSE_X : 0u) | (y ? OMB_SPRITE_REVERSE_Y : 0u) | OMB_SPRITE_DIRTY;
}

void ombSpriteSetRectReverse(OmbSprite* s, bool x, bool y) {
  s->flags &= ~(OMB_SPRITE_RECT_REVERSE_X | OMB_SPRITE_RECT_REVERSE_Y);
  s->flags |= (x ? OMB_SPRITE_RECT_REVERSE_X : 0u) | (y ? OMB_SPRITE_RECT_REVERSE_Y : 0u) |
              OMB_SPRITE_DIRTY;
}

void ombSpriteSetTransform(OmbSprite* s, const OmbSpriteMatrix* matrix) {
  if (matrix != nullptr) {
    s->transform = *matrix;
    s->flags |= OMB_SPRITE_TRANSFORM;
  } else {
    // A null matrix clears the flag but leaves the previous matrix stored in the sprite.
    s->flags &= ~OMB_SPRITE_TRANSFORM;
  }
  s->flags |= OMB_SPRITE_DIRTY;
}
