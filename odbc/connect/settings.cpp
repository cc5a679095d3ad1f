// Connection settings (see settings.h).
#include "odbc/connect/settings.h"

#include <cstring>

#include "odbc/core/installer.h"
#include "util/conv.h"
#include "util/heap.h"
#include "util/heap_ptr.h"
#include "util/str.h"

// Holds the settings of one connect in a process-wide table and fills it from, in falling
// priority, preset values, the connect string, and the data source's, file DSN's or default
// section. A load empties the rows, splits the string into pairs, lays the preset over them and
// then reads what is still not supplied from the ini files. Row order must match the CFG_ indexes
// that callers use. The table has no lock of its own, so the connect code holds DrvConnectLock
// from load to clear. The scrambling functions at the end keep no state here and do not touch the
// table.
ConnSetting ConnSettings[CFG_ROW_COUNT] = {
    {"DSN", nullptr, 1, 0, 0, 0, nullptr},
    {"UID", "UID", 1, 129, 0, 0, nullptr},
    {"PWD", "PWD", 0, 129, 0, 0, nullptr},
    {"JDBC", "JdbcDriver", 1, 256, 1, 0, nullptr},
    {"URL", "URLString", 1, 513, 0, 0, nullptr},
    {"READONLY", "ReadOnly", 1, 5, 0, 0, nullptr},
    {"FBS", "FetchBufferSize", 1, 5, 0, 0, nullptr},
    {"NLB", "NoLoginBox", 1, 5, 0, 0, nullptr},
    {"MAXROWS", "MaxRows", 1, 5, 0, 0, nullptr},
    {"NOAC", "NoAutoCommit", 1, 6, 0, 0, nullptr},
    {"NRSSL", "NoRowsetSizeLimit", 1, 6, 0, 0, nullptr},
    {"FDSN", "File DSN", 0, 5, 0, 0, nullptr},
    {"INITSQL", "InitialSQL", 1, 81, 0, 0, nullptr},
    {"DYN_CURS_SENSITIVITY", "DynCursSensitivity", 1, 10, 0, 0, nullptr},
    {"DLF", "DeferLongFetch", 1, 6, 0, 0, nullptr},
    {"J_DCAT", "JetDropCatalogFromDbMetaCalls", 1, 5, 0, 0, nullptr},
    {"J_DSCH", "JetDropSchemaFromDbMetaCalls", 1, 5, 0, 0, nullptr},
    {"J_SSTOFF", "JetSQLStatisticsOff", 1, 5, 0, 0, nullptr},
    {"J_NSQI", "JetNoSupportOfQuotedIdentifier", 1, 5, 0, 0, nullptr},
    {"PNSOSC", "patchNullSizeOfSqlChar", 1, 12, 0, 0, nullptr},
    {"NSSSE", "NoSupportOfSearchStringEscape", 1, 5, 0, 0, nullptr},
    {"DRIVER", nullptr, 1, 81, 1, 0, nullptr},
    {"FILEDSN", nullptr, 1, 256, 0, 0, nullptr},
    {"LOGJCALLS", "LogJavaCalls", 1, 5, 0, 0, nullptr},
    {"SQLDBMSNAME", "SqlDbmsName", 1, 41, 0, 0, nullptr},
    {"MASE", "MultipleActiveStmtsEmul", 1, 5, 0, 0, nullptr},
    {"IV", "IncludeViews", 1, 5, 0, 0, nullptr},
    {"IA", "IncludeAll", 1, 5, 0, 0, nullptr},
    {"NEGPRECFIX", "NegPrecFix", 1, 5, 0, 0, nullptr},
    {"JET", "JET", 1, 6, 0, 0, nullptr},
};

namespace {

constexpr char kOdbcIni[] = "odbc.ini";
constexpr char kDefaultSection[] = "Default";
constexpr char kFileDsnSection[] = "ODBC";
constexpr int kIniRead = 255;      // characters of one odbc.ini read (DSN and Default branches)
constexpr int kDriverNameMax = 255;

// Changes a to z alone and ignores the locale, so bytes of multi-byte UTF-8 characters pass
// through unchanged.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualNoCase(const char *a, const char *b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (AsciiUpper(*a) != AsciiUpper(*b)) return false;
  }
  // One text has ended here, so they are equal only if both have: "UID" against "UIDX" compares
  // NUL with X and fails.
  return *a == *b;
}

