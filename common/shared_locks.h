#pragma once
// How many locks on shared documents this thread holds now (the window's
// thread is where the engine takes them and where boxes come up). While one is
// held, another station that wants the document waits, so nothing may wait
// for a person then: the prompters refuse a box while the count is above
// zero (the scripted one of the tests stops the test; the window's shows
// the box once the locks are let go, answering as a run without a display
// would meanwhile). The lock layer counts; locks that guard no document
// (the one run of a temporary folder, the one station of a user ID) are
// not counted.

namespace common {

int SharedLocksHeld();
void CountSharedLockTaken();
void CountSharedLockReleased();

}  // namespace common
