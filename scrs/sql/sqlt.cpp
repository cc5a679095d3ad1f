// Template expansion: one forward pass over the template; a skipped branch is
// passed over by scanning forward for the control sequence that ends it.
#include "scrs/sql/sqlt.h"

#include <cassert>
#include <cstring>

#include "util/mpl.h"

namespace {

constexpr uint8_t kControl = 0xFF;
enum : uint8_t { kArg = 1, kIf = 2, kElseIf = 3, kElse = 4, kEnd = 5 };

// Bytes a control sequence with this code occupies after its FF and code byte.
size_t OperandBytes(uint8_t code) {
  switch (code) {
    case kArg:
      return 1;
    case kIf:
    case kElseIf:
      return 3;
    case kElse:
    case kEnd:
      return 1;
    default:
      return 0;
  }
}

// True when the n bytes after p are all present (none of them the NUL).
bool Complete(const uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == 0) return false;
  }
  return true;
}

const char *ArgText(char **args, uint32_t count, uint8_t n) {
  if (n == 0 || n > count) return "";
  return args[n - 1] != nullptr ? args[n - 1] : "";
}

bool Test(uint8_t test, char **args, uint32_t count, uint8_t n) {
  const bool present = n != 0 && n <= count;
  switch (test) {
    case 1:
      return SQLT_IsAnyValue(present ? args[n - 1] : "") != 0;
    case 2:
      return SQLT_IsAnyValue(present ? args[n - 1] : "") == 0;
    case 3:
      return SQLT_IsPattern(present ? args[n - 1] : nullptr) != 0;
    case 4:
      return SQLT_IsPattern(present ? args[n - 1] : nullptr) == 0;
    default:
      return false;
  }
}

// The next whole control sequence at or after p, or null when the template
// ends first (a sequence cut off by the NUL included).
const uint8_t *NextControl(const uint8_t *p) {
  while (*p != 0 && *p != kControl) ++p;
  if (*p == 0 || p[1] == 0 || !Complete(p + 2, OperandBytes(p[1]))) return nullptr;
  return p;
}

// After a false test of section id at p: the position where writing goes on
// (after FF 04 id or FF 05 id, or inside an else-if whose test holds), or
// null when the template ends first.
const uint8_t *SkipFalseBranch(const uint8_t *p, uint8_t id, char **args, uint32_t count) {
  while ((p = NextControl(p)) != nullptr) {
    const uint8_t code = p[1];
    const size_t n = OperandBytes(code);
    if (n > 0 && p[2] == id) {
      if (code == kElse || code == kEnd) return p + 3;
      if (code == kElseIf && Test(p[3], args, count, p[4])) return p + 5;
    }
    p += 2 + n;
  }
  return nullptr;
}

// After the taken branch of section id ended at p: just after FF 05 id, or
// null when the template ends first.
const uint8_t *SkipToEnd(const uint8_t *p, uint8_t id) {
  while ((p = NextControl(p)) != nullptr) {
    if (p[1] == kEnd && p[2] == id) return p + 3;
    p += 2 + OperandBytes(p[1]);
  }
  return nullptr;
}

}  // namespace

int SQLT_Expand(MemPool *builder, const uint8_t *templ, char **args, uint32_t count) {
  const uint8_t *p = templ;
  while (p != nullptr && *p != 0) {
    if (*p != kControl) {
      mpl_AppendByte(builder, *p++);
      continue;
    }
    const uint8_t code = p[1];
    if (code == 0 || !Complete(p + 2, OperandBytes(code))) {
      assert(!"template ends inside a control sequence");
      break;
    }
    switch (code) {
      case kArg: {
        const uint8_t n = p[2];
        if (n == 0 || n > count) {
          mpl_Append(builder, "NULL", 4);
        } else if (const char *text = ArgText(args, count, n); *text != '\0') {
          mpl_Append(builder, text, strlen(text));
        }
        p += 3;
        break;
      }
      case kIf:
        if (Test(p[3], args, count, p[4])) {
          p += 5;
        } else {
          p = SkipFalseBranch(p + 5, p[2], args, count);
          assert(p != nullptr && "section without its end");
        }
        break;
      case kElseIf:
      case kElse:
        p = SkipToEnd(p + 2 + OperandBytes(code), p[2]);
        assert(p != nullptr && "section without its end");
        break;
      case kEnd:
        p += 3;
        break;
      default:
        p += 2;
        break;
    }
  }
  mpl_AppendByte(builder, 0);
  return 0;
}

int SQLT_IsAnyValue(const char *text) {
  if (text == nullptr) return 1;
  if (strcmp(text, "%") == 0) return 1;
  for (; *text != '\0'; ++text) {
    if (*text != ' ') return 0;
  }
  return 1;
}

int SQLT_IsPattern(char *text) {
  if (text == nullptr) return 0;
  bool escaped = false;
  for (size_t i = 0; text[i] != '\0'; ++i) {
    if (text[i] != '_' && text[i] != '%') continue;
    if (i == 0 || text[i - 1] != '\\') return 1;
    escaped = true;
  }
  if (escaped) {
    char *out = text;
    for (const char *in = text; *in != '\0'; ++in) {
      if (in[0] == '\\' && (in[1] == '_' || in[1] == '%')) continue;
      *out++ = *in;
    }
    *out = '\0';
  }
  return 0;
}
