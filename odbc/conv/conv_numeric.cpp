// Numeric sources (see conv_numeric.h).
#include "odbc/conv/conv_numeric.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "odbc/conv/conv_ctype.h"
#include "odbc/core/trace.h"

// ConvertDOUBLE narrows into SQL_C_FLOAT without a range test; with IEEE
// arithmetic a value beyond the float range becomes an infinity.
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);

namespace {

// Default NUMERIC precisions of the sources when the descriptor gives 0.
constexpr int32_t kBytePrecision = 2;
constexpr int32_t kShortPrecision = 4;
constexpr int32_t kLongPrecision = 9;
constexpr int32_t kDoublePrecision = 15;
constexpr int32_t kFloatPrecision = 7;

// Significant digits of the text forms.
constexpr int32_t kDoubleDigits = 17;
constexpr int32_t kFloatDigits = 8;

// Width and signedness of an integer C type; false for any other type.
bool IntegerTarget(int32_t cType, int32_t *width, bool *isSigned) {
  const CTypeRow *row = CTypeFind(cType);
  if (row == nullptr || row->typeClass != CTypeClass::kInteger) return false;
  *width = row->octetSize;
  *isSigned = row->isSigned;
  return true;
}

// Stores the low width bytes of bits as an integer of that width.
void StoreInteger(void *target, int32_t width, uint64_t bits) {
  switch (width) {
    case 1: {
      const uint8_t v = static_cast<uint8_t>(bits);
      memcpy(target, &v, 1);
      break;
    }
    case 2: {
      const uint16_t v = static_cast<uint16_t>(bits);
      memcpy(target, &v, 2);
      break;
    }
    case 4: {
      const uint32_t v = static_cast<uint32_t>(bits);
      memcpy(target, &v, 4);
      break;
    }
    default:
      memcpy(target, &bits, 8);
      break;
  }
}

SQLRETURN Fixed(const void *value, int32_t size, const ConvTarget &to) {
  memcpy(to.data, value, static_cast<size_t>(size));
  if (to.octetLength != nullptr) *to.octetLength = size;
  return SQL_SUCCESS;
}

SQLRETURN Fail(int32_t *errorSlot, int32_t number) {
  *errorSlot = number;
  return SQL_ERROR;
}

// Text targets: the text with a terminator, truncation allowed.
SQLRETURN CopyText(const char *text, int32_t length, const ConvTarget &to) {
  if (to.cType == SQL_C_CHAR)
    return OutCopyChar(text, length, length, 0, true, true, to);
  return OutCopyCharToWChar(text, length, length, 0, true, true, to);
}

// SQL_C_NUMERIC target of every source.
SQLRETURN ToNumeric(double value, int32_t defaultPrecision, const ConvTarget &to) {
  SQL_NUMERIC_STRUCT numeric;
  memset(&numeric, 0, sizeof numeric);
  const int32_t precision = to.precision == 0 ? defaultPrecision : to.precision;
  const SQLRETURN rc = DoubleToNumeric(value, &numeric, to.scale, precision, to.errorSlot);
  if (rc == SQL_ERROR) return rc;
  memcpy(to.data, &numeric, sizeof numeric);
  if (to.octetLength != nullptr) *to.octetLength = sizeof numeric;
  return rc;
}

// The three integer converters. bits holds the source's sourceWidth bytes;
// value is what they mean under the signed flag.
SQLRETURN ConvertInteger(uint32_t bits, int32_t sourceWidth, bool isSigned,
                         int32_t defaultPrecision, const ConvTarget &to) {
  const int32_t shift = 32 - 8 * sourceWidth;
  const int64_t value = isSigned
                            ? static_cast<int64_t>(static_cast<int32_t>(bits << shift) >> shift)
                            : static_cast<int64_t>(bits);
  int32_t width;
  bool targetSigned;
  if (IntegerTarget(to.cType, &width, &targetSigned)) {
    if (width < sourceWidth || (width == sourceWidth && targetSigned)) {
      const int32_t valueBits = 8 * width;
      const int64_t low = targetSigned ? -(int64_t{1} << (valueBits - 1)) : 0;
      const int64_t high = targetSigned ? (int64_t{1} << (valueBits - 1)) - 1
                                        : (int64_t{1} << valueBits) - 1;
      if (value < low || value > high) return Fail(to.errorSlot, ERR_OUT_OF_RANGE);
    }
    // Same width unsigned, or wider: two's complement of the extended value.
    StoreInteger(to.data, width, static_cast<uint64_t>(value));
    if (to.octetLength != nullptr) *to.octetLength = width;
    return SQL_SUCCESS;
  }
  switch (to.cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
      char text[24];
      const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
      return CopyText(text, static_cast<int32_t>(r.ptr - text), to);
    }
    case SQL_C_BIT: {
      if (value != 0 && value != 1) return Fail(to.errorSlot, ERR_OUT_OF_RANGE);
      const uint8_t bit = static_cast<uint8_t>(value);
      return Fixed(&bit, 1, to);
    }
    case SQL_C_FLOAT: {
      const float f = static_cast<float>(value);
      return Fixed(&f, sizeof f, to);
    }
    case SQL_C_DOUBLE: {
      const double d = static_cast<double>(value);
      return Fixed(&d, sizeof d, to);
    }
    case SQL_C_BINARY: {
      unsigned char bytes[8];  // room for any integer width StoreInteger writes
      StoreInteger(bytes, sourceWidth, bits);
      return OutCopyChar(reinterpret_cast<const char *>(bytes), sourceWidth, sourceWidth, 0,
                         false, false, to);
    }
    case SQL_C_NUMERIC:
      return ToNumeric(static_cast<double>(value), defaultPrecision, to);
    default:
      return Fail(to.errorSlot, ERR_RESTRICTED_TYPE);
  }
}

