// The JNI call core and the embedded classes in a running Java VM: text
// marshalling in both modes, the typed call family, CheckException's mapping
// and failure texts, class loading, the Xid class and the driver's class
// loader. fakejdbc.jar supplies the Java side.
#include "drv_jdbc/jni/j_jni.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "drv_jdbc/jni/j_classes.h"
#include "drv_jdbc/jni/j_errors.h"
#include "drv_jdbc/jni/j_records.h"
#include "util/errtable.h"
#include "tests/support/capture.h"
#include "tests/unit/jni_vm.h"
#include "util/heap.h"

namespace {

// Bytes of a C text as hex pairs, to compare marshalled texts exactly.
std::string Hex(const char *bytes, size_t len) {
  // The table turns a nibble into its digit: byte 0xC3 gives c >> 4 = 12 and c & 0xF = 3, so "c3".
  // A blank goes before the second and later pairs, and a length of 0 gives an empty text.
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < len; ++i) {
    // The cast matters where char is signed: there a byte of 0x80 or more is negative, and
    // shifting it would index in front of kDigits.
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (i > 0) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
  }
  return out;
}

// One error record read back.
struct Record {
  std::string state;
  int32_t native;
  std::string message;
};

// Copies the linked list from head to tail into owned strings, so the result stays valid after
// JDBC_ClearErrors releases the list.
std::vector<Record> Records(const AgentErrorList &list) {
  std::vector<Record> out;
  for (const AgentError *e = list.head; e != nullptr; e = e->next)
    out.push_back({e->sqlstate, e->native, e->message});
  return out;
}

// Base of the VM tests. It opens a JNI local frame around the test body, so a test may leave local
// references behind, and it gives the test an empty error list that TearDown releases.
class JniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = JniTestEnv();
    // A fatal failure here skips the test body, but gtest still runs TearDown, which is why
    // TearDown checks env_ again.
    ASSERT_NE(env_, nullptr);
    ASSERT_EQ(env_->PushLocalFrame(64), 0);
  }
  void TearDown() override {
    if (env_ == nullptr) return;
    // A pending exception would leak into the next test and make its JNI calls invalid, so it is
    // taken here and reported against the test that caused it. This happens before the frame goes
    // away.
    EXPECT_EQ(JniTakeException(env_), "") << "the test left an exception pending";
    env_->PopLocalFrame(nullptr);
    JDBC_ClearErrors(&errors_);
  }
  JNIEnv *env_ = nullptr;
  AgentErrorList errors_{};
};

// ---------------------------------------------------------------------------
// The method list: every row resolves.

class MethodListTest : public JniTest, public ::testing::WithParamInterface<int> {};

// Looks a row up the way JNI does, by class, name and signature. A typing error in the table shows
// here as a null ID with the VM's own error text, not later at a call site.
TEST_P(MethodListTest, RowResolves) {
  const JcMethod &m = jc_Methods[GetParam()];
  // The driver's own classes exist once they are defined.
  jclass xid = nullptr;
  ASSERT_EQ(JC_DefineXidClass(env_, &xid), 0);
  env_->DeleteLocalRef(xid);
  jclass rowBlock = nullptr;
  ASSERT_EQ(JC_DefineRowBlockClass(env_, &rowBlock), 0);
  env_->DeleteLocalRef(rowBlock);
  jclass paramBlock = nullptr;
  ASSERT_EQ(JC_DefineParamBlockClass(env_, &paramBlock), 0);
  env_->DeleteLocalRef(paramBlock);
  jclass logSink = nullptr;
  ASSERT_EQ(JC_DefineLogSinkClass(env_, &logSink), 0);
  env_->DeleteLocalRef(logSink);
  // The jar need not exist, since no class is loaded from it. The call is made for its side
  // effect: it sets up the loader's class, so rows that name it can be found by FindClass below.
  JcLocal<jobject> loader(env_, JC_CreateClassLoader(env_, "/nowhere.jar"));
  ASSERT_TRUE(loader);

  JcLocal<jclass> cls(env_, env_->FindClass(m.className));
  ASSERT_TRUE(cls) << m.className << ": " << JniTakeException(env_);
  // JNI looks up static methods and instance methods separately, and constructors go through
  // GetMethodID under the name <init>. A row with the wrong kind therefore fails to resolve even
  // if its text is right.
  jmethodID id = m.kind == JC_STATIC ? env_->GetStaticMethodID(cls.get(), m.name, m.signature)
                                     : env_->GetMethodID(cls.get(), m.name, m.signature);
  EXPECT_NE(id, nullptr) << m.className << "." << m.name << m.signature << ": "
                         << JniTakeException(env_);
  // Checks both directions: a constructor row must be named <init>, and a row named <init> must be
  // marked as a constructor.
  EXPECT_EQ(std::string(m.name) == "<init>", m.kind == JC_CONSTRUCTOR);
}

