// Groups: the child list and its rules, transforms, hiding, and the refresh walks.

#include "shared-module/displayio/group.h"

#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objtype.h"
#include "py/stackctrl.h"
#include "shared-bindings/displayio/group.h"
#include "shared-bindings/displayio/tilegrid.h"
#include "shared-module/displayio/draw_protocol.h"
#include "shared-module/displayio/tilegrid.h"

// ---- Children ----------------------------------------------------------------------------------

enum child_kind_t : uint8_t { CHILD_OTHER, CHILD_DRAW, CHILD_TILEGRID, CHILD_GROUP };

// One member as the walks see it, made afresh by classify at each visit. draw is set for
// CHILD_DRAW alone, and CHILD_OTHER has both pointers null.
struct child_t {
    child_kind_t kind;
    void *native;
    const vectorio_draw_protocol_impl_t *draw;
};

// What a member is: a draw-protocol object, a tile grid or a group (or an instance of a Python
// subclass of either), or something else.
static child_t classify(nb_obj_t layer) {
    // The draw protocol is asked for first, so a type that offers it is driven through it even
    // where it would also cast to a tile grid or a group.
    const vectorio_draw_protocol_t *proto =
        static_cast<const vectorio_draw_protocol_t *>(nb_proto_get(NB_QSTR_protocol_draw, layer));
    if (proto != nullptr) {
        return {CHILD_DRAW, proto->draw_get_protocol_self(layer), proto->draw_protocol_impl};
    }
    nb_obj_t native = nb_obj_cast_to_native_base(layer, &displayio_tilegrid_type);
    if (native != NB_OBJ_NULL) {
        return {CHILD_TILEGRID, nb_obj_to_ptr<void>(native), nullptr};
    }
    native = nb_obj_cast_to_native_base(layer, &displayio_group_type);
    if (native != NB_OBJ_NULL) {
        return {CHILD_GROUP, nb_obj_to_ptr<void>(native), nullptr};
    }
    return {CHILD_OTHER, nullptr, nullptr};
}

static void members(const displayio_group_t *self, size_t *len, nb_obj_t **items) {
    // items points into the list's own storage, so a caller that edits the list or runs Python
    // code has to fetch it again. common_hal_displayio_group_set writes through it.
    nb_obj_list_get(self->members, len, items);
}

void common_hal_displayio_group_construct(displayio_group_t *self, uint32_t scale, int16_t x,
                                          int16_t y) {
    self->members = nb_obj_new_list(0, nullptr);
    self->x = x;
    self->y = y;
    self->scale = uint16_t(scale);
    // Until a transform comes from above, the group's own values stand in: x 10 and scale 2 give
    // an origin of 10 with dx and dy 2. Later changes reach this copy only while in_group is true.
    self->absolute_transform = null_transform;
    self->absolute_transform.x = x;
    self->absolute_transform.y = y;
    self->absolute_transform.dx = int16_t(scale);
    self->absolute_transform.dy = int16_t(scale);
    self->absolute_transform.scale = uint16_t(scale);
    displayio_area_set_empty(&self->dirty_area);
    self->dirty_area.next = nullptr;
    self->item_removed = self->in_group = self->hidden = self->hidden_by_parent = false;
    self->readonly = false;
    self->parent_transform = nullptr;
    self->parent = NB_OBJ_NULL;
}

// ---- Transform and hiding
// ------------------------------------------------------------------------

