#include "ShellRun.h"

#include <OS.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

void CloseFd(int& fd)
{
	if (fd >= 0)
		close(fd);
	fd = -1;
}

// A pipe whose ends are close-on-exec and above the standard descriptors,
// so that placing them as 0 and 1 in the child cannot overwrite each other.
bool MakePipe(int ends[2])
{
	int raw[2];
	if (pipe2(raw, O_CLOEXEC) != 0)
		return false;
	for (int i = 0; i < 2; i++) {
		if (raw[i] > 2) {
			ends[i] = raw[i];
			continue;
		}
		ends[i] = fcntl(raw[i], F_DUPFD_CLOEXEC, 3);
		close(raw[i]);
		if (ends[i] < 0) {
			int saved = errno;
			if (i == 1)
				close(ends[0]);
			else
				close(raw[1]);
			errno = saved;
			return false;
		}
	}
	return true;
}

}  // namespace

ShellRun::~ShellRun()
{
	End();
	CloseFd(fReadFd);
	CloseFd(fWriteFd);
}

bool ShellRun::Start(const char* command, const char* directory, std::string* why)
{
	int input[2], output[2];
	if (!MakePipe(input)) {
		*why = std::string("cannot make a pipe: ") + strerror(errno);
		return false;
	}
	if (!MakePipe(output)) {
		*why = std::string("cannot make a pipe: ") + strerror(errno);
		close(input[0]);
		close(input[1]);
		return false;
	}

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	// dup2 clears close-on-exec on the copies; every other end closes at exec.
	posix_spawn_file_actions_adddup2(&actions, input[0], 0);
	posix_spawn_file_actions_adddup2(&actions, output[1], 1);
	// The directory is set in the child only: the host's working directory,
	// shared by all its threads, never changes.
	if (directory)
		posix_spawn_file_actions_addchdir_np(&actions, directory);

	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	// A process group of its own, so that a stop reaches what the shell
	// started; the signal state of the host's thread is not passed on.
	posix_spawnattr_setpgroup(&attributes, 0);
	sigset_t none, defaults;
	sigemptyset(&none);
	posix_spawnattr_setsigmask(&attributes, &none);
	sigemptyset(&defaults);
	for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD})
		sigaddset(&defaults, signal);
	posix_spawnattr_setsigdefault(&attributes, &defaults);
	posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

	char shell[] = "/bin/sh";
	char dashC[] = "-c";
	std::string line = command ? command : "";
	char* argv[] = {shell, dashC, line.data(), nullptr};
	pid_t pid = -1;
	int result = posix_spawn(&pid, shell, &actions, &attributes, argv, environ);
	posix_spawn_file_actions_destroy(&actions);
	posix_spawnattr_destroy(&attributes);

	close(input[0]);
	close(output[1]);
	if (result != 0) {
		close(input[1]);
		close(output[0]);
		if (directory && (result == ENOENT || result == ENOTDIR || result == EACCES)
			&& access(directory, X_OK) != 0)
			*why = std::string("cannot enter \"") + directory + "\": " + strerror(result);
		else
			*why = std::string("cannot start /bin/sh: ") + strerror(result);
		return false;
	}
	// Writes wait through poll, as long as the producer may wait.
	fcntl(input[1], F_SETFL, fcntl(input[1], F_GETFL) | O_NONBLOCK);
	std::lock_guard<std::mutex> guard(fLock);
	fPid = pid;
	fReaped = false;
	fWriteFd = input[1];
	fReadFd = output[0];
	return true;
}

ssize_t ShellRun::Read(void* buffer, size_t size, int wakeFd)
{
	if (fReadFd < 0)
		return 0;
	while (true) {
		pollfd fds[2] = {{fReadFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
		int ready = poll(fds, wakeFd >= 0 ? 2 : 1, -1);
		if (ready < 0) {
			if (errno == EINTR)
				continue;
			return 0;
		}
		if (wakeFd >= 0 && fds[1].revents)
			return 0;
		ssize_t got = read(fReadFd, buffer, size);
		if (got < 0 && (errno == EINTR || errno == EAGAIN))
			continue;
		return got < 0 ? 0 : got;
	}
}

size_t ShellRun::Write(const void* data, size_t size, const std::function<bool(int fd)>& wait)
{
	const char* at = static_cast<const char*>(data);
	size_t written = 0;
	while (written < size && fWriteFd >= 0) {
		ssize_t done = write(fWriteFd, at + written, size - written);
		if (done > 0) {
			written += size_t(done);
			continue;
		}
		if (done < 0 && errno == EINTR)
			continue;
		if (done < 0 && errno == EAGAIN) {
			if (wait(fWriteFd))
				continue;
			break;
		}
		// The command closed its input or ended: nothing more goes in.
		CloseFd(fWriteFd);
		break;
	}
	fDropped += size - written;
	return written;
}

void ShellRun::CloseInput()
{
	CloseFd(fWriteFd);
}

std::string ShellRun::End()
{
	std::lock_guard<std::mutex> guard(fLock);
	if (fPid <= 0 || fReaped)
		return "";
	// The group id is the shell's process id; the shell is not reaped yet,
	// so neither id can have been reused.
	kill(-fPid, SIGKILL);
	kill(fPid, SIGKILL);
	int status = 0;
	pid_t done;
	do
		done = waitpid(fPid, &status, 0);
	while (done < 0 && errno == EINTR);
	fReaped = true;
	if (done != fPid)
		return "";
	if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
		return "exit status " + std::to_string(WEXITSTATUS(status));
	if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
		return "killed by signal " + std::to_string(WTERMSIG(status));
	return "";
}

SigpipeBlock::SigpipeBlock()
{
	sigset_t pipe, old, pending;
	sigemptyset(&pipe);
	sigaddset(&pipe, SIGPIPE);
	sigpending(&pending);
	fWasPending = sigismember(&pending, SIGPIPE);
	pthread_sigmask(SIG_BLOCK, &pipe, &old);
	fWasBlocked = sigismember(&old, SIGPIPE);
}

SigpipeBlock::~SigpipeBlock()
{
	if (fWasBlocked)
		return;
	sigset_t pipe, pending;
	sigemptyset(&pipe);
	sigaddset(&pipe, SIGPIPE);
	sigpending(&pending);
	if (!fWasPending && sigismember(&pending, SIGPIPE)) {
		timespec zero = {0, 0};
		sigtimedwait(&pipe, nullptr, &zero);
	}
	pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}
