// SQL text analysis (see j_sql.h). The scan builds its reduced text in
// memory pools: the reduced text of a whole statement is scratch (only the
// section contents it hands to the escape reduction are read), the reduced
// text of a section is what the call recognition looks at.
#include "drv_jdbc/agent/j_sql.h"

#include <cstdio>
#include <cstring>

#include "drv_jdbc/jni/j_records.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/mpl.h"
#include "util/str.h"

namespace {

// State of one analysis, shared by the scans of its nested sections.
struct SqlScan {
  uint32_t markers;  // markers numbered so far
};

enum SectionType : uint8_t {
  kNoSection = 0,
  kBraceSection = 1,    // { ... }
  kCommentSection = 2,  // --*( ... --*)
};

bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

void Put(MemPool *pool, const char *bytes, size_t n) {
  if (n > 0) (void)mpl_Append(pool, bytes, n);
}

// Length of the comment that starts at p, or 0: "--" (not "--*") up to the
// end of the line, the line end excluded; "/*" through "*/", or to the end
// of an unterminated one.
size_t CommentLength(const char *p) {
  if (p[0] == '-' && p[1] == '-' && p[2] != '*') {
    size_t n = 2;
    while (p[n] != '\0' && p[n] != '\n' && p[n] != '\r') ++n;
    return n;
  }
  if (p[0] == '/' && p[1] == '*') {
    const char *end = strstr(p + 2, "*/");
    return end != nullptr ? static_cast<size_t>(end + 2 - p) : strlen(p);
  }
  return 0;
}

// Past white space and comments.
const char *SkipBlanksAndComments(const char *p) {
  for (;;) {
    while (IsBlank(static_cast<unsigned char>(*p))) ++p;
    const size_t n = CommentLength(p);
    if (n == 0) return p;
    p += n;
  }
}

// Length of the quoted text at p (p[0] is the quote), a doubled quote kept
// inside; an unterminated one runs to the end.
size_t QuotedLength(const char *p) {
  const char quote = p[0];
  size_t n = 1;
  while (p[n] != '\0') {
    if (p[n] == quote) {
      if (p[n + 1] != quote) return n + 1;
      ++n;
    }
    ++n;
  }
  return n;
}

bool IsWordByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c >= 0x80;
}

// Length of a PostgreSQL literal that starts at p, or 0: a dollar-quoted
// body ("$$ ... $$", "$fn$ ... $fn$", through the same tag or to the end of
// an unterminated one) or an escape string (E'...', where a backslash takes
// the next byte with it and a doubled quote stays inside). Neither can begin
// where a word goes on (after = p[-1] is a letter, digit, '_' or '$'), and
// neither form starts a marker in standard SQL, so other back ends lose
// nothing. A '$' not followed by a tag and a closing '$' ("$1") is no quote.
size_t BackendLiteralLength(const char *text, const char *p) {
  if (p > text && IsWordByte(static_cast<unsigned char>(p[-1]))) return 0;
  if ((p[0] == 'E' || p[0] == 'e') && p[1] == '\'') {
    size_t n = 2;
    while (p[n] != '\0') {
      if (p[n] == '\\' && p[n + 1] != '\0') {
        n += 2;
        continue;
      }
      if (p[n] == '\'') {
        if (p[n + 1] != '\'') return n + 1;
        ++n;
      }
      ++n;
    }
    return n;
  }
  if (p[0] != '$') return 0;
  size_t tag = 1;  // the tag with both dollars is p[0 .. tag]
  if (p[1] != '$') {
    const auto first = static_cast<unsigned char>(p[1]);
    if (!IsWordByte(first) || (first >= '0' && first <= '9') || first == '$') return 0;
    while (p[tag] != '$') {
      if (!IsWordByte(static_cast<unsigned char>(p[tag]))) return 0;
      ++tag;
    }
  }
  ++tag;
  const char *end = p + tag;
  while ((end = strchr(end, '$')) != nullptr) {
    if (strncmp(end, p, tag) == 0) return static_cast<size_t>(end + tag - p);
    ++end;
  }
  return strlen(p);
}

bool StartsNoCase(const char *text, const char *word) {
  for (; *word != '\0'; ++text, ++word) {
    char c = *text;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != *word) return false;
  }
  return true;
}

int Rewrite(MemPool *out, const char *text, SqlScan *scan, AgentSqlAnalysis *analysis);