// A float as the double nearest its shortest decimal text: the value the
// application sees of a REAL (1.234f is 1.2339999675750732 exactly, which
// scaled and cut would lose its last digit).
double DecimalOfFloat(float value) {
  char text[CONV_DOUBLE_TEXT_SIZE];
  const int32_t length = FormatShortest(text, value);
  double decimal = value;
  const std::from_chars_result r = std::from_chars(text, text + length, decimal);
  return r.ec == std::errc() ? decimal : static_cast<double>(value);
}

// The two floating converters. value is the source widened to double (exact
// for a float); sourceBytes/sourceSize are the source as stored.
SQLRETURN ConvertFloating(double value, const void *sourceBytes, int32_t sourceSize,
                          int32_t defaultPrecision, const ConvTarget &to) {
  int32_t width;
  bool targetSigned;
  if (IntegerTarget(to.cType, &width, &targetSigned)) {
    // Every bound is a power of two, exact in float and double alike, and the
    // upper one is excluded: v < 2^31 rejects 2^31 itself, and NaN fails both
    // comparisons.
    const int32_t valueBits = 8 * width;
    const double low = targetSigned ? -std::ldexp(1.0, valueBits - 1) : 0.0;
    const double highExclusive = std::ldexp(1.0, targetSigned ? valueBits - 1 : valueBits);
    if (!(low <= value && value < highExclusive)) return Fail(to.errorSlot, ERR_OUT_OF_RANGE);
    const uint64_t bits = targetSigned ? static_cast<uint64_t>(static_cast<int64_t>(value))
                                       : static_cast<uint64_t>(value);
    StoreInteger(to.data, width, bits);
    if (to.octetLength != nullptr) *to.octetLength = width;
    return SQL_SUCCESS;
  }
  switch (to.cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
      // The shortest text that reads back to the same value: at most 24
      // characters for a double and 15 for a float.
      char text[CONV_DOUBLE_TEXT_SIZE];
      const int32_t length = sourceSize == sizeof(float) ? FormatShortest(text, static_cast<float>(value))
                                                         : FormatShortest(text, value);
      return CopyText(text, length, to);
    }
    case SQL_C_BIT: {
      // 0 and 1 as they are; from 0 to below 2 truncated to 0 or 1 with
      // 01S07; below 0, from 2 up and NaN 22003.
      if (!(value >= 0.0 && value < 2.0)) return Fail(to.errorSlot, ERR_OUT_OF_RANGE);
      const uint8_t bit = value >= 1.0 ? 1 : 0;
      const SQLRETURN rc = Fixed(&bit, 1, to);
      if (value == 0.0 || value == 1.0) return rc;
      ConvSetWarning(to.errorSlot, ERR_FRACTION_TRUNCATED);
      return SQL_SUCCESS_WITH_INFO;
    }
    case SQL_C_FLOAT: {
      const float f = static_cast<float>(value);
      return Fixed(&f, sizeof f, to);
    }
    case SQL_C_DOUBLE:
      return Fixed(&value, sizeof value, to);
    case SQL_C_BINARY:
      return OutCopyChar(static_cast<const char *>(sourceBytes), sourceSize, sourceSize, 0, false,
                         false, to);
    case SQL_C_NUMERIC:
      return ToNumeric(sourceSize == sizeof(float) ? DecimalOfFloat(static_cast<float>(value)) : value,
                       defaultPrecision, to);
    default:
      return Fail(to.errorSlot, ERR_RESTRICTED_TYPE);
  }
}

}  // namespace

