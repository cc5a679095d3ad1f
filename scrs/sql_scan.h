// Inside the SQL analyser: what the scanner (sql_scan.l, generated), the
// parser (sql_gram.y, generated), the symbol table and echo buffer
// (sql_symbols.cpp) and scr_ParseText (parse_tree.cpp) share. Nothing outside
// scrs/ and its tests includes this header.
//
// Every name here is process-wide state: only the holder of the SQL-analyser
// mutex (scr_AnalyserLock) may call these functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "util/heap.h"

struct ParseNode;

// --- A growable stack of pointers on the heap ---------------------------------

// The walks' stack: deep trees (a long list, a chain of increasing keys) keep
// their pending nodes here rather than on the thread's stack. Push answers
// false, the stack unchanged, when it cannot grow.
template <typename T>
struct ScrHeapStack {
  T **items = nullptr;
  size_t depth = 0;
  size_t capacity = 0;
  ScrHeapStack() = default;
  ScrHeapStack(const ScrHeapStack &) = delete;
  ScrHeapStack &operator=(const ScrHeapStack &) = delete;
  ~ScrHeapStack() { heap_Free(items); }
  bool Push(T *item) {
    if (depth == capacity) {
      const size_t grown = capacity == 0 ? 64 : capacity * 2;
      auto *bigger = static_cast<T **>(heap_Realloc(items, grown * sizeof(T *)));
      if (bigger == nullptr) return false;
      items = bigger;
      capacity = grown;
    }
    items[depth++] = item;
    return true;
  }
  T *Pop() { return items[--depth]; }
};

// Frees a binary tree without a stack: rotating each left child up turns the
// tree into a right-leaning chain that is freed node by node, whatever the
// depth. release(node) frees one node (its left link is null by then).
template <typename Node, typename Release>
void ScrFreeBinaryTree(Node *node, Node *Node::*left, Node *Node::*right, Release release) {
  while (node != nullptr) {
    if (node->*left != nullptr) {
      Node *up = node->*left;
      node->*left = up->*right;
      up->*right = node;
      node = up;
      continue;
    }
    Node *next = node->*right;
    release(node);
    node = next;
  }
}

// --- Small unbalanced search tree with callbacks (the interning table) --------

using BstCompare = int (*)(const void *record, const void *key);  // <0, 0, >0
using BstCreate = int (*)(void **outRecord, const void *key);     // 1 ok, 0 failure
using BstDestroy = void (*)(void *record);                        // frees what the record holds

struct BstTree;
struct BstNode {
  BstNode *left;   // records that compare below
  BstNode *right;  // records that compare above
  BstTree *tree;   // owning tree
  void *record;    // heap block made by the create callback
};
struct BstTree {
  BstNode *root;        // null for an empty tree
  BstCompare compare;
  BstCreate create;
  BstDestroy destroy;
  int32_t count;        // nodes
};

// A zeroed tree with the three callbacks; null when one is missing or memory runs out.
BstTree *bst_Create(BstCompare compare, BstCreate create, BstDestroy destroy);
// The node whose record compares equal to key, or a new leaf made through the
// create callback (null when it or the node allocation fails). Never rebalanced.
BstNode *bst_FindOrInsert(BstTree *tree, const void *key);
// The node whose record compares equal to key, or null.
BstNode *bst_Find(BstTree *tree, const void *key);
// The callback on every record in order; 1 when done, 0 when the walk's stack
// could not grow (the walk then stopped early).
int bst_Walk(BstTree *tree, void (*callback)(void *record, void *user), void *user);
// Frees every node (destroy callback, then the record), then the tree. No
// recursion and no allocation. A null tree is fine.
void bst_Free(BstTree *tree);

// --- Interning table -----------------------------------------------------------

// One interned token text (exact bytes: texts that differ in letter case are
// different records). Lives until scsql_SymbolsFree.
struct SymbolRec {
  char *text;  // owned copy of the token text
};

// Creates the interning table of one parse; 1 ok, 0 on no memory.
int scsql_SymbolsInit();
// Frees the table and every record; nothing when there is none.
void scsql_SymbolsFree();
// The record for text, created on first use; null when there is no table or
// memory runs out.
SymbolRec *scsql_SymbolIntern(const char *text);
// Records interned so far in the current table (0 without one).
int32_t scsql_SymbolCount();

// --- Echo buffer ---------------------------------------------------------------

// At most kEchoSize bytes including the NUL. An append that does not fit drops
// the oldest bytes, cut forward to a UTF-8 lead byte, so the text just before
// an error stays; a single longer text keeps its tail.
inline constexpr size_t kEchoSize = 20000;
void scsql_EchoReset();
void scsql_EchoAppend(const char *text);
// The echo's current text.
const char *scsql_EchoText();

// --- Scanner input, start condition and restart -------------------------------

// Points the scanner's input at text[0..length).
void scsql_SetInput(const char *text, size_t length);
// Copies up to size bytes of what is left of the input into buffer; the
// number copied, 0 at the end.
int SCR_ScannerInput(char *buffer, int size);
// Switches the scanner to its statement-head condition.
void scsql_BeginInitial();
// Discards what the scanner has buffered (creating its buffer when there is
// none). The generated scanner defines it.
void scsql_restart(FILE *input);
// Next token code; sets the parser's semantic value of valued tokens.
int scsql_lex();
// The grammar's name of a token code ("SELECT", "'('", "$end"), for tests and
// traces; the text of the last valued token (null when interning failed).
const char *scsql_TokenName(int token);
const char *scsql_TokenText();
// Runs the parser (generated): 0 accepted, 1 syntax error, 2 out of memory.
int scsql_parse();

// --- Parser output -------------------------------------------------------------

// The syntax-error handler: the output text becomes the echo followed by "^"
// and the message a copy of message, both on the heap (null when that fails);
// earlier texts are freed first.
void scsql_error(const char *message);
// Takes the output text and message (the caller frees them); both become null.
void scsql_TakeErrorTexts(char **outText, char **message);
// The last node a production built (the tree's root after an accepted parse).
extern ParseNode *scsql_root;

// --- Per-parse node list (parse_tree.cpp) ------------------------------------

// While a parse runs, every node a constructor makes is recorded; on failure
// scr_ParseText frees them one by one, on success it drops the list.
// scr_NodeDiscard frees one recorded node that no tree will hold.
void scr_NodeDiscard(ParseNode *node);

// --- Scanner allocation ---------------------------------------------------------

void *scsql_alloc(size_t size);
void *scsql_realloc(void *block, size_t size);
void scsql_free(void *block);
// The fatal scanner errors: the message and a newline on stderr, then exit
// status 2.
[[noreturn]] void scsql_Fatal(const char *message);
