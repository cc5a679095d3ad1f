// SQLConnect, SQLDriverConnect and their wide forms (see connect.h).
#include "odbc/connect/connect.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "drv_jdbc/agent_ops.h"
#include "odbc/handles/conn.h"
#include "odbc/core/driver_globals.h"
#include "odbc/handles/diag.h"
#include "util/errtable.h"
#include "odbc/connect/settings.h"
#include "odbc/core/trace.h"
#include "platform/login_dialog.h"
#include "platform/plat_sync.h"
#include "util/conv.h"
#include "util/heap.h"
#include "util/heap_ptr.h"
#include "util/mpl.h"
#include "util/secret_mask.h"
#include "util/str.h"

namespace {

constexpr uint32_t kDefaultFetchSize = 60;
constexpr int32_t kUidReadMax = 129;  // the NoLoginBox re-read of UID
constexpr int16_t kConnectFlagsCleared =
    CONN_READ_ONLY | CONN_ASYNC | CONN_MULTI_STMT_EMUL | CONN_INCLUDE_VIEWS | CONN_INCLUDE_ALL;

std::atomic<bool> g_deferLongFetch{false};  // DLF of the last connect; written under the connect critical section

// Holds a lock for the scope.
class LockScope {
 public:
  explicit LockScope(PlatLock *lock) : lock_(lock) { plat_LockEnter(lock_); }
  ~LockScope() { plat_LockLeave(lock_); }
  LockScope(const LockScope &) = delete;
  LockScope &operator=(const LockScope &) = delete;

 private:
  PlatLock *lock_;
};

// Whether a NUL-terminated text (NULL counts) is well-formed UTF-8.
bool WellFormed(const char *text) { return text == nullptr || utf8_IsWellFormed(text, strlen(text)); }

// A connect string built in a memory pool, freed at scope end.
class TextBuilder {
 public:
  TextBuilder() = default;
  ~TextBuilder() { mpl_Free(&pool_); }
  TextBuilder(const TextBuilder &) = delete;
  TextBuilder &operator=(const TextBuilder &) = delete;

  void Raw(const char *text) {
    if (text != nullptr) mpl_Append(&pool_, text, strlen(text));
  }
  // A value, in braces when it would not read back as one value.
  void Value(const char *value, bool raw = false) {
    if (CFG_NeedsBraces(value, raw)) {
      Raw("{");
      Raw(value);
      Raw("}");
    } else {
      Raw(value);
    }
  }
  void Number(const char *format, int64_t value) {
    char digits[32];
    snprintf(digits, sizeof digits, format, static_cast<long long>(value));
    Raw(digits);
  }
  // Closes the text; valid until the builder goes.
  const char *Finish() {
    mpl_AppendByte(&pool_, '\0');
    return static_cast<const char *>(mpl_Finish(&pool_));
  }