// The pair scanner of the loader: calls visit(pair) for
// every pair of text, split at ";" met at brace depth 0. The depth runs
// across the whole text and is never reset, so a stray "}" keeps later ";"
// from splitting until a "{" brings it back to 0. Returns the end of text.
template <typename Visit>
void ForEachPair(const char *text, Visit visit) {
  // With "DSN=a;URL={x;y}" the second ";" is met at depth 1, so the visits are "DSN=a" and
  // "URL={x;y}".
  int depth = 0;
  const char *start = text;
  for (const char *p = text;; ++p) {
    if (*p == '{') {
      ++depth;
    } else if (*p == '}') {
      --depth;
    } else if ((*p == ';' && depth == 0) || *p == '\0') {
      // The end of text closes the last pair at whatever depth, so an unclosed "{" takes the rest
      // as one pair. Empty text or a trailing ";" gives an empty range, which visitors must
      // accept.
      visit(start, p);
      if (*p == '\0') return;
      start = p + 1;
    }
  }
}

// True when [value, end) starts with "{" and its matching "}" is the last byte.
bool WhollyBraced(const char *value, const char *end) {
  if (end - value < 2 || *value != '{' || end[-1] != '}') return false;
  int depth = 0;
  for (const char *p = value; p < end; ++p) {
    if (*p == '{') ++depth;
    // The first return to depth 0 decides: "{a{b}}" gets there on its last byte and passes, while
    // "{a}{b}" gets there after "{a}" and fails. Stripping the outer bytes of the latter would
    // leave "a}{b".
    if (*p == '}' && --depth == 0) return p == end - 1;
  }
  return false;
}

