// The ODBC copy-out rules of every text result: narrow (str_CopyOut,
// str_CopyOutFull), UTF-16 to UTF-8 (utf8_FromWideBuf) and UTF-8 to UTF-16
// (utf8_ToWideBuf, utf8_ToWideBufB, acp_ToWideBufB). One table: sizes 0, 1,
// exact, exact + 1, no buffer, buffers past 16 bits, and cuts that would
// split a UTF-8 sequence or a surrogate pair.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/unit/guarded.h"
#include "util/conv.h"
#include "util/str.h"

namespace {

// Runs six text copy functions through one table of expected results. Cases() builds the rows with
// small helper functions, and the test body sizes a guarded buffer with BufferBytes, hands the row
// to Call and compares the return value, the reported length and the bytes. Call hides how the
// functions differ in input type, output type and length type. Expected output is held as raw
// bytes for narrow and wide text alike, so one comparison serves both. Rows that must write
// nothing check instead that the buffer is untouched.
enum class Fn { kCopyOut, kCopyOutFull, kFromWideBuf, kToWideBuf, kToWideBufB, kAcpToWideBufB };

// The value fits both int16_t and uint16_t, so it survives either out variable in Call and still
// compares equal once widened.
constexpr int32_t kNotSet = 0x7777;  // out length when the function did not write it

// The helpers below fill this with designated initialisers, which must follow declaration order,
// so moving a field means reordering them too. Fields a helper leaves out keep the defaults here,
// which describe a call that gets a buffer and writes to it.
struct CopyOutCase {
  std::string name;
  Fn fn;
  std::string narrowIn{};  // input of every function but kFromWideBuf
  std::u16string wideIn{}; // input of kFromWideBuf
  bool absent = false;     // the input is a null pointer
  // Counted in UTF-16 units for kToWideBuf and in bytes for the other functions; the terminator's
  // room is included.
  int32_t size = 0;        // the size argument
  bool buffer = true;      // false: no buffer is given
  int32_t ret = 0;         // expected result
  int32_t length = 0;      // expected out length, or kNotSet
  bool written = true;     // false: the buffer must stay untouched
  // For wide output these are the UTF-16 bytes in memory order, two for each unit.
  std::string expect{};    // expected output bytes before the terminator
};
// gtest finds this by the argument's namespace, so it must stay beside the type. Printing the name
// keeps rows with 70000 characters out of failure messages.
void PrintTo(const CopyOutCase &c, std::ostream *os) { *os << c.name; }

// Decides whether the test expects a terminator of two zero bytes or one.
bool WideOutput(Fn fn) {
  return fn == Fn::kToWideBuf || fn == Fn::kToWideBufB || fn == Fn::kAcpToWideBufB;
}

// The length is passed explicitly because ASCII text in UTF-16 contains zero bytes, which would
// end a C string early.
std::string Bytes(const std::u16string &w) {
  return std::string(reinterpret_cast<const char *>(w.data()), w.size() * 2);
}

// Texts: ASCII, and a (1, 2, 3, 4)-byte character each: a é € 😀.
const std::string kAscii10 = "0123456789";
// Characters start at byte offsets 0, 1, 3 and 6 and the text ends at 10, so a clean cut can only
// leave 0, 1, 3, 6 or 10 bytes.
const std::string kMix = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
// Five units: three single ones and a surrogate pair for the emoji.
const std::u16string kWideMix = u"a\u00E9\u20AC\U0001F600";
// The emoji is encoded as its two surrogate halves, three bytes each (D83D, then DE00), so the
// text has 12 bytes instead of 10. utf8_FromWideBuf is expected to produce this form.
const std::string kMixModified = "a\xC3\xA9\xE2\x82\xAC\xED\xA0\xBD\xED\xB8\x80";

// The row keeps written = true even when ret is -1: a truncated call must still leave the
// shortened text and its terminator.
CopyOutCase Narrow(std::string name, Fn fn, std::string in, int32_t size, int32_t ret,
                   int32_t length, std::string expect) {
  return {.name = std::move(name), .fn = fn, .narrowIn = std::move(in), .size = size,
          .ret = ret, .length = length, .expect = std::move(expect)};
}
CopyOutCase FromWide(std::string name, std::u16string in, int32_t size, int32_t ret,
                     int32_t length, std::string expect) {
  return {.name = std::move(name), .fn = Fn::kFromWideBuf, .wideIn = std::move(in),
          .size = size, .ret = ret, .length = length, .expect = std::move(expect)};
}
CopyOutCase ToWide(std::string name, Fn fn, std::string in, int32_t size, int32_t ret,
                   int32_t length, const std::u16string &expect) {
  return {.name = std::move(name), .fn = fn, .narrowIn = std::move(in), .size = size,
          .ret = ret, .length = length, .expect = Bytes(expect)};
}
// A call that writes nothing into the buffer (or gets none).
CopyOutCase NoWrite(std::string name, Fn fn, std::string in, int32_t size, bool buffer,
                    int32_t ret, int32_t length) {
  // Widens byte by byte, which is right for ASCII only. Rows that pass kMix here use functions
  // that read narrowIn, and the kFromWideBuf rows pass "abc".
  std::u16string wide(in.begin(), in.end());
  return {.name = std::move(name), .fn = fn, .narrowIn = in, .wideIn = wide, .size = size,
          .buffer = buffer, .ret = ret, .length = length, .written = false};
}
// Gives a real 16-byte buffer, so the null input is the only reason left for the -1 and the
// unwritten length.
CopyOutCase Absent(std::string name, Fn fn) {
  return {.name = std::move(name), .fn = fn, .absent = true, .size = 16, .ret = -1,
          .length = kNotSet, .written = false};
}

std::vector<CopyOutCase> Cases() {
  // 40000 is above the int16_t limit and below the uint16_t one: str_CopyOut reports it exactly,
  // while the others report 32767 and still return 0 if the text fits. Sizes 65536 and 70000 would
  // become 0 and 4464 if cut to 16 bits.
  const std::string big(40000, 'x');
  // In utf8_ToWideBufB, 80002 bytes hold exactly 40000 units and a terminator; 70000 bytes hold
  // 35000 units, so 34999 characters remain.
  const std::u16string wideBig(40000, u'x');
  // Each character takes two UTF-8 bytes. Size 4 leaves three for text, enough for one character
  // and half of the next, so only two bytes are expected.
  const std::u16string eAcute2 = u"\u00E9\u00E9";
  // Truncation first reserves the terminator, then backs up to a whole character. For kMix in 5
  // units, 4 remain; the fourth would be the first half of the emoji's pair, so 3 are kept. With
  // kMixModified in 10 bytes, the 9 left would end between the halves, so 6 are kept. In the
  // byte-sized wide functions an odd last byte is unusable, and size 1 cannot hold even a
  // terminator, yet the length is still reported.
  return {
      // str_CopyOut: reports the length copied.
      Narrow("CopyOut_Ascii10_Size10", Fn::kCopyOut, kAscii10, 10, -1, 9, "012345678"),
      Narrow("CopyOut_Ascii10_Size11", Fn::kCopyOut, kAscii10, 11, 0, 10, kAscii10),
      Narrow("CopyOut_Ascii10_Size12", Fn::kCopyOut, kAscii10, 12, 0, 10, kAscii10),
      Narrow("CopyOut_Ascii10_Size1", Fn::kCopyOut, kAscii10, 1, -1, 0, ""),
      NoWrite("CopyOut_Ascii10_Size0", Fn::kCopyOut, kAscii10, 0, true, -1, kNotSet),
      NoWrite("CopyOut_Ascii10_NoBuffer", Fn::kCopyOut, kAscii10, 10, false, -1, kNotSet),
      NoWrite("CopyOut_NegativeSize", Fn::kCopyOut, kAscii10, -5, true, -1, kNotSet),
      Absent("CopyOut_Absent", Fn::kCopyOut),
      Narrow("CopyOut_Mix_Exact", Fn::kCopyOut, kMix, 11, 0, 10, kMix),
      Narrow("CopyOut_Mix_CutInsideEmoji", Fn::kCopyOut, kMix, 10, -1, 6, kMix.substr(0, 6)),
      Narrow("CopyOut_Mix_CutInsideEuro", Fn::kCopyOut, kMix, 6, -1, 3, kMix.substr(0, 3)),
      Narrow("CopyOut_Mix_CutInsideEAcute", Fn::kCopyOut, kMix, 3, -1, 1, "a"),
      Narrow("CopyOut_Modified_CutBetweenHalves", Fn::kCopyOut, kMixModified, 10, -1, 6,
             kMix.substr(0, 6)),
      Narrow("CopyOut_Big_Size70000", Fn::kCopyOut, big, 70000, 0, 40000, big),
      Narrow("CopyOut_Big_Size65536", Fn::kCopyOut, big, 65536, 0, 40000, big),
      Narrow("CopyOut_70000Text_LengthSaturates", Fn::kCopyOut, std::string(70000, 'y'), 70001, 0,
             65535, std::string(70000, 'y')),

      // str_CopyOutFull: reports the full length, answers a length query.
      Narrow("Full_Ascii10_Size10", Fn::kCopyOutFull, kAscii10, 10, -1, 10, "012345678"),
      Narrow("Full_Ascii10_Size11", Fn::kCopyOutFull, kAscii10, 11, 0, 10, kAscii10),
      Narrow("Full_Ascii10_Size1", Fn::kCopyOutFull, kAscii10, 1, -1, 10, ""),
      NoWrite("Full_Ascii10_Size0", Fn::kCopyOutFull, kAscii10, 0, true, -1, 10),
      NoWrite("Full_Ascii10_NoBuffer", Fn::kCopyOutFull, kAscii10, 10, false, 0, 10),
      Absent("Full_Absent", Fn::kCopyOutFull),
      Narrow("Full_Mix_CutInsideEmoji", Fn::kCopyOutFull, kMix, 10, -1, 10, kMix.substr(0, 6)),
      Narrow("Full_Mix_CutInsideEAcute", Fn::kCopyOutFull, kMix, 2, -1, 10, "a"),
      Narrow("Full_Big_Size70000", Fn::kCopyOutFull, big, 70000, 0, 32767, big),
      Narrow("Full_Big_Size40000", Fn::kCopyOutFull, big, 40000, -1, 32767, big.substr(1)),

      // utf8_FromWideBuf: the str_CopyOut rule with UTF-8 as target.
      FromWide("FromWide_EAcute2_Size4", eAcute2, 4, -1, 2, "\xC3\xA9"),
      FromWide("FromWide_EAcute2_Size5", eAcute2, 5, 0, 4, "\xC3\xA9\xC3\xA9"),
      FromWide("FromWide_Mix_Exact", kWideMix, 13, 0, 12, kMixModified),
      FromWide("FromWide_Mix_PairKeptWhole", kWideMix, 12, -1, 6, kMix.substr(0, 6)),
      FromWide("FromWide_Mix_CutInsideEuro", kWideMix, 6, -1, 3, kMix.substr(0, 3)),
      FromWide("FromWide_Size1", kWideMix, 1, -1, 0, ""),
      NoWrite("FromWide_Size0", Fn::kFromWideBuf, "abc", 0, true, -1, kNotSet),
      NoWrite("FromWide_NoBuffer", Fn::kFromWideBuf, "abc", 10, false, -1, kNotSet),
      Absent("FromWide_Absent", Fn::kFromWideBuf),
      FromWide("FromWide_Big_Size70000", wideBig, 70000, 0, 32767, big),

      // utf8_ToWideBuf: the str_CopyOut rule, size in characters.
      ToWide("ToWide_Mix_Exact", Fn::kToWideBuf, kMix, 6, 0, 5, kWideMix),
      ToWide("ToWide_Mix_PairKeptWhole", Fn::kToWideBuf, kMix, 5, -1, 3, u"a\u00E9\u20AC"),
      ToWide("ToWide_Mix_Size3", Fn::kToWideBuf, kMix, 3, -1, 2, u"a\u00E9"),
      ToWide("ToWide_ModifiedPairKeptWhole", Fn::kToWideBuf, kMixModified, 5, -1, 3,
             u"a\u00E9\u20AC"),
      ToWide("ToWide_Size1", Fn::kToWideBuf, kMix, 1, -1, 0, u""),
      NoWrite("ToWide_Size0", Fn::kToWideBuf, kMix, 0, true, -1, kNotSet),
      NoWrite("ToWide_NoBuffer", Fn::kToWideBuf, kMix, 10, false, -1, kNotSet),
      Absent("ToWide_Absent", Fn::kToWideBuf),
      ToWide("ToWide_Big_Size70000", Fn::kToWideBuf, big, 70000, 0, 32767, wideBig),

      // utf8_ToWideBufB: the str_CopyOutFull rule, size in bytes, length in characters.
      ToWide("ToWideB_5Chars_Size8", Fn::kToWideBufB, "abcde", 8, -1, 5, u"abc"),
      NoWrite("ToWideB_5Chars_NoBuffer", Fn::kToWideBufB, "abcde", 8, false, 0, 5),
      ToWide("ToWideB_Mix_Exact", Fn::kToWideBufB, kMix, 12, 0, 5, kWideMix),
      ToWide("ToWideB_Mix_OddSize", Fn::kToWideBufB, kMix, 11, -1, 5, u"a\u00E9\u20AC"),
      ToWide("ToWideB_Mix_PairKeptWhole", Fn::kToWideBufB, kMix, 10, -1, 5, u"a\u00E9\u20AC"),
      ToWide("ToWideB_Mix_Size2", Fn::kToWideBufB, kMix, 2, -1, 5, u""),
      NoWrite("ToWideB_Mix_Size1", Fn::kToWideBufB, kMix, 1, true, -1, 5),
      NoWrite("ToWideB_Mix_Size0", Fn::kToWideBufB, kMix, 0, true, -1, 5),
      Absent("ToWideB_Absent", Fn::kToWideBufB),
      ToWide("ToWideB_Big_Size80002", Fn::kToWideBufB, big, 80002, 0, 32767, wideBig),
      ToWide("ToWideB_Big_Size70000", Fn::kToWideBufB, big, 70000, -1, 32767,
             wideBig.substr(0, 34999)),

      // acp_ToWideBufB: as utf8_ToWideBufB, length in bytes of UTF-16.
      ToWide("Acp_4Bytes_Size6", Fn::kAcpToWideBufB, "abcd", 6, -1, 8, u"ab"),
      ToWide("Acp_4Bytes_Size10", Fn::kAcpToWideBufB, "abcd", 10, 0, 8, u"abcd"),
      NoWrite("Acp_4Bytes_NoBuffer", Fn::kAcpToWideBufB, "abcd", 6, false, 0, 8),
      ToWide("Acp_Mix_Exact", Fn::kAcpToWideBufB, kMix, 12, 0, 10, kWideMix),
      ToWide("Acp_Mix_PairKeptWhole", Fn::kAcpToWideBufB, kMix, 10, -1, 10, u"a\u00E9\u20AC"),
      NoWrite("Acp_Mix_Size1", Fn::kAcpToWideBufB, kMix, 1, true, -1, 10),
      Absent("Acp_Absent", Fn::kAcpToWideBufB),
      ToWide("Acp_Big_Size70000", Fn::kAcpToWideBufB, big.substr(0, 20000), 70000, 0, 32767,
             wideBig.substr(0, 20000)),
  };
}

// Bytes of the buffer that a call of this row may write.
size_t BufferBytes(const CopyOutCase &c) {
  // A negative size must become 0 here, since a direct cast to size_t would ask for an enormous
  // buffer.
  size_t size = c.size < 0 ? 0 : static_cast<size_t>(c.size);
  return c.fn == Fn::kToWideBuf ? 2 * size : size;
}

// Casts the buffer and input to both character types up front; each case uses the pair its
// function needs. The out length is widened to int32_t so the test can compare signed and unsigned
// results alike.
int32_t Call(const CopyOutCase &c, unsigned char *buffer, int32_t *length) {
  // The flag is needed because an empty narrowIn is a valid empty text, not a missing one.
  const char *in = c.absent ? nullptr : c.narrowIn.c_str();
  // The functions receive no input length, so they depend on the terminator that c_str() supplies.
  const SQLWCHAR *win = c.absent ? nullptr : reinterpret_cast<const SQLWCHAR *>(c.wideIn.c_str());
  auto *nb = reinterpret_cast<char *>(buffer);
  auto *wb = reinterpret_cast<SQLWCHAR *>(buffer);
  int16_t out16 = kNotSet;
  uint16_t outU16 = kNotSet;
  int32_t ret = 0;
  switch (c.fn) {
    case Fn::kCopyOut:
      ret = str_CopyOut(in, nb, c.size, &outU16);
      *length = outU16;
      // Returns directly because the shared ending would overwrite *length with out16, which this
      // case never sets.
      return ret;
    case Fn::kCopyOutFull:
      ret = str_CopyOutFull(in, nb, c.size, &out16);
      break;
    case Fn::kFromWideBuf:
      ret = utf8_FromWideBuf(win, nb, c.size, &out16);
      break;
    case Fn::kToWideBuf:
      ret = utf8_ToWideBuf(in, wb, c.size, &out16);
      break;
    case Fn::kToWideBufB:
      ret = utf8_ToWideBufB(in, wb, c.size, &out16);
      break;
    case Fn::kAcpToWideBufB:
      ret = acp_ToWideBufB(in, wb, c.size, &out16);
      break;
  }
  *length = out16;
  return ret;
}

class CopyOut : public ::testing::TestWithParam<CopyOutCase> {};

TEST_P(CopyOut, FollowsTheOdbcRule) {
  const CopyOutCase &c = GetParam();
  Guarded<unsigned char> buf(BufferBytes(c));
  int32_t length = kNotSet;
  // Rows without a buffer still allocate buf, and the checks below then confirm that it was left
  // alone.
  int32_t ret = Call(c, c.buffer ? buf.data() : nullptr, &length);
  EXPECT_EQ(ret, c.ret);
  EXPECT_EQ(length, c.length);
  EXPECT_TRUE(buf.GuardsIntact());
  // These rows must stop here: a size of 0 or 1 may have no room for the terminator that the
  // checks below expect.
  if (!c.written) {
    EXPECT_TRUE(buf.Untouched());
    return;
  }
  size_t terminator = WideOutput(c.fn) ? 2 : 1;
  // Must be an ASSERT, as the following lines read this many bytes. ToWideB_5Chars_Size8 needs 6 +
  // 2 = 8, the whole buffer.
  ASSERT_LE(c.expect.size() + terminator, buf.units());
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(buf.data()), c.expect.size()), c.expect);
  for (size_t i = 0; i < terminator; i++) EXPECT_EQ(buf.data()[c.expect.size() + i], 0);
  // Passes the index of the terminator's last byte. For ToWideB_Mix_OddSize that is 6 + 2 - 1 = 7,
  // so bytes 8 to 10 must be unchanged.
  EXPECT_TRUE(buf.UntouchedAfter(c.expect.size() + terminator - 1));
}

// Row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CopyOut, ::testing::ValuesIn(Cases()),
                         [](const auto &info) { return info.param.name; });

}  // namespace
