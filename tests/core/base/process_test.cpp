/*
 * Runs real programs through run_process and checks what it reports back: the exit code, captured
 * stdout and stderr, the ending signal, a failure to start, and a time limit. Each argument is
 * handed to the program as one string, with no shell in between.
 */
#include <gtest/gtest.h>

#include "core/base/process.h"

using namespace qv;

TEST(RunProcess, ExitStatusOutputAndSignals) {
  auto ok = run_process("sh", {"-c", "echo out; echo err >&2; exit 0"});
  EXPECT_TRUE(ok.success());
  EXPECT_EQ(ok.out, "out\n");
  EXPECT_EQ(ok.err, "err\n");

  auto code = run_process("sh", {"-c", "exit 3"});
  EXPECT_TRUE(code.started);
  EXPECT_TRUE(code.exited);
  EXPECT_EQ(code.exit_code, 3);
  EXPECT_FALSE(code.success());

  // The shell sends SIGTERM to itself, so it ends by a signal and never exits normally. That is
  // why exited stays false and signal holds 15.
  auto sig = run_process("sh", {"-c", "kill -TERM $$"});
  EXPECT_TRUE(sig.started);
  EXPECT_FALSE(sig.exited);
  EXPECT_EQ(sig.signal, 15);
}

TEST(RunProcess, CannotStart) {
  auto r = run_process("quorvanta-no-such-tool", {});
  EXPECT_FALSE(r.started);
  // A failed start reports the system's error message followed by its errno number, and started
  // stays false.
  EXPECT_EQ(r.spawn_error, "No such file or directory (os error 2)");
  // An argument with an embedded NUL cannot be passed to a program, so the start fails with EINVAL
  // and nothing runs.
  auto nul = run_process("sh", {std::string("a\0b", 3)});
  EXPECT_FALSE(nul.started);
  EXPECT_EQ(nul.spawn_error, "Invalid argument (os error 22)");
}

TEST(RunProcess, ChattyToolOnBothStreamsDoesNotBlock) {
  // 4 MB on each stream, far beyond a pipe's buffer.
  auto r = run_process("sh", {"-c", "head -c 4000000 /dev/zero; head -c 4000000 /dev/zero >&2"});
  // Both streams have to be drained together. If one were read to its end while the other filled
  // up, the child would block on its write and this call would never finish.
  EXPECT_TRUE(r.success());
  EXPECT_EQ(r.out.size(), 4000000u);
  EXPECT_EQ(r.err.size(), 4000000u);
}

TEST(RunProcess, ArgumentsAreNeverSeenByAShell) {
  // printf gets each string as its own argument, so the space, the $( ) and the ; all reach its
  // output unchanged.
  auto r = run_process("printf", {"%s|", "a b", "$(echo x)", ";rm"});
  EXPECT_EQ(r.out, "a b|$(echo x)|;rm|");
  // cat with no arguments reads stdin. It succeeds with no output only because its stdin gives end
  // of file at once.
  auto stdin_closed = run_process("cat", {});
  EXPECT_TRUE(stdin_closed.success());
  EXPECT_EQ(stdin_closed.out, "");
}

TEST(RunProcess, TimeLimitEndsOnlyTheChild) {
  RunOptions o;
  o.timeout = std::chrono::milliseconds(200);
  // The 200 ms limit ends the 30 s sleep early; the result then counts as started and timed out,
  // but not as a success.
  auto r = run_process("sleep", {"30"}, o);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.success());
}