// An empty range gives an allocated "", not NULL, so "UID=" is stored as an empty value. The
// result belongs to the caller.
char *DupRange(const char *begin, const char *end) {
  const size_t n = static_cast<size_t>(end - begin);
  char *copy = static_cast<char *>(heap_Malloc(n + 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, begin, n);
  copy[n] = '\0';
  return copy;
}

// Takes ownership of value, which must come from the heap. A NULL from a failed copy still marks
// the row supplied, so the ini pass leaves it alone.
void SetValue(ConnSetting *row, char *value) {
  heap_Free(row->value);
  row->value = value;
  row->supplied = 1;
}

// Stores one "key=value" pair of the connect string.
void TakePair(const char *begin, const char *end) {
  // The split is at the first "=", so a value may hold more of them, as in "URL=jdbc:x?a=b". The
  // key is not trimmed; a blank before it prevents a match.
  const char *eq = static_cast<const char *>(memchr(begin, '=', static_cast<size_t>(end - begin)));
  if (eq == nullptr) return;
  char key[64];
  const size_t keyLength = static_cast<size_t>(eq - begin);
  if (keyLength >= sizeof key) return;  // longer than every keyword
  memcpy(key, begin, keyLength);
  key[keyLength] = '\0';
  for (ConnSetting &row : ConnSettings) {
    if (!EqualNoCase(key, row.keyword)) continue;
    const char *value = eq + 1;
    const char *valueEnd = end;
    // Braces quote a value; DRIVER and JDBC keep their raw text.
    if (row.raw == 0 && WhollyBraced(value, valueEnd)) {
      ++value;
      --valueEnd;
    }
    // A repeated keyword replaces the earlier value, so the last one in the string wins.
    SetValue(&row, DupRange(value, valueEnd));
    return;
  }
}

// Copies text into value (max bytes), cut at max - 1 bytes; on whole UTF-8
// characters when wholeChars is set.
void CopyCut(char *value, int32_t max, const char *text, bool wholeChars) {
  // max must be at least 1, since max - 1 becomes an unsigned limit. With max 5, "FALSE" is stored
  // as "FALS", which CFG_IsTrue still reads as false.
  size_t n = strlen(text);
  const size_t limit = static_cast<size_t>(max - 1);
  if (n > limit) n = wholeChars ? str_CutUtf8(text, n, limit) : limit;
  memcpy(value, text, n);
  value[n] = '\0';
}

// A UTF-16 copy of a text a wide installer read needs, owned by the caller;
// null for a null text (or when no memory was left: the read then finds
// nothing).
HeapPtr<SQLWCHAR[]> Utf16Copy(const char *utf8) { return HeapPtr<SQLWCHAR[]>(acp_ToWideDup(utf8, SQL_NTS)); }

// Narrow UTF-8 of a wide result, cut at max - 1 bytes on whole characters.
void FromWideCut(char *value, int32_t max, const SQLWCHAR *wide) {
  char *utf8 = acp_FromWideDup(wide);
  if (utf8 == nullptr) {
    value[0] = '\0';
    return;
  }
  CopyCut(value, max, utf8, true);
  heap_Free(utf8);
}

// An odbc.ini read (narrow or wide) into value, cut to max - 1 bytes.
void ReadIni(char mode, const char *section, const char *key, char *value, int32_t max) {
  // Set first, so that a read that finds nothing leaves an empty string.
  value[0] = '\0';
  if (mode == 'W') {
    const auto s = Utf16Copy(section), k = Utf16Copy(key), e = Utf16Copy(""), f = Utf16Copy(kOdbcIni);
    SQLWCHAR wide[kIniRead];
    if (INST_GetPrivateProfileStringW(s.get(), k.get(), e.get(), wide, kIniRead, f.get()) > 0) {
      FromWideCut(value, max, wide);
    }
    return;
  }
  char narrow[kIniRead];
  if (INST_GetPrivateProfileString(section, key, "", narrow, kIniRead, kOdbcIni) > 0) {
    CopyCut(value, max, narrow, false);
  }
}

// Looks the row up by its connect string keyword, not its iniName. A failed wide read leaves
// row.value untouched, so the caller passes a zeroed buffer of at least maxLength bytes.
void ReadFileDsn(char mode, const char *fileDsn, const ConnSetting &row) {
  if (mode == 'W') {
    const auto f = Utf16Copy(fileDsn), a = Utf16Copy(kFileDsnSection), k = Utf16Copy(row.keyword);
    SQLWCHAR wide[kIniRead];
    if (INST_ReadFileDSNW(f.get(), a.get(), k.get(), wide, kIniRead, nullptr) != 0) {
      FromWideCut(row.value, row.maxLength, wide);
    }
    return;
  }
  INST_ReadFileDSN(fileDsn, kFileDsnSection, row.keyword, row.value,
                   static_cast<uint16_t>(row.maxLength), nullptr);
}

}  // namespace

void CFG_ReadOdbcIni(char mode, const char *section, const char *key, char *value, int32_t max) {
  ReadIni(mode, section, key, value, max);
}

// For a raw row, braces stay part of the stored value, so "{a;b}" needs no second pair. For other
// rows the loader strips one pair, so a value that starts with "{" is wrapped too: "{a}" is
// written "{{a}}" and reads back as "{a}".
bool CFG_NeedsBraces(const char *value, bool raw) {
  if (value == nullptr) return false;
  const char *end = value + strlen(value);
  if (raw) return strchr(value, ';') != nullptr && !WhollyBraced(value, end);
  return strchr(value, ';') != nullptr || value[0] == '{';
}

