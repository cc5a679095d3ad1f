// Resource strings and the version block, read from the string table of the
// build library that is linked in (resources/strings_{u,a}.cpp).
#pragma once

#include <cstdint>

// Copies string id into buf as LoadStringA does: at most size - 1 bytes and a
// NUL. Returns the bytes copied; 0 (and "" when size > 0) for an id the table
// lacks, and 0 for size 0 or no buffer.
uint32_t plat_LoadString(uint32_t id, char *buf, uint32_t size);
// The whole text of string id, or nullptr when the table lacks it.
const char *plat_StringText(uint32_t id);

// The version block of the library (language 0x0409, code page 1252).
struct PlatVersionInfo {
  uint16_t fileVersion[4];       // 1.0.0.0
  uint16_t productVersion[4];    // 6.3.0.0
  uint16_t language;             // 0x0409
  uint16_t codePage;             // 1252
  const char *fileDescription;   // string 204 of the build
  const char *fileVersionText;   // "1.0"
  const char *internalName;      // string 203 of the build
  const char *originalFilename;  // string 203 of the build
  const char *productVersionText;  // "6.3"
  const char *buildIdentifier;   // "Version 1.0 as of ..."
  const char *companyName;
  const char *legalCopyright;
  const char *productName;
};

PlatVersionInfo plat_VersionInfo();
