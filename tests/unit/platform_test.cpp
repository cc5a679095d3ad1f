// Platform layer: recursive locks, waitables and waits, threads with exit
// hooks and stop requests, once, thread-local storage, process information,
// dynamic loading and message boxes.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/plat_dl.h"
#include "platform/plat_proc.h"
#include "platform/plat_sync.h"
#include "platform/plat_thread.h"
#include "platform/plat_ui.h"
#include "tests/support/capture.h"
#include "tests/support/tempdir.h"

namespace {

// Drives locks, waits, threads, thread-local storage, process queries, loading and message boxes
// through the platform calls. Tests with a second thread pass it a struct whose atomic fields
// start at values the thread would not store, so a result shows that the thread ran. A join that
// times out after the short bound shows a thread still blocked; the long bound lets a stuck one
// fail the test and not hang it. Exit hooks, the message sink and loaded libraries are
// process-wide, so tests restore them or run in a child process.
constexpr uint32_t kBlockMs = 100;    // "still blocked" probe
constexpr uint32_t kFinishMs = 5000;  // "has finished" bound

// Runs fn on a platform thread; joins and closes at scope end.
class TestThread {
 public:
  // A failed start leaves a null thread, which the destructor skips.
  explicit TestThread(PlatThreadFn fn, void *arg = nullptr) {
    thread_ = plat_ThreadStart(fn, arg, &id_);
  }
  ~TestThread() {
    if (thread_) {
      // Joins before closing so that the thread has normally ended before the objects it uses go
      // away. This works because the tests declare the argument struct before the TestThread, and
      // destruction runs in reverse order.
      plat_ThreadJoin(thread_, kFinishMs);
      plat_ThreadClose(thread_);
    }
  }
  // Two copies would close the same thread twice.
  TestThread(const TestThread &) = delete;
  TestThread &operator=(const TestThread &) = delete;
  PlatThread *get() const { return thread_; }
  uint32_t id() const { return id_; }
  uint32_t Join(uint32_t ms = kFinishMs) const { return plat_ThreadJoin(thread_, ms); }

