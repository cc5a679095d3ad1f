// The scripted catalog (see scripted_catalog.h).
#include "tests/support/scripted_catalog.h"

#include <algorithm>
#include <cstring>

#include "util/conv.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

// Answers catalog calls from rows that a test scripted and logs what was called. Fill puts plain
// functions into an AgentOps table. They find the live object through current_, so one must exist
// whenever the table is used. A catalog call goes through Call, which copies the matching script's
// rows into pending_ under the statement. Fetch then cuts batches from that entry and MakeRows
// turns them into a RowBuffer. A new catalog call, a cursor close or a statement free drops the
// entry, and later fetches go to the slot that was wrapped.
ScriptedCatalog *ScriptedCatalog::current_ = nullptr;

namespace {

// Column profiles of the agent's catalog layouts.
enum Profile : uint8_t {
  kText128,
  kText254,
  kSmallint,
  kInteger,
  kChar1,
};

// The position of a profile in columns is the column number used by SetColumnTag and by the cells
// of a CatalogRow, so reordering a list changes what existing scripts mean.
struct Layout {
  int32_t slot;
  std::vector<Profile> columns;
};

const std::vector<Layout> &Layouts() {
  static const std::vector<Layout> layouts = {
      // TABLE_CAT, TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE,
      // BUFFER_LENGTH, DECIMAL_DIGITS, NUM_PREC_RADIX, NULLABLE, REMARKS, COLUMN_DEF,
      // SQL_DATA_TYPE, SQL_DATETIME_SUB, CHAR_OCTET_LENGTH, ORDINAL_POSITION, IS_NULLABLE
      {AGENT_SLOT_DRV_DDColumns,
       {kText128, kText128, kText128, kText128, kSmallint, kText128, kInteger, kInteger, kSmallint, kSmallint,
        kSmallint, kText254, kText254, kSmallint, kSmallint, kInteger, kInteger, kText128}},
      // TABLE_CAT, TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, KEY_SEQ, PK_NAME
      {AGENT_SLOT_DRV_DDPrimaryKeys, {kText128, kText128, kText128, kText128, kSmallint, kText128}},
      // SCOPE, COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS,
      // PSEUDO_COLUMN
      {AGENT_SLOT_DRV_DDSpecialColumns,
       {kSmallint, kText128, kSmallint, kText128, kInteger, kInteger, kSmallint, kSmallint}},
      // TABLE_CAT, TABLE_SCHEM, TABLE_NAME, NON_UNIQUE, INDEX_QUALIFIER, INDEX_NAME, TYPE,
      // ORDINAL_POSITION, COLUMN_NAME, ASC_OR_DESC, CARDINALITY, PAGES, FILTER_CONDITION
      {AGENT_SLOT_DRV_DDStatistics,
       {kText128, kText128, kText128, kSmallint, kText128, kText128, kSmallint, kSmallint, kText128, kChar1,
        kInteger, kInteger, kText128}},
      // TABLE_CAT, TABLE_SCHEM, TABLE_NAME, TABLE_TYPE, REMARKS
      {AGENT_SLOT_DRV_DDTables, {kText128, kText128, kText128, kText128, kText254}},
  };
  return layouts;
}

// Null means the slot is not a catalog slot, which CatalogCalls uses as its filter. MakeRows uses
// the result unchecked, because pending entries come only from Call, whose five slots each have a
// layout here.
const Layout *LayoutOf(int32_t slot) {
  for (const Layout &layout : Layouts()) {
    if (layout.slot == slot) return &layout;
  }
  return nullptr;
}

bool IsTextProfile(Profile p) { return p == kText128 || p == kText254 || p == kChar1; }

ScriptedCatalog &S() { return *ScriptedCatalog::current(); }

// The slot signature does not say which slot was called, so each slot gets its own instantiation
// with the number built in.
template <AgentSlot Slot>
int CatalogSlot(uint32_t stmt, const CatalogArgs *args) {
  return S().Call(Slot, stmt, args);
}

int FetchSlot(uint32_t stmt, uint16_t maxRows, RowBuffer *rows) { return S().Fetch(stmt, maxRows, rows); }

int AllocStmtSlot(uint32_t conn, uint32_t *outStmt) {
  ScriptedCatalog &s = S();
  // The second field holds the connection here, as no statement exists yet.
  s.calls.push_back(CatalogCall{AGENT_SLOT_DRV_AllocStmt, conn});
  int rc = 0;
  if (s.inner_.DRV_AllocStmt != nullptr) {
    rc = s.inner_.DRV_AllocStmt(conn, outStmt);
  } else if (outStmt == nullptr) {
    rc = ERR_BAD_ARGUMENT;
  } else {
    *outStmt = s.nextStmt_++;
  }
  // Only a successful allocation counts, whether the handle came from the wrapped slot or from
  // nextStmt_.
  if (rc == 0) ++s.openStatements_;
  return rc;
}

int FreeStmtSlot(uint32_t stmt) {
  ScriptedCatalog &s = S();
  s.calls.push_back(CatalogCall{AGENT_SLOT_DRV_FreeStmt, stmt});
  // The scripted result is dropped before the wrapped slot runs, so it is gone even when that slot
  // reports an error.
  s.pending_.erase(stmt);
  const int rc = s.inner_.DRV_FreeStmt != nullptr ? s.inner_.DRV_FreeStmt(stmt) : 0;
  if (rc == 0) --s.openStatements_;
  return rc;
}

int CloseCursorSlot(uint32_t stmt) {
  ScriptedCatalog &s = S();
  s.calls.push_back(CatalogCall{AGENT_SLOT_DRV_CloseCursor, stmt});
  s.pending_.erase(stmt);
  return s.inner_.DRV_CloseCursor != nullptr ? s.inner_.DRV_CloseCursor(stmt) : 0;
}

// Pads the list with nulls to the full six names so that it compares equal to the key Call builds.
// For example, {null, "A"} matches only a call whose second name is "A" and whose other five are
// null. Names past the sixth are ignored.
CatalogNames NamesOf(const std::vector<std::optional<std::string>> &names) {
  CatalogNames out{};
  for (size_t i = 0; i < names.size() && i < out.size(); ++i) out[i] = names[i];
  return out;
}

// Bytes (narrow) or UTF-16 units (wide) of a text in a column.
std::u16string Wide(const std::string &text) {
  // The converted copy is freed here. A failed conversion yields an empty text.
  SQLWCHAR *w = utf8_DupToWide(text.c_str());
  std::u16string out;
  if (w != nullptr) {
    for (const SQLWCHAR *p = w; *p != 0; ++p) out.push_back(static_cast<char16_t>(*p));
    heap_Free(w);
  }
  return out;
}

// Writes a text value into row r of a text column of the column's tag.
int PutText(ColumnBuffer *col, uint32_t r, const std::string &text) {
  // None of the copies below checks the cell's size. They rely on MakeRows having sized the column
  // for the longest value of the whole result, in the units of the same tag.
  uint8_t *cell = CB_Cell(col, r);
  const uint32_t tag = col->tag;
  if (BT_IsWide(tag)) {
    const std::u16string w = Wide(text);
    const auto units = static_cast<uint32_t>(w.size());
    switch (tag) {
      case BT_FIXWCHAR:
      case BT_WSTR:
        std::memcpy(cell, w.data(), 2 * units);
        return 0;
      case BT_VWCHAR4:
        // The prefix counts UTF-16 units, not bytes: "AB" stores 2, followed by 4 bytes of text.
        std::memcpy(cell, &units, 4);
        std::memcpy(cell + 4, w.data(), 2 * units);
        return 0;
      case BT_LONGWCHAR: {
        // The cell holds only a pointer and a length, so the text needs its own block. The 2 extra
        // bytes keep the request above zero for an empty text.
        void *block = heap_Malloc(2 * units + 2);
        if (block == nullptr) return ERR_NO_MEMORY;
        std::memcpy(block, w.data(), 2 * units);
        CB_SetLong(col, r, LongCell{static_cast<int32_t>(units), 0, block});
        return 0;
      }
      default:
        return ERR_GENERAL;
    }
  }
  const auto bytes = static_cast<uint32_t>(text.size());
  switch (tag) {
    case BT_FIXCHAR:
    case BT_CSTR:
      std::memcpy(cell, text.data(), bytes);
      return 0;
    case BT_VCHAR1:
    case BT_VCHAR2:
    case BT_VCHAR4: {
      const uint32_t prefix = BT_PrefixSize(tag);
      // A text of 300 bytes with a 2-byte prefix stores 2C 01. A prefix too narrow for the length
      // would keep only its low bytes.
      std::memcpy(cell, &bytes, prefix);  // little-endian: the low bytes
      std::memcpy(cell + prefix, text.data(), bytes);
      return 0;
    }
    case BT_LONGCHAR: {
      void *block = heap_Malloc(bytes + 1);
      if (block == nullptr) return ERR_NO_MEMORY;
      std::memcpy(block, text.data(), bytes);
      CB_SetLong(col, r, LongCell{static_cast<int32_t>(bytes), 0, block});
      return 0;
    }
    default:
      return ERR_GENERAL;
  }
}

// The column's tag, not the profile, decides how many bytes are written, so a column changed by
// SetColumnTag is filled correctly. The value is cut to that width: -1 in a 1-byte column is FF,
// which an unsigned reader sees as 255.
void PutNumber(ColumnBuffer *col, uint32_t r, int32_t value) {
  uint8_t *cell = CB_Cell(col, r);
  switch (BT_FixedWidth(col->tag)) {
    case 1: {
      const auto v = static_cast<int8_t>(value);
      std::memcpy(cell, &v, 1);
      break;
    }
    case 2: {
      const auto v = static_cast<int16_t>(value);
      std::memcpy(cell, &v, 2);
      break;
    }
    default:
      std::memcpy(cell, &value, 4);
      break;
  }
}

}  // namespace