// Reduces one complete outermost section into out. With an analysis (the
// statement's own outermost sections) a procedure call sets its flag;
// inside a section the call is reduced the same way without a flag.
// *handled becomes 1 for the plain "CALL" form.
void ParseEscape(MemPool *out, MemPool *section, bool longForm, int *handled,
                 AgentSqlAnalysis *analysis, SqlScan *scan) {
  *handled = 0;
  mpl_AppendByte(section, 0);
  const char *content = static_cast<const char *>(mpl_Finish(section));
  MemPool reducedPool;
  mpl_Init(&reducedPool);
  // A section that the outer scan found closed may read differently once
  // its quotes count; what the reduction gives is used either way.
  (void)Rewrite(&reducedPool, content, scan, nullptr);
  mpl_AppendByte(&reducedPool, 0);
  const char *reduced = str_SkipSpaces(static_cast<const char *>(mpl_Finish(&reducedPool)));

  if (longForm && StartsNoCase(reduced, "VENDOR")) {
    const char *first = strchr(reduced, ',');
    const char *second = first != nullptr ? strchr(first + 1, ',') : nullptr;
    if (second != nullptr) reduced = str_SkipSpaces(second + 1);
  }

  if (reduced[0] == ':') {
    // "? = CALL proc(...)": the return marker, then the call.
    const char *equals = strchr(reduced, '=');
    Put(out, reduced, equals != nullptr ? static_cast<size_t>(equals - reduced) : strlen(reduced));
    mpl_AppendByte(out, ':');
    const char *call = equals != nullptr ? str_FindNoCase(equals, "CALL ") : nullptr;
    if (call != nullptr) {
      if (analysis != nullptr) analysis->analysisFlags |= JDBC_SQL_IS_CALL;
      Put(out, equals, static_cast<size_t>(call - equals));
      Put(out, call + 5, strlen(call + 5));
    }
  } else if (reduced[0] == 'C' || reduced[0] == 'c') {
    const char *rest = str_SkipKeyword("CALL", reduced);
    if (rest != nullptr) {
      if (analysis != nullptr) analysis->analysisFlags |= JDBC_SQL_IS_CALL;
      Put(out, rest, strlen(rest));
      *handled = 1;
    }
  }
  // Date, time, scalar-function and outer-join escapes leave nothing.
  mpl_Free(&reducedPool);
}

// Scans text into out. With an analysis the count starts anew and the
// record's count, kind and flags are reset; without one (a section's
// content) the enclosing scan's count goes on and no flag is set.
// 0, or ERR_SYNTAX when a section is left open or nested too deep.
int Rewrite(MemPool *out, const char *text, SqlScan *scan, AgentSqlAnalysis *analysis) {
  if (analysis != nullptr) {
    scan->markers = 0;
    analysis->markerCount = 0;
    analysis->kind = 0;
    analysis->analysisFlags = 0;
  }
  MemPool section;
  mpl_Init(&section);
  uint8_t enclosing[JDBC_SQL_MAX_DEPTH];  // the type around each open section
  int32_t depth = 0;
  uint8_t type = kNoSection;
  int handled = 0;
  bool tooDeep = false;

  const char *p = text;
  while (*p != '\0' && !tooDeep) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (depth == 0 && (c == '\'' || c == '"')) {
      const size_t n = QuotedLength(p);
      Put(out, p, n);
      p += n;
      continue;
    }
    if (depth == 0 && (c == '$' || c == 'E' || c == 'e')) {
      const size_t n = BackendLiteralLength(text, p);
      if (n > 0) {
        Put(out, p, n);
        p += n;
        continue;
      }
    }
    if (p[0] == '-' && p[1] == '-' && p[2] == '*') {
      if (p[3] == '(') {
        if (depth == JDBC_SQL_MAX_DEPTH) {
          tooDeep = true;
          continue;
        }
        enclosing[depth++] = type;
        type = kCommentSection;
        if (depth == 1) {
          mpl_Free(&section);
        } else {
          Put(&section, p, 4);
        }
        p += 4;
        continue;
      }
      if (p[3] == ')' && type == kCommentSection) {
        type = enclosing[--depth];
        if (depth == 0) {
          ParseEscape(out, &section, true, &handled, analysis, scan);
          mpl_Free(&section);
        } else {
          Put(&section, p, 4);
        }
        p += 4;
        continue;
      }
      Put(depth > 0 ? &section : out, p, 3);
      p += 3;
      continue;
    }
    if (depth == 0) {
      const size_t n = CommentLength(p);
      if (n > 0) {
        Put(out, p, n);
        p += n;
        continue;
      }
    }
    if (c == '{') {
      if (depth == JDBC_SQL_MAX_DEPTH) {
        tooDeep = true;
        continue;
      }
      enclosing[depth++] = type;
      type = kBraceSection;
      if (depth == 1) {
        mpl_Free(&section);
      } else {
        mpl_AppendByte(&section, '{');
      }
      ++p;
      continue;
    }
    if (c == '}' && type == kBraceSection) {
      type = enclosing[--depth];
      if (depth == 0) {
        ParseEscape(out, &section, false, &handled, analysis, scan);
        mpl_Free(&section);
      } else {
        mpl_AppendByte(&section, '}');
      }
      ++p;
      continue;
    }
    if (depth > 0) {
      mpl_AppendByte(&section, c);
      ++p;
      continue;
    }
    if (c == ';') {
      // Statement separators: a final one is dropped.
      ++p;
      while (IsBlank(static_cast<unsigned char>(*p))) ++p;
      if (*p != '\0') Put(out, ";\n", 2);
      continue;
    }
    if (c == '?') {
      ++scan->markers;
      char number[16];
      const int n = snprintf(number, sizeof number, ":%u", static_cast<unsigned>(scan->markers));
      Put(out, number, static_cast<size_t>(n));
      if (analysis != nullptr) analysis->analysisFlags |= JDBC_SQL_HAS_MARKERS;
    } else if (c == '\n' || c == '\r') {
      mpl_AppendByte(out, '\n');
    } else {
      mpl_AppendByte(out, c < 32 ? ' ' : c);
    }
    ++p;
  }
  mpl_Free(&section);
  if (analysis != nullptr) analysis->markerCount = str_ClampU16(scan->markers);
  return depth != 0 || tooDeep ? ERR_SYNTAX : 0;
}