void displayio_group_update_transform(displayio_group_t *self,
                                      const displayio_buffer_transform_t *t) {
    nb_cstack_check(); // the walk below follows the nesting of the scene
    // in_group follows t: with a transform add_layer refuses the group as taken, and null makes it
    // free to be added again.
    self->in_group = t != nullptr;
    self->parent_transform = t;
    // On leaving, the walk stops at this group. Its children still belong to it and get a new
    // transform when the group joins a parent again.
    if (t == nullptr) {
        return;
    }
    displayio_buffer_transform_t *a = &self->absolute_transform;
    // A transposing parent swaps the axes, so the group's y moves it along the parent's x: x 3 and
    // y 5 give along_x 5 and along_y 3.
    int32_t along_x = t->transpose_xy ? self->y : self->x;
    int32_t along_y = t->transpose_xy ? self->x : self->y;
    // An x of 10 under an untransposed parent at 20 with dx 2 lands at 40. The sum is made in 64
    // bits so that it is clamped before it can overflow.
    a->x = displayio_clamp_position(int64_t(along_x) * t->dx + t->x);
    a->y = displayio_clamp_position(int64_t(along_y) * t->dy + t->y);
    // Scales multiply down the tree: scale 2 inside a parent with dx 3 gives dx 6. Clamping comes
    // before the cast to 16 bits, which would cut the product.
    a->dx = int16_t(displayio_clamp_scale(int32_t(t->dx) * self->scale));
    a->dy = int16_t(displayio_clamp_scale(int32_t(t->dy) * self->scale));
    a->scale = uint16_t(displayio_clamp_scale(int32_t(t->scale) * self->scale));
    a->width = t->width;
    a->height = t->height;
    a->transpose_xy = t->transpose_xy;
    a->mirror_x = t->mirror_x;
    a->mirror_y = t->mirror_y;
    size_t len;
    nb_obj_t *items;
    members(self, &len, &items);
    for (size_t i = 0; i < len; ++i) {
        child_t c = classify(items[i]);
        switch (c.kind) {
        case CHILD_DRAW:
            c.draw->draw_update_transform(c.native, a);
            break;
        case CHILD_TILEGRID:
            displayio_tilegrid_update_transform(static_cast<displayio_tilegrid_t *>(c.native), a);
            break;
        case CHILD_GROUP:
            // The child group stores the pointer a as its parent_transform, so a later change of
            // its own x, y or scale starts from this group's current values.
            displayio_group_update_transform(static_cast<displayio_group_t *>(c.native), a);
            break;
        default:
            break;
        }
    }
}

// Recomputes this group's transform after its own x, y or scale changed.
static void refresh_transform(displayio_group_t *self) {
    // A group outside a parent has no transform to combine with; its new values are used when it
    // joins one.
    if (self->in_group) {
        displayio_group_update_transform(self, self->parent_transform);
    }
}

void common_hal_displayio_group_set_x(displayio_group_t *self, int16_t x) {
    if (self->x != x) {
        self->x = x;
        refresh_transform(self);
    }
}

void common_hal_displayio_group_set_y(displayio_group_t *self, int16_t y) {
    if (self->y != y) {
        self->y = y;
        refresh_transform(self);
    }
}

void common_hal_displayio_group_set_scale(displayio_group_t *self, uint32_t scale) {
    if (self->scale != scale) {
        self->scale = uint16_t(scale);
        refresh_transform(self);
    }
}

int16_t common_hal_displayio_group_get_x(displayio_group_t *self) {
    return self->x;
}

int16_t common_hal_displayio_group_get_y(displayio_group_t *self) {
    return self->y;
}

uint32_t common_hal_displayio_group_get_scale(displayio_group_t *self) {
    return self->scale;
}

// Tells every child whether it is hidden by this group now.
static void pass_hidden(displayio_group_t *self, bool hidden) {
    nb_cstack_check();
    size_t len;
    nb_obj_t *items;
    members(self, &len, &items);
    for (size_t i = 0; i < len; ++i) {
        child_t c = classify(items[i]);
        switch (c.kind) {
        case CHILD_DRAW:
            // The draw protocol has no call for hiding, so a shape is only marked for redraw. It
            // disappears because displayio_group_fill_area leaves a hidden group before drawing
            // its members.
            c.draw->draw_set_dirty(c.native);
            break;
        case CHILD_TILEGRID:
            displayio_tilegrid_set_hidden_by_parent(static_cast<displayio_tilegrid_t *>(c.native),
                                                    hidden);
            break;
        case CHILD_GROUP:
            displayio_group_set_hidden_by_parent(static_cast<displayio_group_t *>(c.native),
                                                 hidden);
            break;
        default:
            break;
        }
    }
}