SQLRETURN ConvertBYTE(uint8_t value, bool isSigned, const ConvTarget &to) {
  if (TRC_On())
    TRC_Printf("ConvertBYTE: retBufferLength(%ld) to %s", static_cast<long>(to.bufferLength),
               CTypeName(to.cType));
  return ConvertInteger(value, 1, isSigned, kBytePrecision, to);
}

SQLRETURN ConvertSHORT(uint16_t value, bool isSigned, const ConvTarget &to) {
  if (TRC_On()) {
    const long shown = isSigned ? static_cast<long>(static_cast<int16_t>(value))
                                : static_cast<long>(value);
    TRC_Printf("ConvertSHORT: value(%ld) to %s", shown, CTypeName(to.cType));
  }
  return ConvertInteger(value, 2, isSigned, kShortPrecision, to);
}

SQLRETURN ConvertLONG(uint32_t value, bool isSigned, const ConvTarget &to) {
  return ConvertInteger(value, 4, isSigned, kLongPrecision, to);
}

SQLRETURN ConvertFLOAT(float value, const ConvTarget &to) {
  if (TRC_On()) {
    char text[CONV_DOUBLE_TEXT_SIZE];
    FormatDouble(text, value, kFloatDigits);
    TRC_Printf("ConvertFLOAT: value (%s) to %s", text, CTypeName(to.cType));
  }
  return ConvertFloating(value, &value, sizeof value, kFloatPrecision, to);
}

SQLRETURN ConvertDOUBLE(double value, const ConvTarget &to) {
  if (TRC_On()) {
    char text[CONV_DOUBLE_TEXT_SIZE];
    FormatDouble(text, value, kDoubleDigits);
    TRC_Printf("ConvertDOUBLE: value (%s) to %s", text, CTypeName(to.cType));
  }
  return ConvertFloating(value, &value, sizeof value, kDoublePrecision, to);
}

