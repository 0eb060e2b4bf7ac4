// One started command: "/bin/sh -c COMMAND" in its own process group,
// joined to the element by two pipes. The pipe ends are close-on-exec, so
// that a later command never inherits them; the shell gets its own copies
// as standard input and output.
//
// The read end is used only by the output port's thread and the write end
// only by input calls (which run one at a time), so neither is closed
// while another thread uses it: End() stops the process group, whose death
// ends a blocked read or write, and the descriptors close with the last
// reference to the run.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class ShellRun {
public:
	ShellRun() = default;
	~ShellRun();
	ShellRun(const ShellRun&) = delete;
	ShellRun& operator=(const ShellRun&) = delete;

	// Starts the shell in `directory` (the working directory when null).
	// On failure says why and leaves nothing open or running.
	bool Start(const char* command, const char* directory, std::string* why);

	// Reads up to `size` bytes of the command's output, waiting until some
	// come, the output ends, or `wakeFd` becomes readable. 0 at the end.
	ssize_t Read(void* buffer, size_t size, int wakeFd);

	// Writes all bytes to the command's input. While the pipe is full it
	// calls `wait` with the write descriptor, which waits for room and
	// returns false when the caller may not wait any longer; the rest is
	// then dropped (counted in Dropped()), as it is when the command has
	// closed its input or ended. Returns the bytes written. The caller
	// blocks SIGPIPE (see SigpipeBlock).
	size_t Write(const void* data, size_t size, const std::function<bool(int fd)>& wait);
	// Closes the command's input: it sees the end of its input.
	void CloseInput();
	bool InputOpen() const { return fWriteFd >= 0; }

	// Ends the whole process group and reaps the shell. Returns why the run
	// ended, when that was not this stop or a clean exit ("exit status 3",
	// "killed by signal 15"); empty otherwise. Idempotent.
	std::string End();

	pid_t Pid() const { return fPid; }
	uint64_t Dropped() const { return fDropped; }

private:
	std::mutex fLock;  // guards the process id and the reaping
	pid_t fPid = -1;
	bool fReaped = false;
	int fReadFd = -1;
	int fWriteFd = -1;
	std::atomic<uint64_t> fDropped{0};
};

// Blocks SIGPIPE in the calling thread for its lifetime, so that writing
// to a command that closed its input fails with EPIPE instead of killing
// the host; a SIGPIPE raised meanwhile is taken back before unblocking.
class SigpipeBlock {
public:
	SigpipeBlock();
	~SigpipeBlock();

private:
	bool fWasPending;
	bool fWasBlocked;
};