void common_hal_displayio_group_set_hidden(displayio_group_t *self, bool hidden) {
    if (self->hidden == hidden) {
        return;
    }
    self->hidden = hidden;
    // Children are hidden when either flag is set. With hidden_by_parent already true they stay
    // hidden whatever hidden becomes, so the walk is skipped.
    if (!self->hidden_by_parent) {
        pass_hidden(self, hidden);
    }
}

bool common_hal_displayio_group_get_hidden(displayio_group_t *self) {
    return self->hidden;
}

void displayio_group_set_hidden_by_parent(displayio_group_t *self, bool hidden) {
    if (self->hidden_by_parent == hidden) {
        return;
    }
    self->hidden_by_parent = hidden;
    if (!self->hidden) {
        pass_hidden(self, hidden);
    }
}

// ---- Adding and removing
// ---------------------------------------------------------------------------

static void refuse_read_only(const displayio_group_t *self) {
    if (self->readonly) {
        nb_raise_RuntimeError(NB_ERROR_TEXT("Read-only"));
    }
}

// Groups nested deeper than this are refused: the refresh walks recurse once per level, in
// background work that must fit the machine stack.
static constexpr int MAX_NESTING = 32;

// The levels of groups from the top of self's tree down to self.
static int levels_above(const displayio_group_t *self) {
    // self is counted, so a group without a parent gives 1 and its child group 2. The chain ends
    // at a null parent.
    int n = 0;
    for (const displayio_group_t *g = self; g != nullptr;
         g = nb_obj_to_ptr<displayio_group_t>(g->parent)) {
        ++n;
    }
    return n;
}

// The levels of groups from self down to its deepest group.
static int levels_below(const displayio_group_t *self) {
    nb_cstack_check();
    int deepest = 0;
    size_t len;
    nb_obj_t *items;
    members(self, &len, &items);
    for (size_t i = 0; i < len; ++i) {
        child_t c = classify(items[i]);
        if (c.kind == CHILD_GROUP) {
            int below = levels_below(static_cast<const displayio_group_t *>(c.native));
            deepest = below > deepest ? below : deepest;
        }
    }
    // The group itself adds one: without child groups the result is 1, and a group holding a group
    // that holds a third gives 3.
    return deepest + 1;
}

// Makes layer a child of self (everything checked before anything changes).
static void add_layer(displayio_group_t *self, nb_obj_t layer) {
    refuse_read_only(self);
    child_t c = classify(layer);
    bool self_hidden = self->hidden || self->hidden_by_parent;
    switch (c.kind) {
    case CHILD_DRAW:
        // The call sets the flag and returns its earlier value. For a member already in a group
        // true is written over true, so raising leaves it as it was.
        if (c.draw->draw_set_in_group(c.native, true)) {
            nb_raise_ValueError(NB_ERROR_TEXT("Layer already in a group"));
        }
        c.draw->draw_update_transform(c.native, &self->absolute_transform);
        return;
    case CHILD_TILEGRID: {
        displayio_tilegrid_t *grid = static_cast<displayio_tilegrid_t *>(c.native);
        if (grid->in_group) {
            nb_raise_ValueError(NB_ERROR_TEXT("Layer already in a group"));
        }
        grid->in_group = true;
        grid->parent = NB_OBJ_FROM_PTR(self);
        displayio_tilegrid_update_transform(grid, &self->absolute_transform);
        // remove_layer leaves a layer's hidden state alone, so the present one is passed even when
        // false; a grid taken from a hidden group shows again this way.
        displayio_tilegrid_set_hidden_by_parent(grid, self_hidden);
        return;
    }
    case CHILD_GROUP: {
        displayio_group_t *group = static_cast<displayio_group_t *>(c.native);
        // A group inside itself or inside one of its own children would make the walks endless.
        bool cycle = false;
        for (const displayio_group_t *g = self; g != nullptr;
             g = nb_obj_to_ptr<displayio_group_t>(g->parent)) {
            cycle = cycle || g == group;
        }
        // in_group alone does not catch a cycle: the top group of a tree may have no parent while
        // self lies somewhere below it. The search up from self finds it.
        if (group->in_group || cycle) {
            nb_raise_ValueError(NB_ERROR_TEXT("Layer already in a group"));
        }
        // Both parts count against the limit: self at level 29 and a group 3 levels deep make 32
        // and pass, while level 30 makes 33 and raises.
        if (levels_above(self) + levels_below(group) > MAX_NESTING) {
            nb_raise_recursion_depth();
        }
        group->parent = NB_OBJ_FROM_PTR(self);
        displayio_group_update_transform(group, &self->absolute_transform);
        displayio_group_set_hidden_by_parent(group, self_hidden);
        return;
    }
    default:
        nb_raise_ValueError(NB_ERROR_TEXT("Layer must be a Group or TileGrid subclass"));
    }
}

