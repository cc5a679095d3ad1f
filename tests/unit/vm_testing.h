// Fixture of the tests that run the agent's own Java VM set-up: each test
// sets the jar configuration, runs DRV_AllocServer (the VM is found through
// KVB_JVM_LIB and created by the driver), works inside a local frame, and
// runs DRV_FreeServer at the end. A zeroed agent connection and statement
// record are ready on the set-up's environment and class loader.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <vector>

#include "drv_jdbc/jni/j_config.h"
#include "drv_jdbc/jni/j_errors.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_jvm.h"
#include "drv_jdbc/jni/j_records.h"

// The jar directory and the default jar list of the tests: the Debian JDBC
// jars by name and the fake driver jar by its own path.
inline constexpr char kVmJarDirectory[] = "/usr/share/java/";
inline constexpr char kVmJarList[] = "h2.jar:hsqldb.jar:derby.jar:" ZORA_FAKEJDBC_JAR;

// One error record read back.
struct VmRecord {
  std::string state;
  std::string message;
};
inline std::vector<VmRecord> VmRecords(const AgentErrorList &list) {
  std::vector<VmRecord> out;
  for (const AgentError *e = list.head; e != nullptr; e = e->next)
    out.push_back({e->sqlstate != nullptr ? e->sqlstate : "", e->message});
  return out;
}

// Describes and clears a pending exception: "" when none was pending.
std::string VmTakeException(JNIEnv *env);
// A static String method of a class loaded through the driver's loader, as text.
std::string VmCallStatic(AgentConnRec *conn, const char *className, const char *method);
// System.getProperty(name), "null" when unset.
std::string VmSystemProperty(JNIEnv *env, const char *name);

class AgentVmTest : public ::testing::Test {
 protected:
  // The jar list the set-up uses; tests that need another override it.
  virtual const char *JarList() const { return kVmJarList; }

  void SetUp() override;
  void TearDown() override;

  uint32_t server_ = 0;
  JNIEnv *env_ = nullptr;
  AgentEnvRec *envRec_ = nullptr;
  AgentConnRec conn_{};
  AgentStmtRec stmt_{};
  bool frame_ = false;
};