ScriptedCatalog::ScriptedCatalog() { current_ = this; }

ScriptedCatalog::~ScriptedCatalog() {
  // A newer object may have taken over current_. Destroying the older one must not uninstall it.
  if (current_ == this) current_ = nullptr;
}

void ScriptedCatalog::Fill(AgentOps *ops) {
  // The copy must come before the assignments, or the replaced slots would be lost. For the same
  // reason call Fill once per table: a second call would save these functions as the wrapped ones,
  // and passing a call on would then never end.
  inner_ = *ops;
  ops->DRV_DDColumns = &CatalogSlot<AGENT_SLOT_DRV_DDColumns>;
  ops->DRV_DDPrimaryKeys = &CatalogSlot<AGENT_SLOT_DRV_DDPrimaryKeys>;
  ops->DRV_DDSpecialColumns = &CatalogSlot<AGENT_SLOT_DRV_DDSpecialColumns>;
  ops->DRV_DDStatistics = &CatalogSlot<AGENT_SLOT_DRV_DDStatistics>;
  ops->DRV_DDTables = &CatalogSlot<AGENT_SLOT_DRV_DDTables>;
  ops->DRV_Fetch = &FetchSlot;
  ops->DRV_AllocStmt = &AllocStmtSlot;
  ops->DRV_FreeStmt = &FreeStmtSlot;
  ops->DRV_CloseCursor = &CloseCursorSlot;
}

