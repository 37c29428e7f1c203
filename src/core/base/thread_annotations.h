#pragma once
// Clang's thread-safety attributes, for the locks of locked.h and the data
// they guard. Clang checks them with -Wthread-safety (and the lock order of
// QV_ACQUIRED_BEFORE / QV_ACQUIRED_AFTER with -Wthread-safety-beta); the
// build option QV_THREAD_SAFETY turns both into errors. Other compilers see
// nothing.
//
// The analysis follows locks within one function: a function that expects a
// lock to be held says so (QV_REQUIRES), one that takes it itself may say
// that it must not be held (QV_EXCLUDES). It does not look into lambdas with
// the caller's locks, so code under a lock reads guarded data in the
// function itself (a wait's condition is a loop there, not a predicate).

#if defined(__clang__)
#define QV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QV_THREAD_ANNOTATION(x)
#endif

// A type whose objects are locks.
#define QV_CAPABILITY(name) QV_THREAD_ANNOTATION(capability(name))
// A type whose objects hold a lock from their construction to their end.
#define QV_SCOPED_CAPABILITY QV_THREAD_ANNOTATION(scoped_lockable)
// Data read and written only with the lock held (the pointer's target, for
// QV_PT_GUARDED_BY).
#define QV_GUARDED_BY(x) QV_THREAD_ANNOTATION(guarded_by(x))
#define QV_PT_GUARDED_BY(x) QV_THREAD_ANNOTATION(pt_guarded_by(x))
// Lock order between locks held at once.
#define QV_ACQUIRED_BEFORE(...) QV_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define QV_ACQUIRED_AFTER(...) QV_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// What a function expects of its caller.
#define QV_REQUIRES(...) QV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define QV_EXCLUDES(...) QV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// What a function does to a lock.
#define QV_ACQUIRE(...) QV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QV_TRY_ACQUIRE(...) QV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define QV_RELEASE(...) QV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
