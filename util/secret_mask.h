// The one rule that keeps secrets out of every file and message the driver
// writes: trace lines (ODBC and XA), logger lines and diagnostic messages.
//
// A secret is the value of a "key=value" pair whose key names a password or
// a key: a key (letters, digits, "_", "." and "-") that contains, in any
// case, "password", "passwd", "pwd", "secret" or "sslkey" (PWD, Password,
// sslpassword, user.password, client_secret, sslkey ...), with optional
// blanks before the "=". The value is replaced by "***", whatever its
// length, so the text no longer tells the secret nor its size:
//   - a value in braces ("PWD={a;b}") is masked through its closing brace;
//   - a value of a URL query (the key follows "?" or "&") ends before the
//     next "&", ";", "}", "#" or white space;
//   - any other value (connect strings, property lists) ends before the next
//     ";", "}" (the end of a braced value around it) or line break, or
//     before blanks followed by another "key=" (a trace line's arguments);
//   - an unended value runs to the end of the text;
//   - a value that is "***" already, alone or before a character that ends
//     a value or closes what holds it ("PWD=***]" of a trace line), is left
//     as it is.
// The rest of the text is kept byte for byte. Masking a masked text changes
// nothing. Pure functions over bytes: no lock, no logging; thread-safe.
#pragma once

#include <cstddef>

// Receives consecutive pieces of the masked text.
using SecretSink = void (*)(void *context, const char *bytes, size_t length);

// True when [text, text + length) holds a value to mask.
[[nodiscard]] bool sec_HasSecret(const char *text, size_t length);
// Hands the masked form of [text, text + length) to sink in order, as
// pieces of the original text and "***" for each secret value. Nothing for
// a null text.
void sec_Mask(const char *text, size_t length, SecretSink sink, void *context);
// A heap copy (heap_Free) of a NUL-terminated text with its secrets masked;
// NULL for a null text or when out of memory.
[[nodiscard]] char *sec_MaskDup(const char *text);