// Undoes add_layer and records the area the layer drew as vacated.
static void remove_layer(displayio_group_t *self, nb_obj_t layer) {
    child_t c = classify(layer);
    displayio_area_t area;
    bool drew = false;
    switch (c.kind) {
    case CHILD_DRAW:
        // The drawn area is asked for before the transform is taken away, here and for grids and
        // groups below.
        drew = c.draw->draw_get_dirty_area(c.native, &area);
        c.draw->draw_update_transform(c.native, nullptr);
        c.draw->draw_set_in_group(c.native, false);
        break;
    case CHILD_TILEGRID: {
        displayio_tilegrid_t *grid = static_cast<displayio_tilegrid_t *>(c.native);
        grid->in_group = false;
        grid->parent = NB_OBJ_NULL;
        drew = displayio_tilegrid_get_previous_area(grid, &area);
        displayio_tilegrid_update_transform(grid, nullptr);
        break;
    }
    case CHILD_GROUP: {
        displayio_group_t *group = static_cast<displayio_group_t *>(c.native);
        group->parent = NB_OBJ_NULL;
        drew = displayio_group_get_previous_area(group, &area);
        displayio_group_update_transform(group, nullptr);
        break;
    }
    default:
        break;
    }
    if (drew) {
        // dirty_area holds something only while item_removed is true, so the first removal since a
        // refresh copies and later ones join. Layers drawn at x 0 to 10 and 20 to 30 leave one
        // area from 0 to 30.
        if (self->item_removed) {
            displayio_area_union(&self->dirty_area, &area, &self->dirty_area);
        } else {
            displayio_area_copy(&area, &self->dirty_area);
        }
        self->item_removed = true;
    }
}

size_t common_hal_displayio_group_get_len(displayio_group_t *self) {
    size_t len;
    nb_obj_t *items;
    members(self, &len, &items);
    return len;
}

nb_obj_t common_hal_displayio_group_get(displayio_group_t *self, size_t index) {
    size_t len;
    nb_obj_t *items;
    members(self, &len, &items);
    return items[index];
}

void common_hal_displayio_group_insert(displayio_group_t *self, size_t index, nb_obj_t layer) {
    // add_layer may raise, so it runs before the list is touched and a refused layer leaves the
    // list as it was.
    add_layer(self, layer);
    nb_obj_list_insert(self->members, index, layer);
}

nb_obj_t common_hal_displayio_group_pop(displayio_group_t *self, size_t index) {
    // remove_layer does not test readonly, so it is done here, before the layer is detached.
    refuse_read_only(self);
    nb_obj_t layer = common_hal_displayio_group_get(self, index);
    remove_layer(self, layer);
    return nb_obj_list_pop(self->members, index);
}