 private:
  MemPool pool_{};
};

const char *TrueFalse(int32_t value) { return value != 0 ? "TRUE" : "FALSE"; }
const char *OrEmpty(const char *text) { return text != nullptr ? text : ""; }

bool IsBlankOrEmpty(const char *value) {
  return value == nullptr || value[0] == '\0' || value[0] == ' ';
}

// The driver name for the dialog: the DRIVER value between its first "{" and
// the next "}", else the driver registered for the data source.
char *DialogDriverName() {
  const char *driver = CFG_Value(CFG_DRIVER);
  if (ConnSettings[CFG_DRIVER].supplied == 0 || driver == nullptr) return CFG_GetDsnDriverName();
  const char *open = strchr(driver, '{');
  const char *begin = open != nullptr ? open + 1 : driver;
  const char *close = strchr(begin, '}');
  const size_t n = close != nullptr ? static_cast<size_t>(close - begin) : strlen(begin);
  char *name = static_cast<char *>(heap_Malloc(n + 1));
  if (name == nullptr) return nullptr;
  memcpy(name, begin, n);
  name[n] = '\0';
  return name;
}

bool WantsPrompt(SQLUSMALLINT completion) {
  switch (completion) {
    case SQL_DRIVER_PROMPT:
      return true;
    case SQL_DRIVER_COMPLETE:
    case SQL_DRIVER_COMPLETE_REQUIRED:
      return IsBlankOrEmpty(CFG_Value(CFG_UID)) || IsBlankOrEmpty(CFG_Value(CFG_PWD));
    default:
      return false;
  }
}

// NoLoginBox: a user name that the string left out (or empty) is read again
// from the data source's section, or [Default] without DSN and FILEDSN. With
// only a file DSN it is not re-read.
void RereadUserName(char mode) {
  const ConnSetting &uid = ConnSettings[CFG_UID];
  if (uid.supplied != 0 && uid.value != nullptr && uid.value[0] != '\0') return;
  const char *dsn = CFG_Value(CFG_DSN);
  const char *section = dsn;
  if (dsn == nullptr || dsn[0] == '\0') {
    if (ConnSettings[CFG_FILEDSN].supplied != 0) return;
    section = "Default";
  }
  char *value = static_cast<char *>(heap_Calloc(1, kUidReadMax));
  if (value == nullptr) return;
  CFG_ReadOdbcIni(mode, section, "UID", value, kUidReadMax);
  heap_Free(ConnSettings[CFG_UID].value);
  ConnSettings[CFG_UID].value = value;
  ConnSettings[CFG_UID].supplied = 1;
}

// A copy of a non-empty value, else NULL.
char *CopyIfSet(const char *value) {
  return value != nullptr && value[0] != '\0' ? heap_Strdup(value) : nullptr;
}

// The connect's settings block and the DLF flag from the table.
void FillConnectOptions(ConnectOptions *settings) {
  ConnectOptions &o = *settings;
  o.DynCursSensitivity = JDBC_Library()->parseDynCursSensitivity(CFG_Value(CFG_DYN_CURS_SENSITIVITY));
  o.JET = CFG_IsTrue(CFG_Value(CFG_JET));
  o.NoAutoCommit = CFG_IsTrue(CFG_Value(CFG_NOAC));
  o.MaxRows = CFG_ParseDecimal(CFG_Value(CFG_MAXROWS));
  o.NoRowsetSizeLimit = CFG_IsTrue(CFG_Value(CFG_NRSSL));
  o.InitialSQL = CopyIfSet(CFG_Value(CFG_INITSQL));
  o.JetSQLStatisticsOff = CFG_IsTrue(CFG_Value(CFG_J_SSTOFF));
  o.JetDropCatalogFromDbMetaCalls = CFG_IsTrue(CFG_Value(CFG_J_DCAT));
  o.JetDropSchemaFromDbMetaCalls = CFG_IsTrue(CFG_Value(CFG_J_DSCH));
  o.JetNoSupportOfQuotedIdentifier = CFG_IsTrue(CFG_Value(CFG_J_NSQI));
  o.patchNullSizeOfSqlChar = CFG_ParseDecimal(CFG_Value(CFG_PNSOSC));
  o.NoSupportOfSearchStringEscape = CFG_IsTrue(CFG_Value(CFG_NSSSE));
  o.SqlDbmsName = CopyIfSet(CFG_Value(CFG_SQLDBMSNAME));
  o.NegPrecFix = CFG_IsTrue(CFG_Value(CFG_NEGPRECFIX));
  g_deferLongFetch = CFG_IsTrue(CFG_Value(CFG_DLF));
}

// A copy of a value, "" for NULL; false on no memory.
bool CopyField(char **field, const char *value) {
  *field = heap_Strdup(OrEmpty(value));
  return *field != nullptr;
}

// The connection's texts, flags and fetch size from the table.
bool FillConnection(OdbcConn *conn, const char *dataSource, ConnectOptions *settings) {
  ConnFreeStrings(conn);
  if (!CopyField(&conn->cn_dbpath, CFG_Value(CFG_JDBC)) ||
      !CopyField(&conn->cn_dbopts, CFG_Value(CFG_URL)) ||
      !CopyField(&conn->uid, CFG_Value(CFG_UID)) || !CopyField(&conn->pwd, CFG_Value(CFG_PWD)) ||
      !CopyField(&conn->dsn, dataSource)) {
    return false;
  }
  int16_t flags = static_cast<int16_t>(conn->flags & ~kConnectFlagsCleared);
  if (CFG_IsTrue(CFG_Value(CFG_READONLY))) flags |= CONN_READ_ONLY;
  if (CFG_IsTrue(CFG_Value(CFG_MASE))) flags |= CONN_MULTI_STMT_EMUL;
  if (CFG_IsTrue(CFG_Value(CFG_IV))) flags |= CONN_INCLUDE_VIEWS;
  if (CFG_IsTrue(CFG_Value(CFG_IA))) flags |= CONN_INCLUDE_ALL;
  conn->flags = flags;
  // A size of 0, below 0 or not a number gives the default.
  const int32_t fetchSize = CFG_ParseDecimal(CFG_Value(CFG_FBS));
  conn->cn_fetchSize = fetchSize > 0 ? static_cast<uint32_t>(fetchSize) : kDefaultFetchSize;
  settings->FetchSize = static_cast<int32_t>(conn->cn_fetchSize);
  return true;
}

// The output connect string with password as the PWD value: the long form
// when DRIVER was given, else the short form.
void ComposeOutput(TextBuilder *b, const OdbcConn *conn, const ConnectOptions &o, const char *password) {
  if (ConnSettings[CFG_DRIVER].supplied == 0) {
    b->Raw("DSN=");
    b->Value(conn->dsn);
    b->Raw(";UID=");
    b->Value(conn->uid);
    b->Raw(";PWD=");
    b->Value(password);
    b->Number(";FBS=%lld", conn->cn_fetchSize);
    return;
  }
  b->Raw("DRIVER=");
  b->Raw(CFG_Value(CFG_DRIVER));  // exactly as given
  b->Raw(";UID=");
  b->Value(conn->uid);
  b->Raw(";PWD=");
  b->Value(password);
  b->Raw(";JDBC=");
  b->Value(conn->cn_dbpath, true);
  b->Raw(";URL=");
  b->Value(conn->cn_dbopts);
  b->Number(";FBS=%lld", conn->cn_fetchSize);
  b->Raw(";READONLY=");
  b->Value(OrEmpty(CFG_Value(CFG_READONLY)));
  b->Raw(";NLB=");
  b->Value(OrEmpty(CFG_Value(CFG_NLB)));
  b->Number(";MAXROWS=%lld", o.MaxRows);
  b->Raw(";NOAC=");
  b->Raw(TrueFalse(o.NoAutoCommit));
  b->Raw(";DYN_CURS_SENSITIVITY=");
  b->Raw(JDBC_Library()->dynCursSensitivityName(o.DynCursSensitivity));
  b->Raw(";DLF=");
  b->Raw(TrueFalse(g_deferLongFetch.load() ? 1 : 0));
  b->Raw(";NRSSL=");
  b->Raw(TrueFalse(o.NoRowsetSizeLimit));
  b->Raw(";J_DCAT=");
  b->Raw(TrueFalse(o.JetDropCatalogFromDbMetaCalls));
  b->Raw(";J_DSCH=");
  b->Raw(TrueFalse(o.JetDropSchemaFromDbMetaCalls));
  b->Raw(";J_SSTOFF=");
  b->Raw(TrueFalse(o.JetSQLStatisticsOff));
  b->Raw(";J_NSQI=");
  b->Raw(TrueFalse(o.JetNoSupportOfQuotedIdentifier));
  b->Number(";PNSOSC=%lld", static_cast<uint32_t>(o.patchNullSizeOfSqlChar));
  b->Raw(";NSSSE=");
  b->Raw(TrueFalse(o.NoSupportOfSearchStringEscape));
  b->Raw(";SQLDBMSNAME=");
  b->Value(OrEmpty(CFG_Value(CFG_SQLDBMSNAME)));
  b->Raw(";MASE=");
  b->Value(OrEmpty(CFG_Value(CFG_MASE)));
  b->Raw(";IV=");
  b->Value(OrEmpty(CFG_Value(CFG_IV)));
  b->Raw(";IA=");
  b->Value(OrEmpty(CFG_Value(CFG_IA)));
  b->Raw(";NEGPRECFIX=");
  b->Raw(TrueFalse(o.NegPrecFix));
  b->Raw(";Server=Tarnwick");
}

void TraceSettings(const char *maskedInput, const OdbcConn *conn) {
  TRC_Printf("connStr=[%s]", maskedInput);
  for (const ConnSetting &row : ConnSettings) {
    if (row.log == 0) continue;
    // Masked here, so that the line keeps its brackets (a URL may hold a
    // password); the trace writer masks whatever is left.
    const HeapText masked(sec_MaskDup(row.value));
    const char *shown = row.value == nullptr ? "<null>" : masked.get() != nullptr ? masked.get() : row.value;
    TRC_Printf("  key=[%s] data=[%s] supplied=%d", row.keyword, shown, row.supplied);
  }
  TRC_Printf("cn_dbpath=[%s] cn_dbopts=[%s] cn_readonly=%d", OrEmpty(conn->cn_dbpath),
             OrEmpty(conn->cn_dbopts), (conn->flags & CONN_READ_ONLY) != 0 ? 1 : 0);
  TRC_Printf("cn_fetchSize=%d cn_dbhost=[%s] cn_svtype=[%s]", static_cast<int>(conn->cn_fetchSize),
             OrEmpty(conn->cn_dbhost), OrEmpty(conn->cn_svtype));
}

// Copies the output string to the application: the full length (bytes, or
// UTF-16 units in mode 'W') always; a cut gives 01004 and
// SQL_SUCCESS_WITH_INFO.
SQLRETURN CopyOutput(OdbcConn *conn, const DriverConnectArgs &args, const char *text) {
  bool cut = false;
  if (args.mode == 'W') {
    const int64_t units = utf8_CharCount(text, SQL_NTS);
    if (args.outLength != nullptr) *args.outLength = str_ClampI16(units);
    if (args.out != nullptr) {
      int16_t written = 0;
      const int32_t size = args.outMax > 0 ? args.outMax : 0;
      cut = utf8_ToWideBuf(text, static_cast<SQLWCHAR *>(args.out), size, &written) != 0;
    }
  } else {
    cut = str_CopyOutFull(text, static_cast<char *>(args.out), args.outMax, args.outLength) != 0 &&
          args.out != nullptr;
  }
  if (!cut) return SQL_SUCCESS;
  return DiagWarn(conn, ERR_TRUNCATED);
}

// What the settings part of a connect hands to the open: the output string
// and the settings block for the agent (its texts freed unless taken over).
struct PendingConnect {
  PendingConnect() = default;
  ~PendingConnect() {
    heap_Free(settings.InitialSQL);
    heap_Free(settings.SqlDbmsName);
  }
  PendingConnect(const PendingConnect &) = delete;
  PendingConnect &operator=(const PendingConnect &) = delete;