 private:
  PlatThread *thread_ = nullptr;
  uint32_t id_ = 0;
};

// ---------------------------------------------------------------------------
// Recursive lock

struct LockProbe {
  PlatLock *lock;
  std::atomic<int> result{-1};
};

int32_t TryEnterAndLeave(void *arg) {
  auto *p = static_cast<LockProbe *>(arg);
  bool entered = plat_LockTryEnter(p->lock);
  // Leaves only what it entered, so the probe does not change the state of the lock it tests.
  if (entered) plat_LockLeave(p->lock);
  p->result = entered ? 1 : 0;
  return 0;
}

// The attempt must come from another thread: the lock is recursive, so the owner's own attempt
// would succeed whether or not the lock is held.
bool OtherThreadCanEnter(PlatLock *lock) {
  LockProbe probe{lock};
  TestThread t(TryEnterAndLeave, &probe);
  EXPECT_EQ(t.Join(), 0u);
  return probe.result == 1;
}

TEST(PlatLock, RecursiveForItsOwnerOnly) {
  PlatLock lock;
  plat_LockInit(&lock);
  plat_LockEnter(&lock);
  plat_LockEnter(&lock);
  EXPECT_TRUE(plat_LockTryEnter(&lock));  // third level, same thread
  EXPECT_FALSE(OtherThreadCanEnter(&lock));
  // Three levels are held at this point. Two leaves bring the count to one, which still shuts
  // other threads out; the third frees the lock.
  plat_LockLeave(&lock);
  plat_LockLeave(&lock);
  EXPECT_FALSE(OtherThreadCanEnter(&lock));  // still one level held
  plat_LockLeave(&lock);
  EXPECT_TRUE(OtherThreadCanEnter(&lock));
  plat_LockLeave(&lock);  // leaving a free lock changes nothing
  EXPECT_TRUE(OtherThreadCanEnter(&lock));
  plat_LockDestroy(&lock);
}

int32_t LeaveLock(void *arg) {
  plat_LockLeave(static_cast<PlatLock *>(arg));
  return 0;
}

TEST(PlatLock, AnotherThreadMayLeaveAtCountOne) {
  // Set up by the static initialiser alone, so this also covers a lock that plat_LockInit has not
  // touched.
  static PlatLock lock = PLAT_LOCK_INITIALIZER;
  plat_LockEnter(&lock);
  {
    // The lock was entered by the main thread but is left by this one, which is enough to free it
    // at count one.
    TestThread leaver(LeaveLock, &lock);
    ASSERT_EQ(leaver.Join(), 0u);
  }
  EXPECT_TRUE(OtherThreadCanEnter(&lock));
  EXPECT_TRUE(plat_LockTryEnter(&lock));  // free again for this thread too
  plat_LockLeave(&lock);
}

struct BlockedEnter {
  PlatLock *lock;
  std::atomic<bool> entered{false};
};

int32_t EnterThenLeave(void *arg) {
  auto *p = static_cast<BlockedEnter *>(arg);
  plat_LockEnter(p->lock);
  // Set after the enter returns, so a false value while the main thread holds the lock means that
  // the enter has not got through.
  p->entered = true;
  plat_LockLeave(p->lock);
  return 0;
}

TEST(PlatLock, EnterBlocksUntilTheHolderLeaves) {
  PlatLock lock;
  plat_LockInit(&lock);
  plat_LockEnter(&lock);
  BlockedEnter probe{&lock};
  TestThread t(EnterThenLeave, &probe);
  // The time-out is the evidence of blocking. Once the holder leaves, the same join succeeds.
  EXPECT_EQ(t.Join(kBlockMs), PLAT_WAIT_TIMEOUT);
  EXPECT_FALSE(probe.entered);
  plat_LockLeave(&lock);
  EXPECT_EQ(t.Join(), 0u);
  EXPECT_TRUE(probe.entered);
  plat_LockDestroy(&lock);
}

// ---------------------------------------------------------------------------
// Waitables and waits

TEST(PlatWait, EventIsAutoReset) {
  PlatEvent *ev = plat_EventCreate(true);
  ASSERT_NE(ev, nullptr);
  // The successful wait resets the event, so the second one finds nothing.
  EXPECT_EQ(plat_Wait(ev, 0), 0u);
  EXPECT_EQ(plat_Wait(ev, 0), PLAT_WAIT_TIMEOUT);
  EXPECT_TRUE(plat_EventSet(ev));
  EXPECT_TRUE(plat_EventSet(ev));  // a set event stays set once, it does not count
  EXPECT_EQ(plat_Wait(ev, 0), 0u);
  EXPECT_EQ(plat_Wait(ev, 0), PLAT_WAIT_TIMEOUT);
  plat_WaitableClose(ev);
}

TEST(PlatWait, TimedWaitBlocksForItsTimeOut) {
  PlatEvent *ev = plat_EventCreate(false);
  uint64_t start = plat_TickCountMs();
  EXPECT_EQ(plat_Wait(ev, 60), PLAT_WAIT_TIMEOUT);
  EXPECT_GE(plat_TickCountMs() - start, 60u);
  plat_WaitableClose(ev);
}

struct SemCreateCase {
  const char *name;
  int32_t initial;
  int32_t maximum;
  bool valid;
};

TEST(PlatWait, SemaphoreCreationChecksItsCounts) {
  const SemCreateCase cases[] = {
      {"zero of one", 0, 1, true},   {"full", 3, 3, true},
      {"negative initial", -1, 1, false}, {"initial above maximum", 2, 1, false},
      {"zero maximum", 0, 0, false},      {"negative maximum", 0, -4, false},
  };
  for (const auto &c : cases) {
    PlatSemaphore *sem = plat_SemCreate(c.initial, c.maximum);
    EXPECT_EQ(sem != nullptr, c.valid) << c.name;
    // Also reached with null for the rejected counts, so closing null must do nothing.
    plat_WaitableClose(sem);
  }
}

TEST(PlatWait, SemaphoreReleasePastMaximumChangesNothing) {
  PlatSemaphore *sem = plat_SemCreate(1, 2);
  // The count goes from 1 to 2. The next release would exceed the maximum, returns 0 and leaves 2,
  // as the two successful waits and the time-out show.
  EXPECT_EQ(plat_SemRelease(sem), 1);
  EXPECT_EQ(plat_SemRelease(sem), 0);  // would be 3 of 2
  EXPECT_EQ(plat_Wait(sem, 0), 0u);
  EXPECT_EQ(plat_Wait(sem, 0), 0u);
  EXPECT_EQ(plat_Wait(sem, 0), PLAT_WAIT_TIMEOUT);
  plat_WaitableClose(sem);
}

// State of an event (0/1) and a semaphore (count) before and after one wait
// over {event, semaphore}.
struct WaitCase {
  const char *name;
  bool waitAll;
  bool eventSet;
  int32_t semCount;
  uint32_t expected;
  bool eventAfter;
  int32_t semAfter;
};

// Counts what is left in a semaphore by taking it all.
int32_t Drain(PlatSemaphore *sem) {
  // Destructive: the semaphore is at zero afterwards, so a test that still needs a count must
  // release it again.
  int32_t n = 0;
  while (plat_Wait(sem, 0) == 0) n++;
  return n;
}

TEST(PlatWait, WaitMultipleTakesOnlyWhatItReports) {
  // With both signalled, a wait for any reports index 0 and takes the event, leaving the semaphore
  // at 2. A wait for all takes both, so the count falls to 1. If one of them is missing, the wait
  // for all times out and the other keeps its state.
  const WaitCase cases[] = {
      {"any, both: lowest index, semaphore untouched", false, true, 2, 0, false, 2},
      {"any, semaphore only", false, false, 2, 1, false, 1},
      {"any, none", false, false, 0, PLAT_WAIT_TIMEOUT, false, 0},
      {"all, both: both consumed", true, true, 2, 0, false, 1},
      {"all, event only: nothing consumed", true, true, 0, PLAT_WAIT_TIMEOUT, true, 0},
      {"all, semaphore only: nothing consumed", true, false, 1, PLAT_WAIT_TIMEOUT, false, 1},
  };
  for (const auto &c : cases) {
    PlatEvent *ev = plat_EventCreate(c.eventSet);
    PlatSemaphore *sem = plat_SemCreate(c.semCount, 8);
    PlatWaitable *items[] = {ev, sem};
    EXPECT_EQ(plat_WaitMultiple(items, 2, c.waitAll, 20), c.expected) << c.name;
    // This check consumes the event as well, so it can be made only once per case.
    EXPECT_EQ(plat_Wait(ev, 0) == 0, c.eventAfter) << c.name;
    EXPECT_EQ(Drain(sem), c.semAfter) << c.name;
    plat_WaitableClose(ev);
    plat_WaitableClose(sem);
  }
}

TEST(PlatWait, BadArgumentsFail) {
  PlatEvent *a = plat_EventCreate(true);
  PlatEvent *b = plat_EventCreate(false);
  PlatWaitable *many[65];
  // The same event fills all slots. A wait for any accepts such repeats, whereas a wait for all
  // rejects them, as the array with the event twice shows.
  for (auto &m : many) m = a;
  PlatWaitable *withNull[] = {a, nullptr};
  PlatWaitable *twice[] = {a, a};
  EXPECT_EQ(plat_WaitMultiple(many, 0, false, 0), PLAT_WAIT_FAILED);
  EXPECT_EQ(plat_WaitMultiple(many, 65, false, 0), PLAT_WAIT_FAILED);
  EXPECT_EQ(plat_WaitMultiple(nullptr, 1, false, 0), PLAT_WAIT_FAILED);
  EXPECT_EQ(plat_WaitMultiple(withNull, 2, false, 0), PLAT_WAIT_FAILED);
  EXPECT_EQ(plat_WaitMultiple(twice, 2, true, 0), PLAT_WAIT_FAILED);
  EXPECT_EQ(plat_Wait(nullptr, 0), PLAT_WAIT_FAILED);
  // Returns index 0 because the event is still set: the rejected calls above took nothing from it.
  EXPECT_EQ(plat_WaitMultiple(many, 64, false, 0), 0u);  // 64 is allowed; any may repeat
  EXPECT_FALSE(plat_EventSet(nullptr));
  EXPECT_EQ(plat_SemRelease(nullptr), 0);
  EXPECT_EQ(plat_SemRelease(b), 0);  // an event is no semaphore
  plat_WaitableClose(a);
  plat_WaitableClose(b);
}

struct WaitAllArgs {
  PlatWaitable *items[2];
  std::atomic<uint32_t> result{0xABCD};
};

int32_t WaitAllInfinite(void *arg) {
  auto *p = static_cast<WaitAllArgs *>(arg);
  p->result = plat_WaitMultiple(p->items, 2, true, PLAT_INFINITE);
  return 0;
}

TEST(PlatWait, WaitAllBlocksUntilEveryItemIsSignalled) {
  PlatEvent *ev = plat_EventCreate(false);
  PlatSemaphore *sem = plat_SemCreate(0, 1);
  WaitAllArgs args{{ev, sem}};
  TestThread t(WaitAllInfinite, &args);
  // With the semaphore alone signalled the thread must stay blocked, and the count must still be
  // there for Drain to take.
  ASSERT_EQ(plat_SemRelease(sem), 1);
  EXPECT_EQ(t.Join(kBlockMs), PLAT_WAIT_TIMEOUT);
  EXPECT_EQ(Drain(sem), 1);  // the blocked wait-all held nothing back
  // Drain has just taken the count, so it is given back before the event completes the pair.
  ASSERT_EQ(plat_SemRelease(sem), 1);
  ASSERT_TRUE(plat_EventSet(ev));
  EXPECT_EQ(t.Join(), 0u);
  EXPECT_EQ(args.result, 0u);
  EXPECT_EQ(plat_Wait(ev, 0), PLAT_WAIT_TIMEOUT);
  EXPECT_EQ(Drain(sem), 0);
  plat_WaitableClose(ev);
  plat_WaitableClose(sem);
}

int32_t WaitEventInfinite(void *arg) {
  return static_cast<int32_t>(plat_Wait(static_cast<PlatEvent *>(arg), PLAT_INFINITE));
}

TEST(PlatWait, OneSetReleasesOneOfTwoWaiters) {
  PlatEvent *ev = plat_EventCreate(false);
  TestThread a(WaitEventInfinite, ev);
  TestThread b(WaitEventInfinite, ev);
  // A thread's waitable is signalled when the thread ends, so waiting on the pair tells which
  // waiter was released without knowing the order in advance.
  PlatWaitable *ends[] = {plat_ThreadWaitable(a.get()), plat_ThreadWaitable(b.get())};
  EXPECT_EQ(plat_WaitMultiple(ends, 2, false, kBlockMs), PLAT_WAIT_TIMEOUT);
  ASSERT_TRUE(plat_EventSet(ev));
  uint32_t first = plat_WaitMultiple(ends, 2, false, kFinishMs);
  ASSERT_LT(first, 2u);
  // first is 0 or 1, so 1 - first is the index of the thread that should still be waiting.
  PlatWaitable *other = ends[1 - first];
  // One set must not release both waiters; the second needs a set of its own.
  EXPECT_EQ(plat_Wait(other, kBlockMs), PLAT_WAIT_TIMEOUT);
  ASSERT_TRUE(plat_EventSet(ev));
  EXPECT_EQ(plat_Wait(other, kFinishMs), 0u);
  plat_WaitableClose(ev);
}

// ---------------------------------------------------------------------------
// Threads

struct IdProbe {
  std::atomic<uint32_t> seen{0};
};

int32_t RecordId(void *arg) {
  static_cast<IdProbe *>(arg)->seen = plat_ThreadId();
  return 0;
}

TEST(PlatThread, StartPublishesTheThreadId) {
  IdProbe probe;
  TestThread t(RecordId, &probe);
  ASSERT_NE(t.get(), nullptr);
  EXPECT_NE(t.id(), 0u);
  EXPECT_EQ(plat_ThreadGetId(t.get()), t.id());
  ASSERT_EQ(t.Join(), 0u);
  EXPECT_EQ(probe.seen, t.id());
  EXPECT_NE(t.id(), plat_ThreadId());
}

TEST(PlatThread, StartWithoutMemoryFails) {
  // The first allocation after this line fails. The start must then return null and leave the
  // caller's id at 77.
  HeapFailAt fail(1);
  uint32_t id = 77;
  EXPECT_EQ(plat_ThreadStart(RecordId, nullptr, &id), nullptr);
  EXPECT_EQ(id, 77u);
}

struct JoinArgs {
  PlatThread *target;
  std::atomic<uint32_t> result{0xABCD};
};

int32_t JoinTarget(void *arg) {
  auto *p = static_cast<JoinArgs *>(arg);
  p->result = plat_ThreadJoin(p->target, PLAT_INFINITE);
  return 0;
}

TEST(PlatThread, JoinWorksFromManyThreadsAndManyTimes) {
  PlatEvent *go = plat_EventCreate(false);
  // Declared before the joining threads, so it is destroyed after them and its record stays valid
  // for their joins.
  TestThread target(WaitEventInfinite, go);
  JoinArgs j1{target.get()}, j2{target.get()}, j3{target.get()};
  TestThread a(JoinTarget, &j1), b(JoinTarget, &j2), c(JoinTarget, &j3);
  EXPECT_EQ(target.Join(kBlockMs), PLAT_WAIT_TIMEOUT);
  ASSERT_TRUE(plat_EventSet(go));
  for (const TestThread *t : {&a, &b, &c}) EXPECT_EQ(t->Join(), 0u);
  for (const JoinArgs *j : {&j1, &j2, &j3}) EXPECT_EQ(j->result, 0u);
  // The ended state is not used up by a join, unlike an auto-reset event, so even a join that may
  // not wait succeeds again and again.
  EXPECT_EQ(target.Join(0), 0u);
  EXPECT_EQ(target.Join(0), 0u);
  plat_WaitableClose(go);
}

int32_t ReturnArg(void *arg) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(arg)); }

