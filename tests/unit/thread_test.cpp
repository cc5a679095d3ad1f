// Thread, event, semaphore, wait-set and critical-section records, including
// THR_Terminate as a stop request that the thread's waits honour.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>

#include "platform/plat_proc.h"
#include "platform/plat_sync.h"
#include "platform/plat_thread.h"
#include "tests/support/capture.h"
#include "util/thread.h"

namespace {

// A probe that expects blocking always costs this whole time, so it is kept short.
constexpr uint32_t kBlockMs = 100;    // "still blocked" probe
constexpr uint32_t kFinishMs = 5000;  // "has finished" bound

// Waits up to ms for the record's thread to end: true when it has.
bool EndsWithin(ThreadRec *rec, uint32_t ms) {
  // A result of 0 means the thread has ended; a timeout gives something else. The record stays
  // open either way, so it can be probed again and joined later.
  return plat_ThreadJoin(THR_Handle(rec), ms) == 0;
}

// Takes every count of a semaphore without blocking; the number taken.
int32_t Drain(SemaphoreRec *sem) {
  // The counting uses the semaphore up: after a result of 2 the next call gives 0. Tests therefore
  // call it once their other checks on the count are done.
  int32_t n = 0;
  while (plat_Wait(SEM_Handle(sem), 0) == 0) n++;
  return n;
}

// Looking also takes the signal, since a successful wait resets the event. A test that needs the
// event afterwards must set it again.
bool EventIsSet(EventRec *ev) { return plat_Wait(EVT_Handle(ev), 0) == 0; }

// 259 is the code by which Win32 reports a thread that is still active, so a routine that returns
// it shows whether the running state is wrongly derived from the exit code.
int32_t Return259(void *) { return 259; }

TEST(Thr, FinishedThreadIsNotRunningAndJoinsAtOnce) {
  ThreadStart start{Return259, nullptr};
  ThreadRec rec{};
  ASSERT_EQ(THR_Start(&rec, &start), &rec);
  ASSERT_NE(THR_Handle(&rec), nullptr);
  // The record points at the caller's ThreadStart and holds no copy, so start has to live as long
  // as the record uses it.
  EXPECT_EQ(rec.start, &start);
  EXPECT_NE(rec.threadId, 0u);
  // The end is awaited first; without this the running check below would race with the thread.
  ASSERT_TRUE(EndsWithin(&rec, kFinishMs));
  EXPECT_EQ(THR_IsRunning(&rec), 0);  // 259 is the routine's result, not "still active"
  uint64_t before = plat_TickCountMs();
  EXPECT_EQ(THR_Join(&rec), 1);
  // Joining does not use up the end of the thread, so a second join succeeds as quickly as the
  // first.
  EXPECT_EQ(THR_Join(&rec), 1);
  EXPECT_LT(plat_TickCountMs() - before, 1000u);
  int32_t code = 0;
  EXPECT_TRUE(plat_ThreadExitCode(THR_Handle(&rec), &code));
  EXPECT_EQ(code, 259);
  THR_Close(&rec);
  EXPECT_EQ(THR_Handle(&rec), nullptr);
}

TEST(Thr, FailedStartLeavesAnEmptyHandle) {
  ThreadStart start{Return259, nullptr};
  ThreadRec rec{};
  {
    // The failure is limited to this block, so the checks after it run with normal allocation.
    HeapFailAt fail(1);
    THR_Start(&rec, &start);
  }
  EXPECT_EQ(THR_Handle(&rec), nullptr);
  EXPECT_EQ(THR_IsRunning(&rec), 0);
  // With an empty handle, join and terminate report 0 and return without waiting.
  EXPECT_EQ(THR_Join(&rec), 0);
  EXPECT_EQ(THR_Terminate(&rec, 1), 0);
  THR_Close(&rec);
}

// --- Events

int32_t WaitEvent(void *arg) { return EVT_Wait(static_cast<EventRec *>(arg)); }

// The first set is spent by a wait on this thread, so the new thread's wait has to block until the
// second set. The routine returns EVT_Wait's result, which makes it readable as the thread's exit
// code.
TEST(Evt, OneSetSatisfiesExactlyOneWait) {
  EventRec ev{};
  ASSERT_NE(EVT_Create(&ev, 0), nullptr);
  ASSERT_EQ(EVT_Set(&ev), 1);
  EXPECT_EQ(EVT_Wait(&ev), 1);

  ThreadStart start{WaitEvent, &ev};
  ThreadRec rec{};
  THR_Start(&rec, &start);
  EXPECT_FALSE(EndsWithin(&rec, kBlockMs));  // the next wait blocks
  EXPECT_EQ(THR_IsRunning(&rec), 1);
  ASSERT_EQ(EVT_Set(&ev), 1);
  EXPECT_EQ(THR_Join(&rec), 1);
  int32_t waitResult = 0;
  plat_ThreadExitCode(THR_Handle(&rec), &waitResult);
  EXPECT_EQ(waitResult, 1);
  EXPECT_FALSE(EventIsSet(&ev));  // the set went to that wait
  THR_Close(&rec);
  EVT_Close(&ev);
}

TEST(Evt, CreatedSignalledSatisfiesOneWait) {
  EventRec ev{};
  ASSERT_NE(EVT_Create(&ev, 1), nullptr);
  EXPECT_EQ(EVT_Handle(&ev), ev.handle);
  EXPECT_EQ(EVT_Wait(&ev), 1);
  EXPECT_FALSE(EventIsSet(&ev));
  EVT_Close(&ev);
  EXPECT_EQ(EVT_Handle(&ev), nullptr);
  // Once closed, the event refuses both calls with 0, and the wait does not block.
  EXPECT_EQ(EVT_Set(&ev), 0);
  EXPECT_EQ(EVT_Wait(&ev), 0);
}

// --- Semaphores

int32_t WaitSemaphore(void *arg) { return SEM_Wait(static_cast<SemaphoreRec *>(arg)); }

// Starts at 1 with a maximum of 2. The first release reaches 2, the second is refused, and
// draining finds exactly 2 counts.
TEST(Sem, ReleasePastTheMaximumGivesZeroAndChangesNothing) {
  SemaphoreRec sem{};
  ASSERT_NE(SEM_Create(&sem, 1, 2), nullptr);
  EXPECT_EQ(SEM_Release(&sem), 1);
  EXPECT_EQ(SEM_Release(&sem), 0);
  EXPECT_EQ(Drain(&sem), 2);
  SEM_Close(&sem);
}

TEST(Sem, WaitBlocksAtZeroAndTakesOneCount) {
  SemaphoreRec sem{};
  ASSERT_NE(SEM_Create(&sem, 0, 1), nullptr);
  ThreadStart start{WaitSemaphore, &sem};
  ThreadRec rec{};
  THR_Start(&rec, &start);
  EXPECT_FALSE(EndsWithin(&rec, kBlockMs));
  ASSERT_EQ(SEM_Release(&sem), 1);
  EXPECT_EQ(THR_Join(&rec), 1);
  // The single released count went to the blocked thread, so nothing is left.
  EXPECT_EQ(Drain(&sem), 0);
  THR_Close(&rec);
  SEM_Close(&sem);
}

TEST(Sem, BadCountsGiveAnEmptyHandle) {
  SemaphoreRec sem{};
  // An initial count of 2 above a maximum of 1 is refused, and the record then acts like a closed
  // one.
  EXPECT_EQ(SEM_Create(&sem, 2, 1), nullptr);
  EXPECT_EQ(SEM_Handle(&sem), nullptr);
  EXPECT_EQ(SEM_Wait(&sem), 0);
  EXPECT_EQ(SEM_Release(&sem), 0);
}

// --- Wait sets

TEST(Ws, SixtyFifthHandleIsRefused) {
  EventRec ev{};
  EVT_Create(&ev, 0);
  // The set is not initialised here, so WS_Clear must come before the first add.
  WaitSet set;
  ASSERT_EQ(WS_Clear(&set), &set);
  // The same event may be added repeatedly; each add takes a position, and the limit of 64 counts
  // positions whatever the kind of handle.
  for (int i = 0; i < 64; i++) ASSERT_EQ(WS_AddEvent(&set, &ev), 1) << i;
  EXPECT_EQ(WS_AddEvent(&set, &ev), 0);
  SemaphoreRec sem{};
  SEM_Create(&sem, 0, 1);
  EXPECT_EQ(WS_AddSemaphore(&set, &sem), 0);
  EXPECT_EQ(set.count, 64);
  EVT_Close(&ev);
  SEM_Close(&sem);
}

TEST(Ws, EmptySetGivesMinusOneAtOnce) {
  WaitSet set;
  WS_Clear(&set);
  // Both modes return -1 for an empty set; otherwise the wait could never be satisfied.
  EXPECT_EQ(WS_Wait(&set, 0), -1);
  EXPECT_EQ(WS_Wait(&set, 1), -1);
}

// Event at position 0, semaphore at position 1.
struct WsCase {
  const char *name;
  // 0 is satisfied by one signalled handle, and 1 needs all of them at the same time.
  int32_t waitAll;
  bool eventSet;
  int32_t semCount;
  int32_t expected;
  bool eventAfter;
  int32_t semAfter;
};

// A wait for any takes just the handle it reports, the lowest position winning: with both
// signalled the result is 0 and the semaphore keeps its 1. A wait for all takes one count from
// each, so a semaphore at 2 is left at 1.
TEST(Ws, WaitConsumesOnlyWhatItReports) {
  const WsCase cases[] = {
      {"any, both signalled: 0, semaphore untouched", 0, true, 1, WAIT_OBJECT_0 + 0, false, 1},
      {"any, semaphore only: 1", 0, false, 2, WAIT_OBJECT_0 + 1, false, 1},
      {"any, event only: 0", 0, true, 0, WAIT_OBJECT_0 + 0, false, 0},
      {"all, both signalled: both consumed", 1, true, 2, WAIT_OBJECT_0, false, 1},
  };
  for (const auto &c : cases) {
    EventRec ev{};
    SemaphoreRec sem{};
    EVT_Create(&ev, c.eventSet ? 1 : 0);
    SEM_Create(&sem, c.semCount, 4);
    WaitSet set;
    WS_Clear(&set);
    ASSERT_EQ(WS_AddEvent(&set, &ev), 1);
    ASSERT_EQ(WS_AddSemaphore(&set, &sem), 1);
    EXPECT_EQ(WS_Wait(&set, c.waitAll), c.expected) << c.name;
    // Both checks consume what they find, so they follow the wait, and each case builds new
    // records.
    EXPECT_EQ(EventIsSet(&ev), c.eventAfter) << c.name;
    EXPECT_EQ(Drain(&sem), c.semAfter) << c.name;
    EVT_Close(&ev);
    SEM_Close(&sem);
  }
}

// Lives on the test's stack while the thread reads it, so the thread must be joined before the
// test returns.
struct WsArgs {
  WaitSet *set;
  int32_t waitAll;
};

int32_t WaitSetRoutine(void *arg) {
  auto *a = static_cast<WsArgs *>(arg);
  return WS_Wait(a->set, a->waitAll);
}

TEST(Ws, WaitAllBlocksUntilEveryHandleIsSignalled) {
  EventRec ev{};
  SemaphoreRec sem{};
  EVT_Create(&ev, 0);
  SEM_Create(&sem, 0, 1);
  WaitSet set;
  WS_Clear(&set);
  WS_AddEvent(&set, &ev);
  WS_AddSemaphore(&set, &sem);
  WsArgs args{&set, 1};
  ThreadStart start{WaitSetRoutine, &args};
  ThreadRec rec{};
  THR_Start(&rec, &start);
  // Signals one of the two handles, which must not be enough to end the wait.
  EVT_Set(&ev);
  EXPECT_FALSE(EndsWithin(&rec, kBlockMs));
  EXPECT_TRUE(EventIsSet(&ev));  // a pending wait-all took nothing
  // The probe above took the signal, so the event is set again; without this the wait would never
  // complete.
  EVT_Set(&ev);
  SEM_Release(&sem);
  EXPECT_EQ(THR_Join(&rec), 1);
  // Starts at a value no wait here returns, so the expected 0 must come from the thread.
  int32_t result = -5;
  plat_ThreadExitCode(THR_Handle(&rec), &result);
  EXPECT_EQ(result, static_cast<int32_t>(WAIT_OBJECT_0));
  EXPECT_FALSE(EventIsSet(&ev));
  EXPECT_EQ(Drain(&sem), 0);
  THR_Close(&rec);
  EVT_Close(&ev);
  SEM_Close(&sem);
}

// The event at position 0 is never set, so the result has to be 1, from the thread. The first wait
// lasts until the thread ends, and the second shows that the end was not used up.
TEST(Ws, ThreadEndIsAHandleThatStaysSignalled) {
  ThreadStart start{Return259, nullptr};
  ThreadRec rec{};
  THR_Start(&rec, &start);
  EventRec ev{};
  EVT_Create(&ev, 0);
  WaitSet set;
  WS_Clear(&set);
  WS_AddEvent(&set, &ev);
  ASSERT_EQ(WS_AddThread(&set, &rec), 1);
  EXPECT_EQ(WS_Wait(&set, 0), static_cast<int32_t>(WAIT_OBJECT_0 + 1));
  EXPECT_EQ(WS_Wait(&set, 0), static_cast<int32_t>(WAIT_OBJECT_0 + 1));  // not consumed
  THR_Close(&rec);
  EVT_Close(&ev);
}

TEST(Ws, EmptyHandleInTheSetFails) {
  EventRec ev{};  // never created
  WaitSet set;
  WS_Clear(&set);
  WS_AddEvent(&set, &ev);
  // WAIT_FAILED is unsigned while WS_Wait returns a signed value, hence the cast.
  EXPECT_EQ(static_cast<uint32_t>(WS_Wait(&set, 0)), WAIT_FAILED);
}

// --- THR_Terminate: a stop request, not a kill

std::atomic<uint32_t> g_hookThread{0};
std::atomic<int> g_hookRuns{0};

// Runs on the ending thread itself, so the recorded id is that thread's. The values are atomic
// because two threads touch them.
void TerminateHook() {
  g_hookThread = plat_ThreadId();
  ++g_hookRuns;
}

// Shared by the test and its thread. waitResult starts at -5 to tell a wait that has not returned
// from one that failed (0) or succeeded (1).
struct Worker {
  SemaphoreRec taskReady;
  std::atomic<int32_t> waitResult{-5};
  std::atomic<bool> release{false};  // lets a worker past its busy phase
  std::atomic<bool> reachedBusy{false};
};

int32_t WorkerMain(void *arg) {
  auto *w = static_cast<Worker *>(arg);
  w->waitResult = SEM_Wait(&w->taskReady);
  return 0;
}

TEST(ThrTerminate, EndsAThreadBlockedInSemWait) {
  ASSERT_TRUE(plat_ThreadAddExitHook(TerminateHook));
  // Cleared before the thread starts, so that the count covers this thread's end.
  g_hookRuns = 0;
  Worker w;
  SEM_Create(&w.taskReady, 0, 1);
  ThreadStart start{WorkerMain, &w};
  ThreadRec rec{};
  THR_Start(&rec, &start);
  ASSERT_FALSE(EndsWithin(&rec, kBlockMs));
  EXPECT_EQ(THR_Terminate(&rec, 7), 1);
  EXPECT_EQ(THR_Join(&rec), 1);
  EXPECT_EQ(w.waitResult, 0);  // the wait failed
  EXPECT_EQ(g_hookThread, rec.threadId);
  EXPECT_EQ(g_hookRuns, 1);
  int32_t code = 0;
  EXPECT_TRUE(plat_ThreadExitCode(THR_Handle(&rec), &code));
  // The code given to THR_Terminate replaces the 0 that WorkerMain returns.
  EXPECT_EQ(code, 7);
  EXPECT_EQ(THR_IsRunning(&rec), 0);
  EXPECT_EQ(THR_Terminate(&rec, 9), 0);  // already ended
  // The maximum is 1, so this release would be refused if a count were still there.
  EXPECT_EQ(SEM_Release(&w.taskReady), 1);
  EXPECT_EQ(Drain(&w.taskReady), 1);  // the failed wait took no count
  THR_Close(&rec);
  SEM_Close(&w.taskReady);
}

// Stays in a plain sleep loop, where a stop request has no wait to interrupt, until the test lets
// it go on to SEM_Wait.
int32_t BusyThenWait(void *arg) {
  auto *w = static_cast<Worker *>(arg);
  w->reachedBusy = true;
  while (!w->release) usleep(1000);  // busy outside any platform wait
  w->waitResult = SEM_Wait(&w->taskReady);
  return 0;
}

// The request arrives while the thread is outside any platform wait. It is remembered, so the
// later SEM_Wait fails even though a count is free, and that count stays in the semaphore.
TEST(ThrTerminate, ReturnsWithoutWaitingAndLaterWaitsFail) {
  Worker w;
  SEM_Create(&w.taskReady, 1, 1);  // a count is there, yet the wait must fail
  ThreadStart start{BusyThenWait, &w};
  ThreadRec rec{};
  THR_Start(&rec, &start);
  while (!w.reachedBusy) usleep(1000);
  EXPECT_EQ(THR_Terminate(&rec, 3), 1);  // the thread is busy: this does not wait for it
  // Not running means here that a stop was requested, not that the thread has ended: the next
  // check finds it still alive. Records the thread uses must be kept until THR_Join returns.
  EXPECT_EQ(THR_IsRunning(&rec), 0);
  EXPECT_FALSE(EndsWithin(&rec, kBlockMs));
  w.release = true;
  EXPECT_EQ(THR_Join(&rec), 1);
  EXPECT_EQ(w.waitResult, 0);
  EXPECT_EQ(Drain(&w.taskReady), 1);
  int32_t code = 0;
  plat_ThreadExitCode(THR_Handle(&rec), &code);
  EXPECT_EQ(code, 3);
  THR_Close(&rec);
  SEM_Close(&w.taskReady);
}

int32_t WaitStopOrTask(void *arg) {
  auto *set = static_cast<WaitSet *>(arg);
  return WS_Wait(set, 0);
}

TEST(ThrTerminate, WakesAWaitSetWait) {
  EventRec stop{};
  SemaphoreRec task{};
  EVT_Create(&stop, 0);
  SEM_Create(&task, 0, 1);
  WaitSet set;
  WS_Clear(&set);
  WS_AddEvent(&set, &stop);
  WS_AddSemaphore(&set, &task);
  ThreadStart start{WaitStopOrTask, &set};
  ThreadRec rec{};
  THR_Start(&rec, &start);
  ASSERT_FALSE(EndsWithin(&rec, kBlockMs));
  EXPECT_EQ(THR_Terminate(&rec, 0), 1);
  EXPECT_EQ(THR_Join(&rec), 1);
  // Preset to 1, so that the expected 0 is known to have been written.
  int32_t code = 1;
  plat_ThreadExitCode(THR_Handle(&rec), &code);
  EXPECT_EQ(code, 0);  // the terminate code, not the routine's -1
  THR_Close(&rec);
  EVT_Close(&stop);
  SEM_Close(&task);
}

// --- Critical sections and guards

struct CsProbe {
  CriticalSection *cs;
  // Stays -1 until the other thread has made its attempt.
  std::atomic<int> entered{-1};
};

// The attempt does not block, and a section that was entered is left at once, so the probe changes
// nothing for its caller.
int32_t TryEnterCs(void *arg) {
  auto *p = static_cast<CsProbe *>(arg);
  bool ok = plat_LockTryEnter(p->cs);
  if (ok) CS_Leave(p->cs);
  p->entered = ok ? 1 : 0;
  return 0;
}

// Asks from a second thread, because the owner can enter again and would always succeed. The join
// comes before probe is read and before it goes out of scope.
bool FreeForOthers(CriticalSection *cs) {
  CsProbe probe{cs};
  ThreadStart start{TryEnterCs, &probe};
  ThreadRec rec{};
  THR_Start(&rec, &start);
  EXPECT_EQ(THR_Join(&rec), 1);
  THR_Close(&rec);
  return probe.entered == 1;
}

// Follows the nesting depth: the plain enter makes it 1 and the guard 2, and leaving the guard
// brings it back to 1, so others are still shut out. LockScope does the same through its
// destructor. Only the final CS_Leave frees the section.
TEST(Cs, RecursiveForTheOwnerAndGuardsPair) {
  CriticalSection cs;
  CS_Init(&cs);
  CS_Enter(&cs);
  {
    LockGuard guard;
    LG_Enter(&guard, &cs);
    EXPECT_EQ(guard.section, &cs);
    EXPECT_FALSE(FreeForOthers(&cs));
    LG_Leave(&guard);
  }
  EXPECT_FALSE(FreeForOthers(&cs));
  {
    LockScope scope(&cs);
    EXPECT_FALSE(FreeForOthers(&cs));
  }
  CS_Leave(&cs);
  EXPECT_TRUE(FreeForOthers(&cs));
  {
    LockScope scope(&cs);
    EXPECT_FALSE(FreeForOthers(&cs));
  }
  EXPECT_TRUE(FreeForOthers(&cs));
  CS_Delete(&cs);
}

}  // namespace