void CFG_LoadSettings(const char *text, char mode, const CfgPreset *preset) {
  for (ConnSetting &row : ConnSettings) {
    heap_Free(row.value);
    row.value = nullptr;
    row.supplied = 0;
  }
  // NULL just clears the table. An empty string goes on and takes values from the default section.
  if (text == nullptr) return;
  ForEachPair(text, TakePair);
  // Placed after the pairs, to override them, and before the ini pass, which skips supplied rows.
  // Preset texts are copied whole, so ";" or braces in them have no effect.
  if (preset != nullptr) {
    if (preset->uid != nullptr) SetValue(&ConnSettings[CFG_UID], heap_Strdup(preset->uid));
    if (preset->pwd != nullptr) SetValue(&ConnSettings[CFG_PWD], heap_Strdup(preset->pwd));
  }
  // These pointers stay valid through the loop: both rows have no iniName, so the loop never
  // replaces their values.
  const char *dsn = ConnSettings[CFG_DSN].value;
  const char *fileDsn = ConnSettings[CFG_FILEDSN].value;
  for (ConnSetting &row : ConnSettings) {
    // Values read below keep supplied at 0, which lets callers tell them from values given in the
    // connect string.
    if (row.supplied != 0 || row.iniName == nullptr) continue;
    row.value = static_cast<char *>(heap_Calloc(1, static_cast<size_t>(row.maxLength) + 1));
    if (row.value == nullptr) break;  // later rows stay NULL
    if (dsn != nullptr && dsn[0] != '\0') {
      ReadIni(mode, dsn, row.iniName, row.value, row.maxLength);
      // In a named data source, an empty UID falls back to its LastUser entry.
      if (row.value[0] == '\0' && strcmp(row.iniName, "UID") == 0) {
        ReadIni(mode, dsn, "LastUser", row.value, row.maxLength);
      }
    } else if (fileDsn != nullptr && fileDsn[0] != '\0') {
      ReadFileDsn(mode, fileDsn, row);
    } else {
      ReadIni(mode, kDefaultSection, row.iniName, row.value, row.maxLength);
    }
  }
}

// Searches text alone, without the settings table. The last match wins and one outer pair of
// braces is stripped, also for DRIVER and JDBC.
bool CFG_FindValue(const char *text, const char *keyword, char *out, int32_t size) {
  if (size <= 0) return false;
  out[0] = '\0';
  if (text == nullptr || keyword == nullptr) return false;
  const char *found = nullptr;
  const char *foundEnd = nullptr;
  const size_t keywordLength = strlen(keyword);
  ForEachPair(text, [&](const char *begin, const char *end) {
    const char *eq = static_cast<const char *>(memchr(begin, '=', static_cast<size_t>(end - begin)));
    if (eq == nullptr || static_cast<size_t>(eq - begin) != keywordLength) return;
    for (size_t i = 0; i < keywordLength; ++i) {
      if (AsciiUpper(begin[i]) != AsciiUpper(keyword[i])) return;
    }
    found = eq + 1;
    foundEnd = end;
  });
  if (found == nullptr) return false;
  if (WhollyBraced(found, foundEnd)) {
    ++found;
    --foundEnd;
  }
  const auto length = static_cast<size_t>(foundEnd - found);
  // A value is never cut: size 4 takes "abc", but "abcd" returns false and leaves out empty.
  if (length >= static_cast<size_t>(size)) return false;
  memcpy(out, found, length);
  out[length] = '\0';
  return true;
}

// The caller frees the result. NULL means no memory; without a DSN the name is empty.
char *CFG_GetDsnDriverName() {
  char *name = static_cast<char *>(heap_Calloc(1, kDriverNameMax));
  if (name == nullptr) return nullptr;
  const char *dsn = ConnSettings[CFG_DSN].value;
  if (dsn == nullptr || dsn[0] == '\0') return name;
  // The list of data sources is asked first, then the Driver entry of the data source's own
  // section.
  if (INST_GetPrivateProfileString("ODBC Data Sources", dsn, "", name, kDriverNameMax, kOdbcIni) <= 0) {
    INST_GetPrivateProfileString(dsn, "Driver", "", name, kDriverNameMax, kOdbcIni);
  }
  return name;
}

bool CFG_IsTrue(const char *value) {
  return value != nullptr &&
         (EqualNoCase(value, "TRUE") || EqualNoCase(value, "YES") || strcmp(value, "1") == 0);
}

// Reads leading digits and ignores what follows: "60x" gives 60, and "abc" or NULL gives 0.
int32_t CFG_ParseDecimal(const char *value) {
  if (value == nullptr) return 0;
  const char *p = value;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    // Held at 2147483648, one above INT32_MAX, so n cannot overflow on long input and
    // "-2147483648" still comes out exact. A positive value is brought down to INT32_MAX below.
    if (n > INT32_MAX) n = static_cast<int64_t>(INT32_MAX) + 1;  // saturate
  }
  n = negative ? -n : n;
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