TEST(PlatThread, ExitCodeAndStateAfterTheRoutineReturns) {
  const int32_t codes[] = {0, 259, -7, INT32_MAX};
  for (int32_t code : codes) {
    // The exit code travels in the pointer argument itself, so no storage has to outlive the
    // thread.
    TestThread t(ReturnArg, reinterpret_cast<void *>(static_cast<intptr_t>(code)));
    ASSERT_EQ(t.Join(), 0u);
    int32_t exitCode = 12345;
    EXPECT_TRUE(plat_ThreadExitCode(t.get(), &exitCode));
    EXPECT_EQ(exitCode, code);
    EXPECT_FALSE(plat_ThreadIsRunning(t.get())) << code;
    // A stop request that comes after the end is refused and must not replace the routine's exit
    // code with 5.
    EXPECT_FALSE(plat_ThreadRequestStop(t.get(), 5));  // nothing left to stop
    EXPECT_TRUE(plat_ThreadExitCode(t.get(), &exitCode));
    EXPECT_EQ(exitCode, code);
  }
}

// Exit hook bookkeeping: what the hook saw, in order with the routine.
std::atomic<int> g_step{0};
std::atomic<uint32_t> g_hookThread{0};
std::atomic<int> g_hookStep{0};
std::atomic<bool> g_hookStopSeen{false};