void common_hal_displayio_group_set(displayio_group_t *self, size_t index, nb_obj_t layer) {
    // The new layer is attached first: if it is refused, the old one stays in place. Setting a
    // layer where it already is raises too, since it still counts as in a group.
    add_layer(self, layer);
    nb_obj_t old = common_hal_displayio_group_get(self, index);
    remove_layer(self, old);
    size_t len;
    nb_obj_t *items;
    members(self, &len, &items);
    items[index] = layer;
}

nb_int_t common_hal_displayio_group_index(displayio_group_t *self, nb_obj_t layer) {
    size_t len;
    nb_obj_t *items;
    members(self, &len, &items);
    for (size_t i = 0; i < len; ++i) {
        if (nb_obj_equal(items[i], layer)) {
            return nb_int_t(i);
        }
        members(self, &len, &items); // an __eq__ may have changed the list
    }
    return -1;
}

// Marks what the group drew as needing a redraw (its stacking order changed).
static void mark_previous_dirty(displayio_group_t *self) {
    displayio_area_t area;
    bool had = self->item_removed;
    if (displayio_group_get_previous_area(self, &area)) {
        if (had) {
            displayio_area_union(&self->dirty_area, &area, &self->dirty_area);
        } else {
            displayio_area_copy(&area, &self->dirty_area);
        }
        // Nothing was taken out here. The flag is set because displayio_group_get_refresh_areas
        // hands out dirty_area only while it is true.
        self->item_removed = true;
    }
}

void common_hal_displayio_group_sort(displayio_group_t *self, size_t n_args, const nb_obj_t *args,
                                     nb_map_t *kw_args) {
    size_t len;
    nb_obj_t *items;
    members(self, &len, &items);
    nb_obj_t *before = m_new<nb_obj_t>(len);
    for (size_t i = 0; i < len; ++i) {
        before[i] = items[i];
    }
    // list.sort(members, *args, **kw_args): it refuses positional options itself.
    nb_obj_t one[1] = {self->members};
    nb_obj_t *sort_args = one;
    if (n_args > 0) {
        sort_args = m_new<nb_obj_t>(n_args + 1);
        sort_args[0] = self->members;
        for (size_t i = 0; i < n_args; ++i) {
            sort_args[i + 1] = args[i];
        }
    }
    nlr_buf_t nlr;
    volatile nb_obj_t raised = NB_OBJ_NULL;
    // nlr_push returns 0 at first and non-zero when the sort raises. The exception is held in
    // raised so that the redraw is still noted and before is freed.
    if (nlr_push(&nlr) == 0) {
        nb_obj_list_sort(n_args + 1, sort_args, kw_args);
        nlr_pop();
    } else {
        raised = nlr.ret_val; // a failed key may still have reordered some members
    }
    members(self, &len, &items);
    bool changed = false;
    for (size_t i = 0; i < len && !changed; ++i) {
        // Compared by identity, so no __eq__ runs and two equal objects that changed places still
        // count as moved.
        changed = items[i] != before[i];
    }
    m_free(before);
    if (changed) {
        mark_previous_dirty(self);
    }
    if (raised != NB_OBJ_NULL) {
        nlr_jump(raised);
    }
}

// ---- Refresh walks ------------------------------------------------------------------------------

bool displayio_group_get_previous_area(displayio_group_t *self, displayio_area_t *out) {
    nb_cstack_check();
    bool found = false;
    displayio_area_t area;
    displayio_area_set_empty(out);
    size_t len;
    nb_obj_t *items;
    members(self, &len, &items);
    for (size_t i = 0; i < len; ++i) {
        child_t c = classify(items[i]);
        bool has = false;
        switch (c.kind) {
        case CHILD_DRAW:
            has = c.draw->draw_get_dirty_area(c.native, &area);
            break;
        case CHILD_TILEGRID:
            has = displayio_tilegrid_get_previous_area(
                static_cast<displayio_tilegrid_t *>(c.native), &area);
            break;
        case CHILD_GROUP:
            has = displayio_group_get_previous_area(static_cast<displayio_group_t *>(c.native),
                                                    &area);
            break;
        default:
            break;
        }
        if (has) {
            displayio_area_union(out, &area, out);
            found = true;
        }
    }
    // What was vacated since the last refresh is still on the screen, so it counts as drawn by
    // this group.
    if (self->item_removed) {
        displayio_area_union(out, &self->dirty_area, out);
        found = true;
    }
    return found;
}