// --- Password scrambling -------------------------------------------------------

namespace {

// Both directions start from this value; changing it makes texts scrambled earlier unreadable.
constexpr uint32_t kScrambleSeed = 0x5A17C3E9u;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The product can exceed 32 bits and wraps. Both directions rely on that, so a wider type would
// change the sequence.
uint32_t NextState(uint32_t state) { return (state * 24298u + 99991u) % 199017u; }

int HexValue(SQLWCHAR c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The UTF-8 bytes of a scrambled text, heap, NUL-terminated; NULL when the
// text is not scrambled (no marker, length 1 or below, bad digits).
char *Unscramble(const SQLWCHAR *scrambled) {
  if (scrambled == nullptr || scrambled[0] != '1') return nullptr;
  const int64_t length = wstr_Len(scrambled, kWstrUnbounded);
  // After the marker the digits must come in pairs. A lone "1", the scrambled form of an empty
  // password, also gives NULL.
  if (length <= 1 || (length - 1) % 2 != 0) return nullptr;
  const int64_t bytes = (length - 1) / 2;
  char *out = static_cast<char *>(heap_Malloc(static_cast<size_t>(bytes) + 1));
  if (out == nullptr) return nullptr;
  uint32_t state = kScrambleSeed;
  for (int64_t i = 0; i < bytes; ++i) {
    const int hi = HexValue(scrambled[1 + 2 * i]);
    const int lo = HexValue(scrambled[2 + 2 * i]);
    if (hi < 0 || lo < 0) {
      heap_Free(out);
      return nullptr;
    }
    // XOR with the same state byte undoes the scrambling: "1A8" holds 0xA8, and 0xA8 ^ 0xE9 gives
    // 0x41, "A".
    out[i] = static_cast<char>(((hi << 4) | lo) ^ (state & 0xFF));
    state = NextState(state);
  }
  out[bytes] = '\0';
  return out;
}

}  // namespace

// Works on UTF-8 bytes, two hex digits for each, after the marker "1". The caller frees the
// result; NULL means a NULL password or a failed conversion or allocation.
SQLWCHAR *CFG_ScramblePassword(const SQLWCHAR *password) {
  if (password == nullptr) return nullptr;
  char *utf8 = acp_FromWideDup(password);
  if (utf8 == nullptr) return nullptr;
  const size_t bytes = strlen(utf8);
  // One unit for the marker, two per byte and one for the terminator: 3 bytes need 8 units.
  auto *out = static_cast<SQLWCHAR *>(heap_Malloc((2 * bytes + 2) * sizeof(SQLWCHAR)));
  if (out != nullptr) {
    out[0] = '1';
    uint32_t state = kScrambleSeed;
    for (size_t i = 0; i < bytes; ++i) {
      const auto b = static_cast<uint8_t>(static_cast<uint8_t>(utf8[i]) ^ (state & 0xFF));
      out[1 + 2 * i] = static_cast<SQLWCHAR>(kHexDigits[b >> 4]);
      out[2 + 2 * i] = static_cast<SQLWCHAR>(kHexDigits[b & 0xF]);
      state = NextState(state);
    }
    out[1 + 2 * bytes] = 0;
  }
  heap_Free(utf8);
  return out;
}

char *CFG_UnscramblePassword(const SQLWCHAR *scrambled) {
  // The narrow code page is UTF-8 here: the bytes are the answer.
  return Unscramble(scrambled);
}

// Converts the unscrambled bytes to UTF-16 and frees the narrow copy whether or not that succeeds.
// The caller owns the result.
SQLWCHAR *CFG_UnscramblePasswordW(const SQLWCHAR *scrambled) {
  char *utf8 = Unscramble(scrambled);
  if (utf8 == nullptr) return nullptr;
  SQLWCHAR *wide = acp_ToWideDup(utf8, SQL_NTS);
  heap_Free(utf8);
  return wide;
}