// Runs at the end of each platform thread once registered and overwrites the recorded values, so a
// test must read them before it starts another thread.
void RecordingHook() {
  g_hookThread = plat_ThreadId();
  g_hookStep = ++g_step;
  g_hookStopSeen = plat_ThreadStopRequested();
}

int32_t StepRoutine(void *) {
  ++g_step;
  return 3;
}

TEST(PlatThread, ExitHooksRunOnTheThreadAfterItsRoutine) {
  ASSERT_TRUE(plat_ThreadAddExitHook(RecordingHook));
  ASSERT_TRUE(plat_ThreadAddExitHook(RecordingHook));  // twice keeps one
  // Reset before the start, so that the routine counts 1 and the hook 2. A hook registered twice
  // and run twice would bring the count to 3.
  g_step = 0;
  TestThread t(StepRoutine);
  ASSERT_EQ(t.Join(), 0u);
  EXPECT_EQ(g_hookThread, t.id());
  EXPECT_EQ(g_hookStep, 2);  // after the routine, once
  EXPECT_EQ(g_step, 2);
}

struct StopArgs {
  PlatEvent *ev;
  std::atomic<uint32_t> firstWait{0xABCD};
  std::atomic<uint32_t> secondWait{0xABCD};
  std::atomic<bool> stopSeen{false};
};