// Range excludes its end, so the indexes run from 0 to JM_COUNT_ - 1 and a new row is tested
// without a change here.
INSTANTIATE_TEST_SUITE_P(Rows, MethodListTest, ::testing::Range(0, static_cast<int>(JM_COUNT_)),
                         [](const auto &info) {
                           std::string name = jc_Methods[info.param].className;
                           name += "_";
                           name += jc_Methods[info.param].name;
                           // gtest accepts letters, digits and underscores in a test name. The row
                           // index is added at the end because overloads share class and method
                           // name: "java/lang/String" with "<init>" at row 4 would become
                           // "java_lang_String__init__4".
                           for (char &c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name + "_" + std::to_string(info.param);
                         });

// ---------------------------------------------------------------------------
// Marshalling round trips: C text -> Java -> C text, in both modes.

struct MarshalCase {
  const char *name;
  // 1 selects the UTF-8 mode, whose output is modified UTF-8; 0 selects byte mode, which uses the
  // VM's charset.
  int utf8;
  const char *text;     // C text handed in
  // Four hex digits per unit, separated by blanks, so a surrogate pair shows as two entries.
  const char *units;    // the Java string's UTF-16 units
  const char *back;     // hex bytes of the text coming back
};
// gtest finds this overload when it prints a parameter; without it a failure would show the struct
// as raw bytes.
void PrintTo(const MarshalCase &c, std::ostream *os) { *os << c.name; }

class MarshalTest : public JniTest, public ::testing::WithParamInterface<MarshalCase> {};

// Checks the Java string in the middle as well as the final bytes, so two conversion errors that
// cancel each other out cannot pass as a correct round trip.
TEST_P(MarshalTest, RoundTrip) {
  const MarshalCase &c = GetParam();
  JcLocal<jstring> s(env_, JC_StringFromC(env_, c.text, c.utf8));
  ASSERT_TRUE(s) << JniTakeException(env_);
  EXPECT_EQ(JniUnits(env_, s.get()), c.units);

  // The returned text belongs to the caller and is released with heap_Free. It is terminated, so
  // strlen can measure it.
  char *back = JC_StringToC(env_, s.get(), c.utf8);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Hex(back, strlen(back)), c.back);
  heap_Free(back);

  // Pinned bytes: the same bytes, counted by len (byte mode has no terminator).
  JcPinnedString pin;
  ASSERT_EQ(JC_StringPin(env_, s.get(), &pin, c.utf8), 0);
  ASSERT_TRUE(pin.bytes != nullptr);
  EXPECT_EQ(Hex(pin.bytes, static_cast<size_t>(pin.len)), c.back);
  EXPECT_EQ(pin.utf8, c.utf8);
  // Unpinning also resets the pin's pointer, so a stale address cannot be read through it
  // afterwards.
  JC_StringUnpin(env_, &pin);
  EXPECT_EQ(pin.bytes, nullptr);
}

// The expected bytes follow from the units. U+1F600 less 0x10000 is 0xF600; its upper ten bits,
// 0x3D, give d83d and its lower ten, 0x200, give de00. Modified UTF-8 writes the halves apart as
// ed a0 bd and ed b8 80, while byte mode gives f0 9f 98 80. Malformed input becomes fffd, which
// comes back as ef bf bd. The literal "a\xFF" "b" is split because a hex escape would otherwise
// swallow the b as another digit.
const MarshalCase kMarshalCases[] = {
    {"utf8Empty", 1, "", "", ""},
    {"utf8Latin", 1, "\xC3\xA9", "00e9", "c3 a9"},
    {"utf8FourByte", 1, "\xF0\x9F\x98\x80", "d83d de00", "ed a0 bd ed b8 80"},
    {"utf8SurrogateForm", 1, "\xED\xA0\xBD\xED\xB8\x80", "d83d de00", "ed a0 bd ed b8 80"},
    {"utf8Malformed", 1, "a\xFF" "b", "0061 fffd 0062", "61 ef bf bd 62"},
    {"utf8Truncated", 1, "\xE2\x82", "fffd fffd", "ef bf bd ef bf bd"},
    {"bytesEmpty", 0, "", "", ""},
    {"bytesLatin", 0, "\xC3\xA9", "00e9", "c3 a9"},
    {"bytesFourByte", 0, "\xF0\x9F\x98\x80", "d83d de00", "f0 9f 98 80"},
    // A pair written as two 3-byte halves is joined into its 4-byte form
    // before the VM's UTF-8 decoder, which would refuse each half.
    {"bytesSurrogateForm", 0, "\xED\xA0\xBD\xED\xB8\x80", "d83d de00", "f0 9f 98 80"},
    // A lone half stays malformed.
    {"bytesLoneHalf", 0, "\xED\xA0\xBD", "fffd", "ef bf bd"},
    {"bytesMalformed", 0, "a\xFF" "b", "0061 fffd 0062", "61 ef bf bd 62"},
};