SQLRETURN DoubleToNumeric(double value, SQL_NUMERIC_STRUCT *out, int32_t scale,
                          int32_t precision, int32_t *errorSlot) {
  if (TRC_On()) TRC_Printf("DoubleToNumeric: %e", value);
  if (!std::isfinite(value)) return Fail(errorSlot, ERR_OUT_OF_RANGE);
  const SQLCHAR sign = value >= 0.0 ? 1 : 0;
  const double magnitude = std::fabs(value);
  // The value scaled by 10^scale must stay below 1e38. Read with floor, the
  // test also rejects magnitudes of 1e38 and more at scale 0 (log10 below 0).
  if (magnitude != 0.0 && scale > std::floor(std::log10(1e38 / magnitude)))
    return Fail(errorSlot, ERR_OUT_OF_RANGE);
  // Above 15 digits a double cannot be trusted: a warning whatever is lost.
  if (precision > 15 && magnitude >= 1e16) return Fail(errorSlot, ERR_OUT_OF_RANGE);
  const double product = magnitude * PowerOf(10.0, scale);
  // When 1e38 / magnitude overflows, the test above passes any scale; a
  // product that leaves 16 bytes is still out of range.
  if (!(product < 0x1p128)) return Fail(errorSlot, ERR_OUT_OF_RANGE);
  out->precision = static_cast<SQLCHAR>(precision);
  out->scale = static_cast<SQLSCHAR>(scale);
  out->sign = sign;
  unsigned char bytes[SQL_MAX_NUMERIC_LEN] = {};
  if (product > 4294967295.0) {
    DoubleToNumericBytes(product, bytes);
  } else {
    const uint32_t whole = static_cast<uint32_t>(product);
    for (int i = 0; i < 4; i++) bytes[i] = static_cast<unsigned char>(whole >> (8 * i));
  }
  memcpy(out->val, bytes, sizeof bytes);
  // Digits below the scale are cut (01S07), as are those a double cannot be
  // trusted with beyond 15.
  const bool cut = product != std::floor(product);
  if (precision <= 15 && !cut) return SQL_SUCCESS;
  ConvSetWarning(errorSlot, ERR_FRACTION_TRUNCATED);
  return SQL_SUCCESS_WITH_INFO;
}

double PowerOf(double x, int32_t n) {
  double result = 1.0;
  if (n >= 0) {
    for (int32_t i = 0; i < n; i++) result *= x;
  } else {
    for (int32_t i = 0; i > n; i--) result /= x;
  }
  return result;
}

void DoubleToNumericBytes(double x, unsigned char out[16]) {
  for (int32_t i = 15; i >= 0; i--) {
    const double weight = PowerOf(256.0, i);
    out[i] = 0;
    if (x >= weight) {
      // weight is a power of two, so x / weight is exact and below 256.
      const double digit = std::floor(x / weight);
      out[i] = static_cast<unsigned char>(digit);
      x -= digit * weight;
    }
  }
}

int32_t FormatDouble(char *buffer, double value, int32_t digits) {
  if (digits < 1) digits = 1;
  if (digits > 17) digits = 17;
  const std::to_chars_result r = std::to_chars(buffer, buffer + CONV_DOUBLE_TEXT_SIZE - 1, value,
                                               std::chars_format::general, digits);
  if (r.ec != std::errc()) {
    buffer[0] = '\0';
    return 0;
  }
  *r.ptr = '\0';
  return static_cast<int32_t>(r.ptr - buffer);
}

namespace {

template <typename T>
int32_t Shortest(char *buffer, T value) {
  const std::to_chars_result r = std::to_chars(buffer, buffer + CONV_DOUBLE_TEXT_SIZE - 1, value);
  if (r.ec != std::errc()) {
    buffer[0] = '\0';
    return 0;
  }
  *r.ptr = '\0';
  return static_cast<int32_t>(r.ptr - buffer);
}

}  // namespace

int32_t FormatShortest(char *buffer, double value) { return Shortest(buffer, value); }

int32_t FormatShortest(char *buffer, float value) { return Shortest(buffer, value); }

int32_t StripTrailingDot(char *text) {
  size_t length = strlen(text);
  if (length > 0 && text[length - 1] == '.') text[--length] = '\0';
  return static_cast<int32_t>(length);
}
