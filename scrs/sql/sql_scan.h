// Inside the SQL analyser: what the scanner (sql_scan.l, generated), the
// parser (sql_gram.y, generated), the symbol table and echo buffer
// (sql_symbols.cpp) and scr_ParseText (parse_tree.cpp) share. Nothing outside
// scrs/ and its tests includes this header.
//
// A parse's state is one ScrParse, owned by the caller of the parse: no
// state here is process-wide, so parses on different threads run at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "scrs/sql/parse_tree.h"
#include "util/heap.h"

union SCSQL_STYPE;  // the parser's semantic value (generated)

// --- A growable stack of pointers on the heap ---------------------------------

// The walks' stack: deep trees (a long list, a chain of increasing keys) keep
// their pending nodes here rather than on the thread's stack. The first
// kInline entries live in the object itself, so a shallow walk or a search
// down the interning table (once per token) allocates nothing. Push answers
// false, the stack unchanged, when it cannot grow.
template <typename T>
struct ScrHeapStack {
  static constexpr size_t kInline = 32;
  T *inlineItems[kInline];
  T **items = inlineItems;
  size_t depth = 0;
  size_t capacity = kInline;
  ScrHeapStack() = default;
  ScrHeapStack(const ScrHeapStack &) = delete;
  ScrHeapStack &operator=(const ScrHeapStack &) = delete;
  ~ScrHeapStack() {
    if (items != inlineItems) heap_Free(items);
  }
  bool Push(T *item) {
    if (depth == capacity) {
      const size_t grown = capacity * 2;
      T **bigger = nullptr;
      if (items == inlineItems) {
        bigger = static_cast<T **>(heap_Malloc(grown * sizeof(T *)));
        if (bigger != nullptr) memcpy(bigger, inlineItems, depth * sizeof(T *));
      } else {
        bigger = static_cast<T **>(heap_Realloc(items, grown * sizeof(T *)));
      }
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

// --- Small search tree with callbacks (the interning table) ------------------

using BstCompare = int (*)(const void *record, const void *key);  // <0, 0, >0
using BstCreate = int (*)(void **outRecord, const void *key);     // 1 ok, 0 failure
using BstDestroy = void (*)(void *record);                        // frees what the record holds

struct BstTree;
struct BstNode {
  BstNode *left;      // records that compare below
  BstNode *right;     // records that compare above
  BstTree *tree;      // owning tree
  void *record;       // heap block made by the create callback
  uint32_t priority;  // heap order of the treap: no child has a higher one
};
struct BstTree {
  BstNode *root;        // null for an empty tree
  BstCompare compare;
  BstCreate create;
  BstDestroy destroy;
  int32_t count;        // nodes
  uint32_t seed;        // state of the pseudo-random priorities
};

// A zeroed tree with the three callbacks; null when one is missing or memory runs out.
BstTree *bst_Create(BstCompare compare, BstCreate create, BstDestroy destroy);
// The node whose record compares equal to key, or a new node made through the
// create callback (null when it or the node allocation fails). A new node is
// rotated up by its pseudo-random priority (a treap), so keys that arrive in
// order (the increasing numbers of a long IN list) still give a tree of
// logarithmic expected depth.
BstNode *bst_FindOrInsert(BstTree *tree, const void *key);
// The node whose record compares equal to key, or null.
BstNode *bst_Find(BstTree *tree, const void *key);
// The callback on every record in order; 1 when done, 0 when the walk's stack
// could not grow (the walk then stopped early).
int bst_Walk(BstTree *tree, void (*callback)(void *record, void *user), void *user);
// Frees every node (destroy callback, then the record), then the tree. No
// recursion and no allocation. A null tree is fine.
void bst_Free(BstTree *tree);

// --- One parse's state ----------------------------------------------------------

// At most kEchoSize bytes including the NUL. An append that does not fit drops
// the oldest bytes, cut forward to a UTF-8 lead byte, so the text just before
// an error stays; a single longer text keeps its tail.
inline constexpr size_t kEchoSize = 20000;
// The echo's storage: twice its size, so that dropping the oldest bytes only
// moves the start (echoStart) and the kept bytes are moved to the front once
// per kEchoSize bytes appended, not once per token.
inline constexpr size_t kEchoStorage = 2 * kEchoSize;

// Everything one parse keeps: the scanner, its input, the interning table,
// the echo, the parser's results and the nodes built so far. It lives on the
// caller's stack for one parse (scr_ParseText), so parses on different
// threads share nothing. Zero-initialise it, then scsql_ParseBegin.
struct ScrParse {
  void *scanner;           // the reentrant scanner (the thread's, see scsql_ParseBegin)
  BstTree *symbols;        // the interning table of this parse
  const char *inputStart;  // the statement text
  const char *inputPos;    // next byte to hand to the scanner
  const char *inputEnd;    // after its last byte
  const char *tokenText;   // the last valued token's interned text (null for other tokens)
  ParseNode *root;         // the last node a production built (the tree after an accepted parse)
  ParseNode *built;        // every node built, newest first (through ParseNode::built)
  char *outText;           // heap: echo + "^" of the last report, or null
  char *message;           // heap: the last report's message, or null
  void *scanJump;          // jmp_buf * of the scan running now (scsql_NextToken), or null
  const char *scanFailure; // static: the scanner's fatal error, or null (see ScrScanFailure)
  size_t echoStart;        // where the echo's text starts in echo[]
  size_t echoLength;       // bytes of echo text (from echoStart) before its NUL
  char echo[kEchoStorage]; // the statement scanned so far, NUL-terminated, at echoStart
};

// Creates the interning table, takes the calling thread's scanner (made on
// the thread's first parse, kept until the thread ends) and points it at
// text[0..length) in its statement-head condition. false when memory runs
// out (the parse's message is then "memory exhausted"); scsql_ParseEnd is
// due either way.
bool scsql_ParseBegin(ScrParse *parse, const char *text, size_t length);
// Frees the interning table and lets go of the scanner (its buffered bytes
// discarded). After a fatal scanner error (scanFailure set) the thread's
// scanner is freed whole instead, every block it held included, and the
// thread's next parse makes a new one. Results (root, built, outText,
// message) stay for the caller.
void scsql_ParseEnd(ScrParse *parse);

// What a fatal scanner error was. flex stops on such an error (no memory for
// its buffers, a buffer that cannot grow, an internal inconsistency); here
// the scan that met it ends (scsql_NextToken answers the parser's error
// token, then the end), the parse fails and the scanner is rebuilt.
enum ScrScanFailure {
  SCAN_OK = 0,          // no fatal error
  SCAN_NO_MEMORY = 1,   // a buffer could not be allocated or grown
  SCAN_INTERNAL = 2,    // any other of flex's fatal errors
};
// The kind of parse->scanFailure.
ScrScanFailure scsql_ScanFailureKind(const ScrParse *parse);

// Records a node a production built (see scr_ParseText).
inline ParseNode *scsql_Record(ScrParse *parse, ParseNode *node);

// --- Interning table -----------------------------------------------------------

// One interned token text (exact bytes: texts that differ in letter case are
// different records). Lives until the parse's table is freed.
struct SymbolRec {
  char *text;  // copy of the token text, in the record's own block (behind it)
};

// Creates the parse's interning table; 1 ok, 0 on no memory.
int scsql_SymbolsInit(ScrParse *parse);
// Frees the table and every record; nothing when there is none.
void scsql_SymbolsFree(ScrParse *parse);
// The record for text, created on first use; null when there is no table or
// memory runs out.
SymbolRec *scsql_SymbolIntern(ScrParse *parse, const char *text);
// Records interned so far in the parse's table (0 without one).
int32_t scsql_SymbolCount(const ScrParse *parse);

// --- Echo buffer ---------------------------------------------------------------

void scsql_EchoReset(ScrParse *parse);
void scsql_EchoAppend(ScrParse *parse, const char *text);
// The echo's current text.
const char *scsql_EchoText(const ScrParse *parse);

// --- Scanner input and start condition ------------------------------------------

// Copies up to size bytes of what is left of the parse's input into buffer;
// the number copied, 0 at the end.
int SCR_ScannerInput(ScrParse *parse, char *buffer, int size);
// Switches the parse's scanner to its statement-head condition.
void scsql_BeginInitial(ScrParse *parse);
// Next token code (0 at the end); the parse's tokenText is the token's
// interned text for valued tokens, null for the others. scsql_lex is the
// same for the parser, which also gets the text as the token's value. A
// fatal scanner error ends the scan here: the call answers the parser's
// error token (which makes the parse fail without a syntax-error report),
// every later call 0, and parse->scanFailure holds the error's text.
int scsql_NextToken(ScrParse *parse);
int scsql_lex(union SCSQL_STYPE *value, ScrParse *parse);
// The grammar's name of a token code ("SELECT", "'('", "$end"), for tests and
// traces.
const char *scsql_TokenName(int token);
// Runs the parser (generated): 0 accepted, 1 syntax error, 2 out of memory.
int scsql_parse(ScrParse *parse);

// --- Parser output -------------------------------------------------------------

// The syntax-error handler: the parse's output text becomes the echo followed
// by "^" and its message a copy of message, both on the heap (null when that
// fails); earlier texts are freed first.
void scsql_error(ScrParse *parse, const char *message);

// --- Node list ---------------------------------------------------------------------

// While a parse runs, every node a production makes is recorded; on failure
// scr_ParseText frees them one by one, on success it drops the list.
// scr_NodeDiscard frees one recorded node that no tree will hold.
void scr_NodeDiscard(ScrParse *parse, ParseNode *node);

// --- Scanner allocation ---------------------------------------------------------

// The scanner's blocks come from the heap wrappers and are listed per thread
// (each thread has one scanner), so that after a fatal error, when flex may
// have dropped a block it could not grow or one it had just made, the whole
// scanner can be freed by scsql_FreeScannerBlocks.
void *scsql_alloc(size_t size, void *scanner);
void *scsql_realloc(void *block, size_t size, void *scanner);
void scsql_free(void *block, void *scanner);
// Frees every scanner block the calling thread still holds.
void scsql_FreeScannerBlocks();

inline ParseNode *scsql_Record(ScrParse *parse, ParseNode *node) {
  if (node != nullptr) {
    node->built = parse->built;
    parse->built = node;
  }
  return node;
}