void ScriptedCatalog::Answer(AgentSlot slot, std::vector<std::optional<std::string>> names,
                             std::vector<CatalogRow> rows) {
  // Results already pending hold their own copy of the rows, so replacing a script affects later
  // calls only.
  scripts_[{slot, NamesOf(names)}] = Script{0, std::move(rows)};
}

void ScriptedCatalog::Fail(AgentSlot slot, std::vector<std::optional<std::string>> names, int error) {
  scripts_[{slot, NamesOf(names)}] = Script{error, {}};
}

void ScriptedCatalog::FailFetchAt(int nth, int error) {
  // Turned into an absolute call number: after 3 fetches, nth 1 means call 4. Fetches passed on to
  // the wrapped slot count too. The failure happens once, since the counter moves past it.
  failFetchAt_ = fetchCalls_ + nth;
  failFetchError_ = error;
}

void ScriptedCatalog::SetColumnTag(AgentSlot slot, int column, uint32_t tag) { tags_[{slot, column}] = tag; }

std::vector<CatalogCall> ScriptedCatalog::CatalogCalls() const {
  std::vector<CatalogCall> out;
  for (const CatalogCall &call : calls) {
    if (LayoutOf(call.slot) != nullptr) out.push_back(call);
  }
  return out;
}

int ScriptedCatalog::Count(AgentSlot slot) const {
  return static_cast<int>(
      std::count_if(calls.begin(), calls.end(), [slot](const CatalogCall &c) { return c.slot == slot; }));
}

int ScriptedCatalog::Call(AgentSlot slot, uint32_t stmt, const CatalogArgs *args) {
  CatalogCall call{slot, stmt};
  if (args != nullptr) {
    for (size_t i = 0; i < call.names.size(); ++i) {
      // A null name stays unset and so differs from an empty text, both in the log and in the
      // script lookup.
      if (args->names[i] != nullptr) call.names[i] = std::string(args->names[i]);
    }
    std::copy(std::begin(args->options), std::end(args->options), call.options.begin());
  }
  // Logged before the lookup, so calls that fail are recorded as well.
  calls.push_back(call);
  // Even a call that fails discards the statement's former result, and the new entry below starts
  // with next at 0.
  pending_.erase(stmt);
  // Only the slot and the names select a script. The options are logged but play no part in the
  // match.
  const auto it = scripts_.find({slot, call.names});
  if (it != scripts_.end() && it->second.error != 0) return it->second.error;
  // The entry is made even when no script matches. Fetch then answers zero rows in the slot's
  // layout instead of passing the call on.
  Pending &p = pending_[stmt];
  p.slot = slot;
  if (it != scripts_.end()) p.rows = it->second.rows;
  return 0;
}

