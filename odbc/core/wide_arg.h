// A text argument of a wide entry point, converted for the handler it shares
// with the narrow entry point: the handler reads UTF-8 and counts bytes, the
// application gives UTF-16 and counts characters, so the entry point hands on
// a new UTF-8 copy (utf8_FromWideN, util/conv.h) with the length SQL_NTS and
// frees it when the call returns.
//
//   argument (text, length)           text()       length()   failed()
//   NULL, any length                  NULL         length     false
//   text, below 0 other than SQL_NTS  NULL         length     false
//   text, SQL_NTS, 0 or above         UTF-8 copy   SQL_NTS    false
//   text, no memory for the copy      NULL         SQL_NTS    true
//
// An absent text and a length the handler must refuse thus reach the handler
// as the narrow entry point would pass them, and it reports them (HY009,
// HY090) with the narrow call's rules; the UTF-16 text itself never reaches
// it. On failed() the entry point returns SQL_ERROR without calling the
// frame: the frame has not yet validated the handle that would carry a
// record.
//
// Length is the type of the call's own length argument: SQLSMALLINT for
// names and connect strings, SQLINTEGER for statement texts. Nothing here
// throws or logs; an object belongs to the one call that made it.
#pragma once

#include <sql.h>

#include <type_traits>

#include "util/conv.h"
#include "util/heap_ptr.h"

template <class Length>
class WideArg {
  static_assert(std::is_same_v<Length, SQLSMALLINT> || std::is_same_v<Length, SQLINTEGER>,
                "a wide text's length is a 16-bit or 32-bit character count");

 public:
  WideArg(const SQLWCHAR *wide, Length length) noexcept : length_(length) {
    if (wide == nullptr || (length < 0 && length != SQL_NTS)) return;
    text_.reset(utf8_FromWideN(wide, length));
    failed_ = text_.get() == nullptr;
    length_ = SQL_NTS;
  }

  bool failed() const noexcept { return failed_; }
  SQLCHAR *text() const noexcept { return reinterpret_cast<SQLCHAR *>(text_.get()); }
  Length length() const noexcept { return length_; }

 private:
  HeapText text_;       // the UTF-8 copy, or null (see the table above)
  Length length_;       // SQL_NTS with a copy, else the application's length
  bool failed_ = false;  // the copy could not be made
};