  TextBuilder output;               // the output connect string
  const char *text = nullptr;       // its finished text
  TextBuilder traced;               // the same with the password masked, when tracing
  const char *tracedText = nullptr; // its finished text, or NULL
  ConnectOptions settings{};        // handed to the agent by ConnOpen
};

// Everything after the dialog decision that needs the table: the connection
// and the settings block are filled and the table is cleared. False with the
// error on the connection.
bool TakeSettings(OdbcConn *conn, const DriverConnectArgs &args, const char *input, PendingConnect *pending) {
  FillConnectOptions(&pending->settings);
  const char *dsn = CFG_Value(CFG_DSN);
  const char *dataSource = dsn;
  if ((dsn == nullptr || dsn[0] == '\0') && ConnSettings[CFG_FILEDSN].supplied == 0) {
    dataSource = "Default";
  }
  if (!FillConnection(conn, OrEmpty(dataSource), &pending->settings)) {
    CFG_LoadSettings(nullptr, args.mode);
    conn->errorNumber = ERR_NO_MEMORY;
    return false;
  }
  ComposeOutput(&pending->output, conn, pending->settings, conn->pwd);
  pending->text = pending->output.Finish();
  if (TRC_On()) {
    HeapText masked(sec_MaskDup(input));
    TraceSettings(masked.str(), conn);
    // Composed here: the table is the connect critical section's.
    ComposeOutput(&pending->traced, conn, pending->settings, "***");
    pending->tracedText = pending->traced.Finish();
  }
  CFG_LoadSettings(nullptr, args.mode);
  return true;
}

// The open itself, outside the connect critical section: the wait for the
// database blocks no other connect.
SQLRETURN OpenConnection(OdbcConn *conn, const DriverConnectArgs &args, PendingConnect *pending) {
  ConnOpen(conn, args.mode, &pending->settings);
  SQLRETURN result = SQL_ERROR;
  if (conn->state == CONN_STATE_CONNECTED) result = CopyOutput(conn, args, pending->text);
  if (pending->tracedText != nullptr) {
    // The length is the masked text's, so it does not tell the password's.
    const char *masked = pending->tracedText;
    TRC_Printf("cmd (%d)=|%s|", static_cast<int>(strlen(masked)), masked);
  }
  return result;
}

}  // namespace