INSTANTIATE_TEST_SUITE_P(Texts, MarshalTest, ::testing::ValuesIn(kMarshalCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A null text is valid input: it gives null back, and pinning it succeeds with an empty pin. Such
// a pin may be passed to JC_StringUnpin like any other, so callers need no special path for null.
TEST_F(JniTest, NullTextsStayNull) {
  for (int utf8 : {0, 1}) {
    EXPECT_EQ(JC_StringFromC(env_, nullptr, utf8), nullptr);
    EXPECT_EQ(JC_StringToC(env_, nullptr, utf8), nullptr);
    JcPinnedString pin;
    ASSERT_EQ(JC_StringPin(env_, nullptr, &pin, utf8), 0);
    EXPECT_EQ(pin.obj, nullptr);
    EXPECT_EQ(pin.bytes, nullptr);
    EXPECT_EQ(pin.len, 0);
    JC_StringUnpin(env_, &pin);
  }
}

// A text that comes from Java (not from C) arrives as modified UTF-8 in
// UTF-8 mode and as the VM's charset (UTF-8) in byte mode.
TEST_F(JniTest, JavaSupplementaryCharacterByMode) {
  // Building the string from units keeps JC_StringFromC out of the test, so the two results depend
  // on the outgoing conversion alone.
  JcLocal<jstring> s(env_, JniFromUnits(env_, "0041 d83d de00"));
  char *modified = JC_StringToC(env_, s.get(), 1);
  char *standard = JC_StringToC(env_, s.get(), 0);
  ASSERT_NE(modified, nullptr);
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(Hex(modified, strlen(modified)), "41 ed a0 bd ed b8 80");
  EXPECT_EQ(Hex(standard, strlen(standard)), "41 f0 9f 98 80");
  heap_Free(modified);
  heap_Free(standard);
}

// ---------------------------------------------------------------------------
// The call family: every member, through one Thrower.

struct CallCase {
  const char *name;
  // Return code and value are joined in one text, so a single comparison covers both and one table
  // can hold members with different result types.
  std::function<std::string(JNIEnv *, jobject)> call;  // "rc:value"
  const char *expected;
};
void PrintTo(const CallCase &c, std::ostream *os) { *os << c.name; }

// std::to_string widens the small JNI types to int, so a jboolean prints as 1 and a jchar as its
// code. Floating values get six decimals, hence "0:2.500000" in the table.
template <typename T>
std::string Result(int rc, T value) {
  return std::to_string(rc) + ":" + std::to_string(value);
}

class CallTest : public JniTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(CallTest, Member) {
  // The object is made anew for each case, so state kept in it, such as the touch count, starts
  // fresh.
  JcLocal<jobject> thrower(env_, JniNewThrower(env_));
  ASSERT_TRUE(thrower);
  EXPECT_EQ(GetParam().call(env_, thrower.get()), GetParam().expected);
}

const CallCase kCallCases[] = {
    {"Boolean",
     [](JNIEnv *e, jobject o) {
       // The out value starts at 0, which differs from the expected result, so a call that reports
       // success without storing anything still fails the case. The other numeric members do the
       // same.
       jboolean v = 0;
       const int rc = JC_CallBooleanMethod(e, o, nullptr, "yes", "()Z", &v);
       return Result(rc, v);
     },
     "0:1"},
    {"Byte",
     [](JNIEnv *e, jobject o) {
       jbyte v = 0;
       const int rc = JC_CallByteMethod(e, o, nullptr, "minusFive", "()B", &v);
       return Result(rc, v);
     },
     "0:-5"},
    {"Char",
     [](JNIEnv *e, jobject o) {
       jchar v = 0;
       const int rc = JC_CallCharMethod(e, o, nullptr, "euro", "()C", &v);
       return Result(rc, v);
     },
     "0:8364"},
    {"Short",
     [](JNIEnv *e, jobject o) {
       jshort v = 0;
       const int rc = JC_CallShortMethod(e, o, nullptr, "minus1234", "()S", &v);
       return Result(rc, v);
     },
     "0:-1234"},
    {"Int",
     [](JNIEnv *e, jobject o) {
       jint v = 0;
       // The third argument, the class, is null here: the method must be found from the object
       // alone. The GivenClass case covers the other way.
       const int rc = JC_CallIntMethod(e, o, nullptr, "add", "(II)I", &v, 40, 2);
       return Result(rc, v);
     },
     "0:42"},
    {"Long",
     [](JNIEnv *e, jobject o) {
       jlong v = 0;
       // jlong{3} gives the argument the 64-bit width that J in the signature asks for; a bare 3
       // would be an int. The result is 3 * 2^40 = 3298534883328, which does not fit in 32 bits,
       // so a truncated argument or result would show.
       const int rc = JC_CallLongMethod(e, o, nullptr, "shifted", "(JI)J", &v, jlong{3}, 40);
       return Result(rc, v);
     },
     "0:3298534883328"},
    {"Float",
     [](JNIEnv *e, jobject o) {
       jfloat v = 0;
       const int rc = JC_CallFloatMethod(e, o, nullptr, "half", "(F)F", &v, 5.0);
       return Result(rc, v);
     },
     "0:2.500000"},
    {"Double",
     [](JNIEnv *e, jobject o) {
       jdouble v = 0;
       const int rc = JC_CallDoubleMethod(e, o, nullptr, "scaled", "(DD)D", &v, 1.5, 4.0);
       return Result(rc, v);
     },
     "0:6.000000"},
    {"Object",
     [](JNIEnv *e, jobject o) {
       jobject v = nullptr;
       const int rc = JC_CallObjectMethod(e, o, nullptr, "self", "()Ljava/lang/Object;", &v);
       // Two local references to one object may have different handle values, so identity has to
       // be asked of the VM rather than tested with ==.
       const bool same = e->IsSameObject(v, o);
       e->DeleteLocalRef(v);
       return Result(rc, same);
     },
     "0:1"},
    {"Void",
     [](JNIEnv *e, jobject o) {
       const int rc1 = JC_CallVoidMethod(e, o, nullptr, "touch", "()V");
       // The second call makes the counter read 2, which shows that both calls reached the same
       // object. The return codes are added, so a failure of either one changes the expected 0.
       const int rc2 = JC_CallVoidMethod(e, o, nullptr, "touch", "()V");
       jint touches = 0;
       (void)JC_CallIntMethod(e, o, nullptr, "touches", "()I", &touches);
       return Result(rc1 + rc2, touches);
     },
     "0:2"},
    {"GivenClass",
     [](JNIEnv *e, jobject o) {
       JcLocal<jclass> cls(e, e->FindClass("fakejdbc/Thrower"));
       jint v = 0;
       const int rc = JC_CallIntMethod(e, o, cls.get(), "add", "(II)I", &v, -7, 3);
       return Result(rc, v);
     },
     "0:-4"},
    {"EveryArgumentKind",
     [](JNIEnv *e, jobject o) {
       JcLocal<jstring> t(e, e->NewStringUTF("t"));
       jobject v = nullptr;
       // One signature mixes the primitive kinds with an object, so an argument read with the
       // wrong width shifts or spoils the ones after it. The char arrives as the number 65, and
       // 6.5 and 7.25 are exact in binary, which keeps the printed text stable.
       const int rc = JC_CallObjectMethod(
           e, o, nullptr, "describe", "(ZBCSIJFDLjava/lang/String;)Ljava/lang/String;", &v,
           jboolean{1}, jbyte{-2}, jchar{65}, jshort{-3}, jint{4}, jlong{5}, 6.5, 7.25, t.get());
       // The text has to be read before the reference to the Java string is deleted.
       std::string text = JniToString(e, v);
       e->DeleteLocalRef(v);
       return std::to_string(rc) + ":" + text;
     },
     "0:true,-2,65,-3,4,5,6.5,7.25,t"},
};

INSTANTIATE_TEST_SUITE_P(Family, CallTest, ::testing::ValuesIn(kCallCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Null environment, null target and a missing method: 15, and with an
// environment the exception that CheckException turns into a record.
TEST_F(JniTest, NullEnvironmentOnlyLogs) {
  // Capturing starts before the call, because the log line is the sole trace of this failure
  // besides the return code: without an environment no Java exception can be raised.
  LogCapture err;
  jint v = 0;
  EXPECT_EQ(JC_CallIntMethod(nullptr, nullptr, nullptr, "add", "(II)I", &v, 1, 2), 15);
  EXPECT_NE(err.Finish().find("NullPointerException in 'env'  for 'add' JAVA call"),
            std::string::npos);
}

TEST_F(JniTest, NullTargetThrowsIntoTheVm) {
  jint v = 0;
  EXPECT_EQ(JC_CallIntMethod(env_, nullptr, nullptr, "add", "(II)I", &v, 1, 2), 15);
  // The failed call leaves its exception pending, and CheckException below is what takes it and
  // turns it into a record.
  ASSERT_TRUE(env_->ExceptionCheck());
  EXPECT_EQ(CheckException(env_, 1, &errors_), 15);
  const std::vector<Record> r = Records(errors_);
  ASSERT_EQ(r.size(), 1u);
  // The exception carries no SQLSTATE of its own, so the record gets S1000 and the exception's
  // toString text, which starts with the class name.
  EXPECT_EQ(r[0].state, "S1000");
  EXPECT_EQ(r[0].message,
            "java.lang.NullPointerException: NullPointerException in 'obj'  for 'add' JAVA call");
}

TEST_F(JniTest, MissingMethodLeavesNoSuchMethodError) {
  JcLocal<jobject> thrower(env_, JniNewThrower(env_));
  jint v = 0;
  EXPECT_EQ(JC_CallIntMethod(env_, thrower.get(), nullptr, "nope", "()I", &v), 15);
  ASSERT_TRUE(env_->ExceptionCheck()) << "the call core never clears";
  EXPECT_EQ(CheckException(env_, 1, &errors_), 15);
  const std::vector<Record> r = Records(errors_);
  ASSERT_EQ(r.size(), 1u);
  // rfind with position 0 tests for a prefix. The rest of the message is worded by the VM and is
  // not compared.
  EXPECT_EQ(r[0].message.rfind("java.lang.NoSuchMethodError", 0), 0u) << r[0].message;
}

TEST_F(JniTest, NewObjectOfMissingClassIsNull) {
  EXPECT_EQ(JC_NewObject(env_, "fakejdbc/NoSuchClass", "()V"), nullptr);
  // The null result comes with a pending exception. Taking it here also clears it, which the check
  // in TearDown requires.
  EXPECT_NE(JniTakeException(env_).find("NoClassDefFoundError"), std::string::npos);
}

// ---------------------------------------------------------------------------
// CheckException: Thrower methods that throw, in both modes.

struct ExceptionCase {
  const char *name;
  const char *method;  // a ()V method of Thrower
  int utf8;
  // -1 makes the test look the number up from the state with ERR_NumberOfState, for states whose
  // number has no named constant in the table.
  int32_t number;      // expected result; -1: the row of state
  const char *state;   // nullptr: no record
  int32_t native;
  const char *message;
};
void PrintTo(const ExceptionCase &c, std::ostream *os) { *os << c.name; }

class ExceptionTest : public JniTest, public ::testing::WithParamInterface<ExceptionCase> {};

TEST_P(ExceptionTest, Recorded) {
  const ExceptionCase &c = GetParam();
  JcLocal<jobject> thrower(env_, JniNewThrower(env_));
  // The call core returns 15 for any throw, even for a warning. Whether the exception counts as a
  // failure is decided afterwards by CheckException.
  ASSERT_EQ(JC_CallVoidMethod(env_, thrower.get(), nullptr, c.method, "()V"), 15);
  const int expected = c.number >= 0 ? c.number : ERR_NumberOfState(c.state);
  EXPECT_EQ(CheckException(env_, c.utf8, &errors_), expected);
  // CheckException must leave the VM clear, since most JNI calls are not allowed while an
  // exception is pending.
  EXPECT_FALSE(env_->ExceptionCheck());
  const std::vector<Record> r = Records(errors_);
  // A null state marks the warnings, which give ERR_NONE and add nothing to the list.
  if (c.state == nullptr) {
    EXPECT_TRUE(r.empty());
    return;
  }
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].state, c.state);
  EXPECT_EQ(r[0].native, c.native);
  EXPECT_EQ(r[0].message, c.message);
}

// The last rows show what survives when a getter itself throws. If getSQLState fails, the record
// falls back to S1000 and native 0. If getErrorCode fails, the state 23000 is kept with native 0;
// if getMessage fails, state and native code 9 are both kept. An unknown state such as ZZ999 is
// recorded as it is but maps to ERR_GENERAL, and an overlong state is cut to five characters
// before it is mapped.
const ExceptionCase kExceptionCases[] = {
    {"warning", "warn", 1, ERR_NONE, nullptr, 0, nullptr},
    {"dataTruncation", "truncate", 1, ERR_NONE, nullptr, 0, nullptr},
    {"nullState", "nullState", 1, ERR_GENERAL, "S1000", 7, "no state here"},
    {"tableMissing", "tableMissing", 1, ERR_TABLE_NOT_FOUND, "42S02", 42, "Table \"T1\" not found"},
    {"tableMissingBytes", "tableMissing", 0, ERR_TABLE_NOT_FOUND, "42S02", 42, "Table \"T1\" not found"},
    {"unknownState", "unknownState", 1, ERR_GENERAL, "ZZ999", 3, "odd state"},
    {"longStateKeepsFive", "longState", 1, ERR_TABLE_NOT_FOUND, "42S02", 4, "long state"},
    {"controlTextUtf8", "controlText", 1, -1, "HY000", 5,
     "tab here new line \xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
    {"controlTextBytes", "controlText", 0, -1, "HY000", 5,
     "tab here new line \xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
    {"runtime", "boom", 1, ERR_GENERAL, "S1000", 0, "java.lang.RuntimeException: boom"},
    {"getSQLStateThrows", "badState", 1, ERR_GENERAL, "S1000", 0, "Exception in Exception.getSQLState"},
    {"getErrorCodeThrows", "badCode", 1, -1, "23000", 0, "Exception in Exception.getErrorCode"},
    {"getMessageThrows", "badMessage", 1, -1, "23000", 9, "Exception in Exception.getMessage"},
    {"toStringThrows", "badToString", 1, ERR_GENERAL, "S1000", 0, "Exception in Exception.toString"},
};

INSTANTIATE_TEST_SUITE_P(Exceptions, ExceptionTest, ::testing::ValuesIn(kExceptionCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The message is cut to 2047 bytes at a whole character, in both modes.
TEST_F(JniTest, LongMessageCutAtWholeCharacter) {
  JcLocal<jobject> thrower(env_, JniNewThrower(env_));
  for (int utf8 : {0, 1}) {
    ASSERT_EQ(JC_CallVoidMethod(env_, thrower.get(), nullptr, "longMessage", "(I)V", 3000), 15);
    EXPECT_EQ(CheckException(env_, utf8, &errors_), 71);  // 42000
    ASSERT_NE(errors_.head, nullptr);
    // 2047 is odd and the characters take two bytes, so 1023 of them fit and one byte stays
    // unused: 1023 * 2 = 2046.
    EXPECT_EQ(strlen(errors_.head->message), 2046u) << "1023 two-byte characters";
    // The last byte is the second half of C3 A9. A cut in the middle of a character would end in
    // C3 instead.
    EXPECT_EQ(static_cast<unsigned char>(errors_.head->message[2045]), 0xA9u);
  }
}

// With nothing pending the result is 0 and the list stays empty, so CheckException may be called
// after a success too.
TEST_F(JniTest, NoExceptionNoRecord) {
  EXPECT_EQ(CheckException(env_, 1, &errors_), 0);
  EXPECT_EQ(errors_.head, nullptr);
}

TEST_F(JniTest, NullEnvironmentInCheckException) {
  LogCapture err;
  // The result is 15 and not 0: a missing environment counts as a failure, although it can only be
  // logged.
  EXPECT_EQ(CheckException(nullptr, 1, &errors_), 15);
  EXPECT_NE(err.Finish().find("Environment is null in JAVA Calls"), std::string::npos);
}

// Without a list the exception is still taken, cleared and mapped: a
// failure is never reported as success.
TEST_F(JniTest, NullListStillMapsTheState) {
  JcLocal<jobject> thrower(env_, JniNewThrower(env_));
  ASSERT_EQ(JC_CallVoidMethod(env_, thrower.get(), nullptr, "tableMissing", "()V"), 15);
  // 10 is the number that the tableMissing rows above expect as ERR_TABLE_NOT_FOUND, so the
  // mapping is the same with and without a list.
  EXPECT_EQ(CheckException(env_, 1, nullptr), 10);
  EXPECT_FALSE(env_->ExceptionCheck());
}

// ---------------------------------------------------------------------------
// Class loading.

TEST_F(JniTest, LoadClassAsksTheLoaderForTheDottedName) {
  // A zeroed record with the environment and the text mode set is enough for JC_LoadClass; no
  // connection is opened.
  AgentConnRec conn{};
  conn.env = env_;
  conn.wide = 1;
  JcLocal<jobject> loader(env_, JC_NewObject(env_, "fakejdbc/RecordingLoader", "()V"));
  ASSERT_TRUE(loader) << JniTakeException(env_);

  // The name is given in JNI form with slashes, but ClassLoader.loadClass expects dots, so it has
  // to be converted on the way. The exception text below shows the converted name.
  EXPECT_EQ(JC_LoadClass(&conn, loader.get(), "ca/ingres/jdbc/IngresDataSource"), nullptr);
  ASSERT_TRUE(env_->ExceptionCheck()) << "a failing loadClass leaves its exception pending";
  EXPECT_EQ(CheckException(env_, conn.wide, &conn.errors), 15);
  ASSERT_NE(conn.errors.head, nullptr);
  EXPECT_STREQ(conn.errors.head->message,
               "java.lang.ClassNotFoundException: ca.ingres.jdbc.IngresDataSource");
  // These records hang on the local conn, not on errors_, so TearDown would not release them.
  JDBC_ClearErrors(&conn.errors);

  JcLocal<jclass> found(env_, JC_LoadClass(&conn, loader.get(), "fakejdbc/Thrower"));
  EXPECT_TRUE(found);
  jobject asked = nullptr;
  ASSERT_EQ(JC_CallObjectMethod(env_, loader.get(), nullptr, "asked", "()Ljava/lang/String;",
                                &asked),
            0);
  // Both requests are listed in call order, which proves that the successful load went through the
  // given loader too and not around it.
  EXPECT_EQ(JniToString(env_, asked), "ca.ingres.jdbc.IngresDataSource|fakejdbc.Thrower");
  env_->DeleteLocalRef(asked);
}

TEST_F(JniTest, LoadClassWithoutLoaderUsesFindClass) {
  AgentConnRec conn{};
  conn.env = env_;
  // No loader object is passed, so the slashed name has to resolve directly through the
  // environment.
  JcLocal<jclass> found(env_, JC_LoadClass(&conn, nullptr, "fakejdbc/Thrower"));
  EXPECT_TRUE(found);
}

// ---------------------------------------------------------------------------
// The Xid class.

TEST_F(JniTest, XidClassDefinedOnceWithTheSystemLoader) {
  // The bootstrap loader cannot define it on this Java: it does not see
  // javax.transaction.xa.Xid.
  jclass boot = env_->DefineClass(JC_XID_CLASS, nullptr,
                                  reinterpret_cast<const jbyte *>(jc_XAXidClass),
                                  static_cast<jsize>(jc_XAXidClassLength));
  EXPECT_EQ(boot, nullptr);
  // The error names the interface that could not be found, which tells this failure from a damaged
  // class. Taking it also clears the VM for the definitions that follow.
  EXPECT_NE(JniTakeException(env_).find("javax/transaction/xa/Xid"), std::string::npos);

  jclass first = nullptr;
  jclass second = nullptr;
  ASSERT_EQ(JC_DefineXidClass(env_, &first), 0);
  ASSERT_EQ(JC_DefineXidClass(env_, &second), 0);
  // Defining one class name twice in the same loader is a LinkageError in Java, so the second call
  // has to return the existing class.
  EXPECT_TRUE(env_->IsSameObject(first, second));

  jobject loader = nullptr;
  // The jclass is used as an ordinary object here: its own class is java.lang.Class, where
  // getClassLoader is found.
  ASSERT_EQ(JC_CallObjectMethod(env_, first, nullptr, "getClassLoader",
                                "()Ljava/lang/ClassLoader;", &loader),
            0);
  JcLocal<jclass> cl(env_, env_->FindClass("java/lang/ClassLoader"));
  jmethodID system =
      env_->GetStaticMethodID(cl.get(), "getSystemClassLoader", "()Ljava/lang/ClassLoader;");
  JcLocal<jobject> expected(env_, env_->CallStaticObjectMethod(cl.get(), system));
  ASSERT_FALSE(env_->ExceptionCheck());
  EXPECT_TRUE(env_->IsSameObject(loader, expected.get()));

  // An instance can be made: the class links against Xid.
  JcLocal<jbyteArray> g(env_, env_->NewByteArray(3));
  JcLocal<jbyteArray> b(env_, env_->NewByteArray(2));
  // Class name and signature come from the method table, so the constructor is called just as the
  // row describes it. The arrays have different lengths, 3 and 2.
  const JcMethod &m = jc_Methods[JM_XAXID_NEW];
  JcLocal<jobject> xid(env_, JC_NewObject(env_, m.className, m.signature, jint{1}, g.get(), b.get()));
  EXPECT_TRUE(xid) << JniTakeException(env_);
  env_->DeleteLocalRef(loader);
  env_->DeleteLocalRef(first);
  env_->DeleteLocalRef(second);
}

// ---------------------------------------------------------------------------
// The class loader.

// The URLs of a KVBClassLoader, blank-separated.
std::string Urls(JNIEnv *env, jobject loader) {
  // On a failed call the result starts with "error: " and holds the exception text, so the
  // comparison in the test fails with the cause visible and no exception stays pending.
  jobject array = nullptr;
  if (JC_CallObjectMethod(env, loader, nullptr, "getURLs", "()[Ljava/net/URL;", &array) != 0)
    return "error: " + JniTakeException(env);
  std::string out;
  const jsize n = env->GetArrayLength(static_cast<jobjectArray>(array));
  for (jsize i = 0; i < n; ++i) {
    jobject url = env->GetObjectArrayElement(static_cast<jobjectArray>(array), i);
    if (i > 0) out += ' ';
    out += JniToString(env, url);
    // Dropped inside the loop, so the number of local references does not grow with the number of
    // URLs.
    env->DeleteLocalRef(url);
  }
  env->DeleteLocalRef(array);
  return out;
}

TEST_F(JniTest, LoaderOverNonEmptyPiecesOnly) {
  // Splitting at the semicolons gives "/a.jar", an empty piece, "/b.jar" and another empty piece;
  // the two empty ones are skipped and the order is kept.
  JcLocal<jobject> loader(env_, JC_CreateClassLoader(env_, "/a.jar;;/b.jar;"));
  ASSERT_TRUE(loader);
  EXPECT_EQ(Urls(env_, loader.get()), "file:/a.jar file:/b.jar");
}

TEST_F(JniTest, LoaderNeedsANonEmptyPiece) {
  for (const char *list : {"", ";", ";;;"}) {
    // Null comes back without a pending exception, so a caller has to test the result itself;
    // CheckException would report success here.
    EXPECT_EQ(JC_CreateClassLoader(env_, list), nullptr) << "[" << list << "]";
    EXPECT_FALSE(env_->ExceptionCheck());
  }
  EXPECT_EQ(JC_CreateClassLoader(env_, nullptr), nullptr);
}

// A piece longer than 1016 bytes keeps its whole path in the URL.
TEST_F(JniTest, LoaderKeepsALongPathWhole) {
  // The path is 1 + 1500 + 11 = 1512 bytes long, well past the limit named above.
  std::string path = "/" + std::string(1500, 'd') + "/driver.jar";
  JcLocal<jobject> loader(env_, JC_CreateClassLoader(env_, path.c_str()));
  ASSERT_TRUE(loader);
  EXPECT_EQ(Urls(env_, loader.get()), "file:" + path);
}

// Each piece's references are dropped as it goes: 200 jars fit a frame of 16.
TEST_F(JniTest, LoaderOverManyJarsStaysInItsFrame) {
  std::string list;
  for (int i = 0; i < 200; ++i) list += "/jars/j" + std::to_string(i) + ".jar;";
  ASSERT_EQ(env_->PushLocalFrame(16), 0);
  // A plain jobject is used on purpose: PopLocalFrame frees the reference, and a JcLocal would
  // delete it a second time when it goes out of scope.
  jobject loader = JC_CreateClassLoader(env_, list.c_str());
  EXPECT_NE(loader, nullptr);
  env_->PopLocalFrame(nullptr);
}

// A class reachable only through the loader's jar; the loader class itself
// is found again by a second set-up.
TEST_F(JniTest, LoaderFindsAClassOnlyInItsJar) {
  // Makes sure the class is not on the normal class path; otherwise loading it through the jar
  // below would prove nothing.
  EXPECT_EQ(env_->FindClass("fakejdbc/Hidden"), nullptr);
  EXPECT_NE(JniTakeException(env_), "");

  JcLocal<jobject> first(env_, JC_CreateClassLoader(env_, ZORA_HIDDEN_JAR));
  JcLocal<jobject> second(env_, JC_CreateClassLoader(env_, ZORA_HIDDEN_JAR));
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  JcLocal<jclass> c1(env_, env_->GetObjectClass(first.get()));
  JcLocal<jclass> c2(env_, env_->GetObjectClass(second.get()));
  // Two loader instances share one class, so the second set-up reused the defined class instead of
  // defining it again.
  EXPECT_TRUE(env_->IsSameObject(c1.get(), c2.get()));

  AgentConnRec conn{};
  conn.env = env_;
  JcLocal<jclass> hidden(env_, JC_LoadClass(&conn, first.get(), "fakejdbc/Hidden"));
  ASSERT_TRUE(hidden) << JniTakeException(env_);
  // Two separate loaders over the same jar would normally each define their own Hidden class.
  // Getting the identical class from the second one shows that it was taken from what the first
  // had loaded.
  JcLocal<jclass> again(env_, JC_LoadClass(&conn, second.get(), "fakejdbc/Hidden"));
  EXPECT_TRUE(env_->IsSameObject(hidden.get(), again.get())) << "the cache is VM-wide";
}

}  // namespace
