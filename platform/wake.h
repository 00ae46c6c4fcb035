// Waking the program's main thread from a wait: a signal handler or another
// thread posts a wake-up, and every wait of the program that can sleep long
// (the caller's line, the kernel's wait for a held file) watches the wake
// descriptor beside what it waits for, so that it returns at once. The
// waiter then looks at what it cares for (the stop request, a resized
// screen, a granted hold) and, when nothing is there for it, waits again: a
// post never carries a meaning of its own.
//
// A post made before the wait begins is kept until a wait takes it, so that
// a look at a flag followed by a wait leaves no gap for a signal to fall in.
#pragma once

// The descriptor that is readable while a wake-up is posted; -1 where the
// system's waits do not take one (Windows: its waits come back in short
// slices and look at the stop request themselves).
int wake_descriptor();
// Posts a wake-up. Safe to call from a signal handler and from any thread.
void wake_post();
// Takes the posted wake-ups, so that the next wait sleeps again.
void wake_clear();
// How many wake-ups have been posted so far (it wraps round): a waiter that
// runs other waits before its own sleep (which may take a wake-up meant for
// it) compares it before and after, and does not sleep when it moved.
unsigned wake_posts();
// Sleeps up to timeout_ms (-1: no limit) or until a wake-up is posted, on
// the system's clock; takes the wake-up. Gives true when one came. (On
// Windows it sleeps a short slice at most: the caller waits again.)
bool wake_wait(int timeout_ms);