bool ConnDeferLongFetch() { return g_deferLongFetch.load(); }

namespace {

// The settings part of a connect, under the connect critical section (the
// settings table is process-wide): SQL_SUCCESS when the open should follow,
// else the connect's answer.
SQLRETURN LoadConnect(OdbcConn *conn, const DriverConnectArgs &args, PendingConnect *pending) {
  const LockScope connectSection(&DrvConnectLock);
  if (conn->state == CONN_STATE_CONNECTED) {
    return DiagFail(conn, ERR_CONNECTION_IN_USE);
  }
  HeapText input;
  const int64_t inLength = args.in == nullptr ? 0 : args.inLength;
  if (str_DupLen(input.out(), reinterpret_cast<const char *>(args.in), inLength) != STR_OK) {
    return DiagFail(conn, ERR_NO_MEMORY);
  }
  // Settings that are not well-formed UTF-8 would reach the back end changed.
  const bool presetWellFormed =
      args.preset == nullptr || (WellFormed(args.preset->uid) && WellFormed(args.preset->pwd));
  if (!presetWellFormed || !WellFormed(input.get())) {
    return DiagFail(conn, ERR_BAD_TEXT);
  }
  if (TRC_On()) {
    HeapText masked(sec_MaskDup(input.get()));
    TRC_Printf("ConnStr In =%s", masked.str());
  }
  CFG_LoadSettings(input.get(), args.mode, args.preset);
  HeapText driverName(DialogDriverName());
  bool prompt = WantsPrompt(args.completion);
  if (CFG_IsTrue(CFG_Value(CFG_NLB))) {
    prompt = false;
    RereadUserName(args.mode);
  }
  if (prompt) {
    char *dialogResult = nullptr;
    const int answer = KvbLOGIN(reinterpret_cast<void *>(args.window), driverName.str(),
                                input.get(), &dialogResult, args.mode);
    if (answer != 1) {
      KvbLOGIN_Free(dialogResult);
      CFG_LoadSettings(nullptr, args.mode);
      return SQL_NO_DATA;
    }
    CFG_LoadSettings(nullptr, args.mode);
    CFG_LoadSettings(dialogResult, args.mode);
    KvbLOGIN_Free(dialogResult);
  }
  return TakeSettings(conn, args, input.get(), pending) ? SQL_SUCCESS : SQL_ERROR;
}

}  // namespace

