// Regeneration of a parse tree's texts: every inner node's text becomes its
// template expanded with its children's texts (SQLT_Expand), bottom-up, so
// that the root's text is the statement the tree describes. Leaves keep their
// texts. Runs under the process-wide regeneration lock.
#pragma once

#include <cstdint>

struct ParseNode;  // scrs/parse_tree.h

// Entries of each of the two work stacks: the deepest nesting of unfinished
// inner nodes, and of finished nodes waiting for their parent, that a
// regeneration handles.
inline constexpr uint32_t SCR_REGEN_STACK_CAPACITY = 20000;

// Regenerates every inner node's text. 1 when done; 0 for a null root, a
// work stack that cannot be allocated (nothing changed), or a tree too
// deep or too wide for the stacks, or memory running out on the way (texts
// then partly regenerated: the caller must not use them).
[[nodiscard]] int SCR_TreeRegenerate(ParseNode *root);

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