// Overwrites each empty scalar-function escape outside quotes with "null"
// and blanks up to its closing brace.
void BlankEmptyFunctions(char *text) {
  char *p = text;
  while (*p != '\0') {
    if (*p == '\'' || *p == '"') {
      p += QuotedLength(p);
      continue;
    }
    if (*p != '{') {
      ++p;
      continue;
    }
    char *q = const_cast<char *>(str_SkipSpaces(p + 1));
    if ((q[0] == 'f' || q[0] == 'F') && (q[1] == 'n' || q[1] == 'N')) {
      q = const_cast<char *>(str_SkipSpaces(q + 2));
      size_t n = 0;
      if (strncmp(q, "(null)", 6) == 0) {
        n = 6;
      } else if (strncmp(q, "()", 2) == 0) {
        n = 2;
      } else if (strncmp(q, "null", 4) == 0) {
        n = 4;
      }
      if (n > 0) {
        q += n;
        while (IsBlank(static_cast<unsigned char>(*q)) || *q == '(' || *q == ')') ++q;
        if (*q == '}') {
          memcpy(p, "null", 4);
          memset(p + 4, ' ', static_cast<size_t>(q + 1 - (p + 4)));
          p = q + 1;
          continue;
        }
      }
    }
    p = q;
  }
}

int16_t Classify(const char *text) {
  const char *start = SkipBlanksAndComments(text);
  const char *p = start;
  while (*p == '(') p = SkipBlanksAndComments(p + 1);
  if (str_SkipKeyword("SELECT", p) != nullptr) return JDBC_SQL_SELECT;
  if (str_SkipKeyword("INSERT", start) != nullptr || str_SkipKeyword("DELETE", start) != nullptr ||
      str_SkipKeyword("UPDATE", start) != nullptr)
    return JDBC_SQL_DML;
  return JDBC_SQL_OTHER;
}

}  // namespace

int JDBC_AnalyseSQL(AgentSqlAnalysis *analysis, const char *text) {
  heap_Free(analysis->text);
  analysis->text = nullptr;
  analysis->markerCount = 0;
  analysis->kind = 0;
  analysis->analysisFlags = 0;
  const char *start = str_SkipSpaces(text != nullptr ? text : "");
  analysis->text = heap_Strdup(start);
  if (analysis->text == nullptr) return ERR_NO_MEMORY;

  SqlScan scan{};
  MemPool scratch;
  mpl_Init(&scratch);
  const int rc = Rewrite(&scratch, start, &scan, analysis);
  mpl_Free(&scratch);
  if (rc != 0) return rc;

  analysis->kind = Classify(analysis->text);
  // The back end's own CALL statement is a procedure call as its escape is:
  // its output parameters come back through the CallableStatement.
  if (str_SkipKeyword("CALL", SkipBlanksAndComments(analysis->text)) != nullptr) {
    analysis->analysisFlags |= JDBC_SQL_IS_CALL;
  }
  BlankEmptyFunctions(analysis->text);
  return 0;
}