int ScriptedCatalog::Fetch(uint32_t stmt, uint16_t maxRows, RowBuffer *rows) {
  calls.push_back(CatalogCall{AGENT_SLOT_DRV_Fetch, stmt});
  ++fetchCalls_;
  // Returns before anything is read, so next stays put and the following fetch delivers the rows
  // this one would have.
  if (failFetchAt_ != 0 && fetchCalls_ == failFetchAt_) return failFetchError_;
  const auto it = pending_.find(stmt);
  if (it == pending_.end()) {
    return inner_.DRV_Fetch != nullptr ? inner_.DRV_Fetch(stmt, maxRows, rows) : ERR_FUNCTION_SEQUENCE;
  }
  Pending &p = it->second;
  // Five rows fetched with maxRows 2 come as 2, 2, 1 and then 0. As next never passes the row
  // count, the unsigned subtraction cannot wrap.
  const size_t count = std::min<size_t>(maxRows, p.rows.size() - p.next);
  RB_Destroy(rows);
  const int rc = MakeRows(p, p.next, count, rows);
  // Advanced only on success, so a batch that could not be built is not skipped.
  if (rc == 0) p.next += count;
  return rc;
}

int ScriptedCatalog::MakeRows(const Pending &pending, size_t first, size_t count, RowBuffer *out) const {
  const Layout *layout = LayoutOf(pending.slot);
  const auto columns = static_cast<uint16_t>(layout->columns.size());
  int rc = RB_Init(out, columns);
  if (rc != 0) return rc;
  out->colCount = columns;
  for (uint16_t c = 0; c < columns; ++c) {
    const Profile profile = layout->columns[c];
    ColumnBuffer &col = out->cols[c];
    // Default tag by profile. kChar1 stays narrow even when wide is set.
    uint32_t tag = profile == kSmallint          ? BT_I16
                   : profile == kInteger         ? BT_I32
                   : (wide && profile != kChar1) ? BT_WSTR
                                                 : BT_CSTR;
    if (const auto t = tags_.find({pending.slot, c}); t != tags_.end()) tag = t->second;
    col.tag = tag;
    if (BT_FixedWidth(tag) != 0) {
      col.width = BT_FixedWidth(tag);
    } else if (BT_IsPointer(tag)) {
      col.width = sizeof(LongCell);
    } else {
      // The profile's length or the longest value of the whole result.
      uint32_t n = profile == kChar1 ? 1 : profile == kText254 ? 254 : 128;
      for (const CatalogRow &row : pending.rows) {
        if (c < row.size() && std::holds_alternative<std::string>(row[c])) {
          const std::string &text = std::get<std::string>(row[c]);
          n = std::max(n, static_cast<uint32_t>(BT_IsWide(tag) ? Wide(text).size() : text.size()));
        }
      }
      col.width = static_cast<uint32_t>(CB_TypeWidth(tag, n));
    }
  }
  // An empty batch still gets room for one row, so the column buffers exist.
  rc = RB_AllocRows(out, count > 0 ? static_cast<int32_t>(count) : 1);
  if (rc != 0) return rc;
  for (size_t i = 0; i < count; ++i) {
    const CatalogRow &row = pending.rows[first + i];
    const auto r = static_cast<uint32_t>(i);
    // Null cells and cells missing at the end of a row are not touched and keep the indicator they
    // had after RB_AllocRows.
    for (uint16_t c = 0; c < columns && c < row.size(); ++c) {
      ColumnBuffer &col = out->cols[c];
      if (const auto *text = std::get_if<std::string>(&row[c])) {
        // The profile is tested here, not the stored tag, so retagging a number column does not
        // let it take text.
        if (!IsTextProfile(layout->columns[c])) return ERR_GENERAL;  // a script fault
        if ((rc = PutText(&col, r, *text)) != 0) return rc;
        col.ind[r] = kRbIndValue;
      } else if (const auto *number = std::get_if<int32_t>(&row[c])) {
        // Here the stored tag is tested: a text column retagged to an integer type accepts
        // numbers.
        if (BT_FixedWidth(col.tag) == 0) return ERR_GENERAL;  // a script fault
        PutNumber(&col, r, *number);
        col.ind[r] = kRbIndValue;
      }
    }
  }
  out->rowCount = static_cast<int32_t>(count);
  return 0;
}