SQLRETURN ConnDriverConnect(OdbcConn *conn, const DriverConnectArgs &args) {
  PendingConnect pending;
  if (const SQLRETURN rc = LoadConnect(conn, args, &pending); rc != SQL_SUCCESS) return rc;
  return OpenConnection(conn, args, &pending);
}

SQLRETURN DoDriverConnect(OdbcConn *conn, SQLHWND window, SQLCHAR *in, SQLSMALLINT inLength,
                          SQLPOINTER out, SQLSMALLINT outMax, SQLSMALLINT *outLength,
                          SQLUSMALLINT completion, char mode) {
  const DriverConnectArgs args{.window = window,
                               .in = in,
                               .inLength = inLength,
                               .out = out,
                               .outMax = outMax,
                               .outLength = outLength,
                               .completion = completion,
                               .mode = mode,
                               .preset = nullptr};
  return ConnDriverConnect(conn, args);
}

// The user name and password never travel inside a connect string: a ";"
// in either would split it and let the rest set other keywords. They go into
// the settings as given, when given; only the data source name is composed.
SQLRETURN DoConnect(OdbcConn *conn, SQLCHAR *dsn, SQLSMALLINT dsnLength, SQLCHAR *uid,
                    SQLSMALLINT uidLength, SQLCHAR *pwd, SQLSMALLINT pwdLength, char mode) {
  if (conn->state == CONN_STATE_CONNECTED) {
    return DiagFail(conn, ERR_CONNECTION_IN_USE);
  }
  for (const SQLSMALLINT length : {dsnLength, uidLength, pwdLength}) {
    if (length < 0 && length != SQL_NTS) {
      return DiagFail(conn, ERR_BAD_LENGTH);
    }
  }
  HeapText dsnText, uidText, pwdText;
  if (str_DupLen(dsnText.out(), reinterpret_cast<const char *>(dsn), dsnLength) != STR_OK ||
      str_DupLen(uidText.out(), reinterpret_cast<const char *>(uid), uidLength) != STR_OK ||
      str_DupLen(pwdText.out(), reinterpret_cast<const char *>(pwd), pwdLength) != STR_OK) {
    return DiagFail(conn, ERR_NO_MEMORY);
  }
  TextBuilder composed;
  composed.Raw("DSN=");
  composed.Value(dsnText.get());
  const char *connectString = composed.Finish();
  if (TRC_On()) TRC_Printf("DSN=%s;UID=%s;PWD=***", dsnText.get(), uidText.get());
  // A NULL or empty user name or password is one not given: the data
  // source's UID and PWD stay.
  const auto given = [](const char *text) { return text != nullptr && text[0] != '\0' ? text : nullptr; };
  const CfgPreset preset{.uid = given(uidText.get()), .pwd = given(pwdText.get())};
  const DriverConnectArgs args{.window = nullptr,
                               .in = reinterpret_cast<const SQLCHAR *>(connectString),
                               .inLength = SQL_NTS,
                               .out = nullptr,
                               .outMax = 0,
                               .outLength = nullptr,
                               .completion = SQL_DRIVER_NOPROMPT,
                               .mode = mode,
                               .preset = &preset};
  return ConnDriverConnect(conn, args);
}