int32_t WaitTwice(void *arg) {
  auto *p = static_cast<StopArgs *>(arg);
  p->firstWait = plat_Wait(p->ev, PLAT_INFINITE);
  // Polls with no waiting time, so a failure here comes from the pending stop request and not from
  // a time-out.
  p->secondWait = plat_Wait(p->ev, 0);
  p->stopSeen = plat_ThreadStopRequested();
  return 1;
}

TEST(PlatThread, StopRequestFailsTheCurrentAndEveryLaterWait) {
  g_step = 0;
  // Registered again so that this test also works when run alone; if the hook is already there,
  // the call still succeeds.
  ASSERT_TRUE(plat_ThreadAddExitHook(RecordingHook));
  PlatEvent *ev = plat_EventCreate(false);
  StopArgs args{ev};
  TestThread t(WaitTwice, &args);
  // Makes sure that the thread has settled in its first wait before the stop request is sent.
  EXPECT_EQ(t.Join(kBlockMs), PLAT_WAIT_TIMEOUT);
  EXPECT_TRUE(plat_ThreadIsRunning(t.get()));
  // The code given here becomes the thread's exit code, in place of the 1 that the routine
  // returns.
  EXPECT_TRUE(plat_ThreadRequestStop(t.get(), 42));
  EXPECT_FALSE(plat_ThreadIsRunning(t.get()));  // asked to end: runs nothing more of use
  ASSERT_EQ(t.Join(), 0u);
  EXPECT_EQ(args.firstWait, PLAT_WAIT_FAILED);
  EXPECT_EQ(args.secondWait, PLAT_WAIT_FAILED);  // even a poll fails
  EXPECT_TRUE(args.stopSeen);
  // The hook also runs on a stopped thread, and it can still see the request.
  EXPECT_TRUE(g_hookStopSeen);
  EXPECT_EQ(g_hookThread, t.id());
  int32_t code = 0;
  EXPECT_TRUE(plat_ThreadExitCode(t.get(), &code));
  EXPECT_EQ(code, 42);
  ASSERT_TRUE(plat_EventSet(ev));
  EXPECT_EQ(plat_Wait(ev, 0), 0u);  // the failed waits took nothing
  plat_WaitableClose(ev);
}

TEST(PlatThread, CloseBeforeTheEndLeavesTheThreadToFinish) {
  PlatEvent *go = plat_EventCreate(false);
  PlatEvent *done = plat_EventCreate(false);
  // Lives on this test's stack, so the test must not return while the thread can still read it;
  // the wait on done covers that.
  struct Args {
    PlatEvent *go, *done;
  } args{go, done};
  PlatThread *t = plat_ThreadStart(
      [](void *a) -> int32_t {
        auto *p = static_cast<Args *>(a);
        plat_Wait(p->go, PLAT_INFINITE);
        plat_EventSet(p->done);
        return 0;
      },
      &args, nullptr);
  ASSERT_NE(t, nullptr);
  plat_ThreadClose(t);  // the record lives on until the thread has ended
  ASSERT_TRUE(plat_EventSet(go));
  EXPECT_EQ(plat_Wait(done, kFinishMs), 0u);
  usleep(50 * 1000);  // let it end; ASan reports a use after free if it touched a freed record
  plat_WaitableClose(go);
  plat_WaitableClose(done);
}

// ---------------------------------------------------------------------------
// Once and thread-local storage

std::atomic<int> g_onceRuns{0};
PlatOnce g_once = PLAT_ONCE_INIT;

void SlowOnce() {
  // The pause gives the other threads time to arrive while the function is still running. The
  // count goes up only afterwards, so a caller let through too early would see 0.
  usleep(20 * 1000);
  ++g_onceRuns;
}

struct OnceArgs {
  PlatEvent *gate;
  std::atomic<int> runsSeen{-1};
};

int32_t CallOnce(void *arg) {
  auto *p = static_cast<OnceArgs *>(arg);
  plat_Wait(p->gate, PLAT_INFINITE);
  plat_Once(&g_once, SlowOnce);
  p->runsSeen = g_onceRuns.load();
  return 0;
}

TEST(PlatOnce, EightThreadsRunItOnce) {
  // Starts at zero to hold the threads at the gate; the eight releases then let them reach
  // plat_Once close together.
  PlatSemaphore *gate = plat_SemCreate(0, 8);
  OnceArgs args[8];
  std::vector<PlatThread *> threads;
  for (auto &a : args) {
    // The gate has to be in place before the thread starts, since the routine reads it at once.
    a.gate = gate;
    threads.push_back(plat_ThreadStart(CallOnce, &a, nullptr));
  }
  for (int i = 0; i < 8; i++) plat_SemRelease(gate);
  for (PlatThread *t : threads) {
    EXPECT_EQ(plat_ThreadJoin(t, kFinishMs), 0u);
    plat_ThreadClose(t);
  }
  EXPECT_EQ(g_onceRuns, 1);
  for (const auto &a : args) EXPECT_EQ(a.runsSeen, 1);  // nobody returned before it was done
  plat_WaitableClose(gate);
}

