// Regeneration of a parse tree's texts: the root's text becomes the
// statement the tree describes, every inner node's template expanded with
// its children's texts. Leaves keep their texts. The root's text is written
// once; every other inner node's text is a range of it, copied out only when
// asked for (scr_NodeText), so time and memory grow linearly with the
// statement. No process-wide state: trees of different threads regenerate
// at once.
#pragma once

#include <cstdint>

struct ParseNode;  // scrs/sql/parse_tree.h

// Entries of each of the two counted work stacks: the deepest nesting of
// unfinished inner nodes, and of those with the finished children waiting
// for them, that a regeneration handles. Deeper trees are refused.
inline constexpr uint32_t SCR_REGEN_STACK_CAPACITY = 20000;

// Regenerates the root's text and records every other node's range in it.
// 1 when done; 0 for a null root, a tree nested deeper than the work stacks
// of SCR_REGEN_STACK_CAPACITY entries allow, a text of 4 GB or more (the
// ranges are 32-bit), or memory running out (the
// root then keeps its earlier text and the other inner nodes' texts are
// made afresh when asked for). Inner nodes' texts made from the earlier
// root text are dropped either way.
[[nodiscard]] int SCR_TreeRegenerate(ParseNode *root);

// A node's text: a leaf's own text; for an inner node the text that the
// last regeneration wrote for it (its range of the root's text, copied into
// node->text on the first request and kept there until the next
// regeneration), or "" before any regeneration. null when memory runs out.
// The tree's owner calls it; the tree is not shared.
const char *scr_NodeText(ParseNode *node);

// Test seam: the capacity of the stacks of later regenerations; 0 restores
// SCR_REGEN_STACK_CAPACITY.
void scr_RegenSetCapacity(uint32_t capacity);

// A pointer stack of fixed capacity on the heap.
struct NodeStack {
  int32_t capacity;  // entries
  int32_t top;       // index of the top entry, -1 when empty
  ParseNode **items; // heap: capacity entries
};
// A stack of capacity entries, or null for 0 or when memory runs out.
NodeStack *scr_StackNew(uint32_t capacity);
// Frees a stack; null is ignored.
void scr_StackFree(NodeStack *stack);
// Puts item on top: 1; 0 when the stack is full (nothing pushed).
[[nodiscard]] int scr_StackPush(ParseNode *item, NodeStack *stack);
// The top item, removed; null when empty.
ParseNode *scr_StackPop(NodeStack *stack);
// The top item; null when empty.
ParseNode *scr_StackTop(const NodeStack *stack);
int scr_StackEmpty(const NodeStack *stack);
int scr_StackFull(const NodeStack *stack);