// Builds a linked list from its end: each step puts its areas before tail and gives the new head.
// With two members and a vacated area it runs first member, second member, dirty_area, then the
// tail passed in. The group's node is its own dirty_area field, which must not change while the
// list is in use.
displayio_area_t *displayio_group_get_refresh_areas(displayio_group_t *self,
                                                    displayio_area_t *tail) {
    if (self->item_removed) {
        self->dirty_area.next = tail;
        tail = &self->dirty_area;
    }
    size_t len;
    nb_obj_t *items;
    members(self, &len, &items);
    // i-- > 0 tests before it counts down, so the body sees len - 1 to 0 and an empty group does
    // nothing, though size_t has no negative values.
    for (size_t i = len; i-- > 0;) {
        child_t c = classify(items[i]);
        switch (c.kind) {
        case CHILD_DRAW:
            tail = c.draw->draw_get_refresh_areas(c.native, tail);
            break;
        case CHILD_TILEGRID: {
            displayio_tilegrid_t *grid = static_cast<displayio_tilegrid_t *>(c.native);
            if (!displayio_tilegrid_get_rendered_hidden(grid)) {
                tail = displayio_tilegrid_get_refresh_areas(grid, tail);
            }
            break;
        }
        case CHILD_GROUP:
            // Unlike drawing, there is no test for hidden groups: a group hidden since the last
            // refresh still has old pixels that must be repainted.
            tail =
                displayio_group_get_refresh_areas(static_cast<displayio_group_t *>(c.native), tail);
            break;
        default:
            break;
        }
    }
    return tail;
}

// Draws from the last member, which is on top, down to the first, all into the same mask and
// buffer. False means the caller must go on with what lies beneath, so a hidden group returns it
// without drawing.
bool displayio_group_fill_area(displayio_group_t *self, const _displayio_colorspace_t *colorspace,
                               const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    if (self->hidden || self->hidden_by_parent) {
        return false;
    }
    size_t len;
    nb_obj_t *items;
    members(self, &len, &items);
    for (size_t i = len; i-- > 0;) {
        child_t c = classify(items[i]);
        bool covered = false;
        switch (c.kind) {
        case CHILD_DRAW:
            covered = c.draw->draw_fill_area(c.native, colorspace, area, mask, buffer);
            break;
        case CHILD_TILEGRID:
            covered = displayio_tilegrid_fill_area(static_cast<displayio_tilegrid_t *>(c.native),
                                                   colorspace, area, mask, buffer);
            break;
        case CHILD_GROUP:
            covered = displayio_group_fill_area(static_cast<displayio_group_t *>(c.native),
                                                colorspace, area, mask, buffer);
            break;
        default:
            break;
        }
        if (covered) {
            return true; // nothing below shows through
        }
    }
    return false;
}

void displayio_group_finish_refresh(displayio_group_t *self) {
    // The next removal now copies over dirty_area instead of joining it. The call must come after
    // the areas have been drawn, or the vacated part would not be repainted.
    self->item_removed = false;
    size_t len;
    nb_obj_t *items;
    members(self, &len, &items);
    for (size_t i = len; i-- > 0;) {
        child_t c = classify(items[i]);
        switch (c.kind) {
        case CHILD_DRAW:
            c.draw->draw_finish_refresh(c.native);
            break;
        case CHILD_TILEGRID:
            displayio_tilegrid_finish_refresh(static_cast<displayio_tilegrid_t *>(c.native));
            break;
        case CHILD_GROUP:
            displayio_group_finish_refresh(static_cast<displayio_group_t *>(c.native));
            break;
        default:
            break;
        }
    }
}