struct TlsArgs {
  PlatTlsKey key;
  // Starts out non-null, so a null found later proves that the thread did read its own empty slot.
  std::atomic<void *> before{reinterpret_cast<void *>(1)};
  std::atomic<void *> after{nullptr};
};

int32_t UseTls(void *arg) {
  auto *p = static_cast<TlsArgs *>(arg);
  p->before = plat_TlsGet(p->key);
  // Stores a value that differs from the main thread's under the same key; afterwards each thread
  // must still find its own.
  plat_TlsSet(p->key, p);
  p->after = plat_TlsGet(p->key);
  return 0;
}

TEST(PlatTls, ValuesArePerThread) {
  PlatTlsKey key;
  ASSERT_TRUE(plat_TlsAlloc(&key));
  int mine = 0;
  ASSERT_TRUE(plat_TlsSet(key, &mine));
  TlsArgs args{key};
  {
    TestThread t(UseTls, &args);
    ASSERT_EQ(t.Join(), 0u);
  }
  EXPECT_EQ(args.before, nullptr);
  EXPECT_EQ(args.after, &args);
  EXPECT_EQ(plat_TlsGet(key), &mine);
  plat_TlsFree(key);
}

// ---------------------------------------------------------------------------
// Process information

TEST(PlatProc, IdsAreTheKernels) {
  EXPECT_EQ(plat_ProcessId(), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(plat_ThreadId(), static_cast<uint32_t>(gettid()));
  EXPECT_TRUE(plat_CheckPlatform());
  EXPECT_EQ(PLAT_PATH_SEP, '/');
}

TEST(PlatProc, ThreadIdIsTheChildsOwnAfterFork) {
  uint32_t parent = plat_ThreadId();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child answers through its exit status and uses _exit, which skips the exit handlers and
  // buffered output inherited from the parent. An id remembered from before the fork would equal
  // the parent's and give 1.
  if (pid == 0) _exit(plat_ThreadId() == static_cast<uint32_t>(gettid()) && plat_ThreadId() != parent ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The discriminator is read once: every thread sees the same value. A
// forked child is another process and reads its own (equal to the parent's
// with a chance of 2^-32, twice in a row never in practice).
TEST(PlatProc, DiscriminatorIsOnePerProcess) {
  const uint32_t first = plat_ProcessDiscriminator();
  EXPECT_EQ(plat_ProcessDiscriminator(), first);
  // Zero until the thread stores its reading, which is then compared with the value read on the
  // main thread.
  std::atomic<uint32_t> seen{0};
  PlatThread *t = plat_ThreadStart(
      [](void *a) -> int32_t {
        static_cast<std::atomic<uint32_t> *>(a)->store(plat_ProcessDiscriminator());
        return 0;
      },
      &seen, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(plat_ThreadJoin(t, kFinishMs), 0u);
  plat_ThreadClose(t);
  EXPECT_EQ(seen.load(), first);

  int differing = 0;
  for (int round = 0; round < 2; ++round) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const uint32_t child = plat_ProcessDiscriminator();
      _exit(write(pipeFds[1], &child, sizeof child) == static_cast<ssize_t>(sizeof child) ? 0 : 1);
    }
    // The parent gives up its write end so that a child that dies without writing leads to end of
    // file and not to an endless read.
    close(pipeFds[1]);
    uint32_t child = 0;
    EXPECT_EQ(read(pipeFds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (child != first) ++differing;
  }
  // One of the two children may draw the parent's value by chance, so a single difference is
  // enough.
  EXPECT_GE(differing, 1);
  EXPECT_EQ(plat_ProcessDiscriminator(), first);
}

TEST(PlatProc, UserNameIsTheEffectiveUsers) {
  passwd *pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  // Looked up by effective user id, which differs from the real one when the program runs with
  // changed rights.
  EXPECT_STREQ(plat_UserName(), pw->pw_name);
}

TEST(PlatProc, CommandLineAndArgv0ComeFromTheArguments) {
  std::vector<std::string> argv = testing::internal::GetArgvs();
  ASSERT_FALSE(argv.empty());
  std::string joined;
  // A single blank goes between arguments and none before the first: {"t", "-x"} gives "t -x".
  for (const auto &a : argv) joined += (joined.empty() ? "" : " ") + a;
  EXPECT_EQ(plat_Argv0(), argv[0]);
  EXPECT_EQ(plat_CommandLine(), joined);
  EXPECT_EQ(plat_Argv0(), plat_Argv0());  // read once: the same text every time
}

// Sets or unsets an environment variable for a scope.
class EnvScope {
 public:
  EnvScope(const char *name, const char *value) : name_(name) {
    if (const char *old = getenv(name)) {
      had_ = true;
      // Copied because the text getenv returns may be changed or freed by the setenv that follows.
      old_ = old;
    }
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~EnvScope() {
    // A variable that was unset before is removed again and not left empty. The name is kept as a
    // pointer, so it must outlive the scope.
    if (had_) setenv(name_, old_.c_str(), 1); else unsetenv(name_);
  }

 private:
  const char *name_;
  bool had_ = false;
  std::string old_;
};

TEST(PlatProc, TempDirTakesTmpdirOnlyWhenItIsADirectory) {
  TempDir dir;
  std::string file = dir.Write("plain", "x");
  // The cases borrow the texts of dir and file, which stay alive for the whole loop.
  struct Case {
    const char *name;
    const char *value;
    std::string expected;
  } cases[] = {
      {"directory", dir.path().c_str(), dir.path()},
      {"missing", "/nonexistent/zora-tmp", "/tmp"},
      {"plain file", file.c_str(), "/tmp"},
      {"empty", "", "/tmp"},
      {"unset", nullptr, "/tmp"},
  };
  for (const auto &c : cases) {
    // Built inside the loop, so each case starts from the original value of TMPDIR.
    EnvScope env("TMPDIR", c.value);
    EXPECT_EQ(plat_TempDir(), c.expected) << c.name;
  }
}

void LocalFunction() {}

TEST(PlatProc, ModulePathAndBase) {
  char exe[PATH_MAX];
  // readlink adds no terminator, so one byte is held back and the end is marked by hand.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  char buf[PATH_MAX];
  ASSERT_TRUE(plat_ModulePath(reinterpret_cast<const void *>(&LocalFunction), buf, sizeof buf));
  EXPECT_STREQ(buf, exe);

  // Any address inside the library will do; the function is looked up but not called.
  void *libcFn = plat_DlSym(plat_DlOpen("libc.so.6", PLAT_DL_NOW), "getpid");
  ASSERT_NE(libcFn, nullptr);
  ASSERT_TRUE(plat_ModulePath(libcFn, buf, sizeof buf));
  EXPECT_NE(std::string(buf).find("libc.so.6"), std::string::npos) << buf;

  EXPECT_NE(plat_ModuleBase(reinterpret_cast<const void *>(&LocalFunction)), nullptr);
  EXPECT_NE(plat_ModuleBase(libcFn), plat_ModuleBase(reinterpret_cast<const void *>(&LocalFunction)));

  // Four bytes cannot hold the path. The call must fail and leave an empty text, not a cut-off
  // path that could pass for a real one.
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_FALSE(plat_ModulePath(reinterpret_cast<const void *>(&LocalFunction), small, sizeof small));
  EXPECT_EQ(small[0], '\0');
  EXPECT_FALSE(plat_ModulePath(nullptr, buf, sizeof buf));
}

// ---------------------------------------------------------------------------
// Dynamic loading

TEST(PlatDl, FailuresKeepTheirReason) {
  EXPECT_EQ(plat_DlOpen("libzora-no-such-library.so", PLAT_DL_NOW), nullptr);
  EXPECT_NE(std::string(plat_DlError()).find("libzora-no-such-library.so"), std::string::npos);
  void *libc = plat_DlOpen("libc.so.6", PLAT_DL_NOW);
  ASSERT_NE(libc, nullptr);
  EXPECT_EQ(plat_DlSym(libc, "zora_no_such_symbol"), nullptr);
  EXPECT_NE(std::string(plat_DlError()).find("zora_no_such_symbol"), std::string::npos);
  // After two failures the handle still works: a real symbol is found and can be called.
  auto len = reinterpret_cast<size_t (*)(const char *)>(plat_DlSym(libc, "strlen"));
  ASSERT_NE(len, nullptr);
  EXPECT_EQ(len("abc"), 3u);
}

// Loading state is process-wide and sticky, so this runs in a child process;
// the child reports the first step that went wrong on stderr.
int NoLoadAndGlobalSteps() {
  const char *lib = "libodbcinst.so.2";
  const char *sym = "SQLGetPrivateProfileString";
  auto fail = [](const char *step) {
    fprintf(stderr, "step failed: %s (%s)\n", step, plat_DlError());
    return 1;
  };
  // Must come first, while the library is not yet loaded; any earlier load in this process would
  // spoil the step.
  if (plat_DlOpen(lib, PLAT_DL_NOLOAD)) return fail("no-load before loading");
  void *local = plat_DlOpen(lib, PLAT_DL_NOW);
  if (!local) return fail("load");
  if (!plat_DlSym(local, sym)) return fail("symbol of the library");
  // A null handle searches the global scope, where a plain load must not have put the library's
  // symbols.
  if (plat_DlSym(nullptr, sym)) return fail("local load published the symbol");
  // Finds the loaded library, returns the same handle and promotes it to global scope, which the
  // next step relies on.
  if (plat_DlOpen(lib, PLAT_DL_NOLOAD | PLAT_DL_GLOBAL) != local) return fail("no-load after loading");
  if (!plat_DlSym(nullptr, sym)) return fail("global scope after promotion");
  return 0;
}

TEST(PlatDl, NoLoadFindsOnlyLoadedLibrariesAndGlobalPublishesSymbols) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, not a fork of this one
  // exit turns the returned step result into the child's status; 0 means that no step failed.
  EXPECT_EXIT(exit(NoLoadAndGlobalSteps()), testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Message boxes

std::vector<std::string> *g_lines = nullptr;
// The sink takes nothing but the line, so the destination has to be a global. It must be set
// before the sink is installed and stay valid until the sink is removed.
void CollectLine(const char *line) { g_lines->push_back(line); }

TEST(PlatUi, MessageBoxHandsOneLineToTheSink) {
  struct Case {
    const char *name;
    const char *text;
    const char *caption;
    const char *line;
  } cases[] = {
      {"caption and text", "Unable to initialize the ODBC layer.", "Tarnwick ODBC",
       "Tarnwick ODBC: Unable to initialize the ODBC layer."},
      {"line breaks become blanks", "Session debugging is enabled.\nCheck x for details.", "C",
       "C: Session debugging is enabled. Check x for details."},
      {"CR LF gives two blanks", "a\r\nb", "C", "C: a  b"},
      {"no caption", "text", nullptr, "text"},
      {"empty caption", "text", "", "text"},
      {"no text", nullptr, "C", "C: "},
      {"percent signs stay", "100% %s %d", "C", "C: 100% %s %d"},
  };
  std::vector<std::string> lines;
  g_lines = &lines;
  // The earlier sink is kept and put back at the end; that call returns CollectLine, the one it
  // replaces.
  PlatMessageSink before = plat_SetMessageSink(CollectLine);
  for (const auto &c : cases) {
    lines.clear();
    // CR and LF each become one blank, so "a\r\nb" shows two. Percent signs come through
    // unchanged, so the text is not treated as a format.
    EXPECT_EQ(plat_MessageBox(c.text, c.caption, 0x10), 1) << c.name;
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0], c.line) << c.name;
  }
  EXPECT_EQ(plat_SetMessageSink(before), CollectLine);
  g_lines = nullptr;
}

TEST(PlatUi, LongTextIsCutOnACharacterBoundary) {
  std::vector<std::string> lines;
  g_lines = &lines;
  PlatMessageSink before = plat_SetMessageSink(CollectLine);
  std::string text(PLAT_MESSAGE_MAX - 1, 'a');
  // The line may hold PLAT_MESSAGE_MAX bytes. One is left after the a's, but the next character
  // needs two, so it is dropped whole and the line ends one byte short.
  text += "\xC3\xA9tail";  // a two-byte character across the limit
  plat_MessageBox(text.c_str(), nullptr, 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string(PLAT_MESSAGE_MAX - 1, 'a'));
  lines.clear();
  // The three bytes of "C: " plus this text come to exactly PLAT_MESSAGE_MAX, which must pass
  // uncut.
  std::string exact(PLAT_MESSAGE_MAX - 3, 'b');
  plat_MessageBox(exact.c_str(), "C", 0);
  EXPECT_EQ(lines[0], "C: " + std::string(PLAT_MESSAGE_MAX - 3, 'b'));
  plat_SetMessageSink(before);
  g_lines = nullptr;
}

// The default sink is the logger, which never writes to stderr.
TEST(PlatUi, DefaultSinkIsTheLoggerNotStderr) {
  // Null selects the default sink. Both captures are set up before the message, so the text must
  // show in the log and nothing on stderr.
  plat_SetMessageSink(nullptr);
  StderrCapture err;
  LogCapture log;
  EXPECT_EQ(plat_MessageBox("The driver\nstops.", "Tarnwick ODBC", 0), 1);
  EXPECT_EQ(log.Finish(), "Tarnwick ODBC: The driver stops.\n");
  EXPECT_EQ(err.Finish(), "");
}

// Distinct hooks, so that the table fills up.
std::atomic<int> g_fillerHits{0};
template <int N>
void FillerHook() {
  // Adding N gives each instance a body of its own, so a linker that merges identical functions
  // cannot make two hooks share an address and pass for one.
  g_fillerHits += N;
}

// Fills the process-wide hook table: true when it refuses exactly the hooks
// beyond its bound, keeps refusing, and still accepts one it holds.
int FillHookTable() {
  const PlatThreadExitHook hooks[] = {FillerHook<1>, FillerHook<2>, FillerHook<3>, FillerHook<4>,
                                      FillerHook<5>, FillerHook<6>, FillerHook<7>, FillerHook<8>,
                                      FillerHook<9>, FillerHook<10>};
  uint32_t accepted = 0;
  // Hooks are offered in order, so a full table refuses the last ones. The first is in the table
  // and the tenth is not, which the next check relies on.
  for (PlatThreadExitHook h : hooks) accepted += plat_ThreadAddExitHook(h) ? 1 : 0;
  // Offering a hook that is already held succeeds even when the table is full; a new one and null
  // are still refused.
  bool ok = accepted == PLAT_MAX_EXIT_HOOKS && plat_ThreadAddExitHook(hooks[0]) &&
            !plat_ThreadAddExitHook(hooks[9]) && !plat_ThreadAddExitHook(nullptr);
  return ok ? 0 : 1;
}

TEST(PlatThread, ExitHookTableIsBounded) {
  // In a fresh child process: the table cannot be emptied again.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child's exit status is 0 when the table behaved as expected and 1 otherwise.
  EXPECT_EXIT(exit(FillHookTable()), testing::ExitedWithCode(0), "");
}

}  // namespace
