// For tests through system MIDI: makes sure a JACK server is there before
// the roster first looks for one. The server named by JACK_DEFAULT_SERVER
// (or the default one) is used when it runs; otherwise a server with the
// dummy driver and a name of its own is started, and stopped at exit. The
// server runs in synchronous mode: every client's cycle ends before the
// next cycle starts, the order that the clients' cycle marks tell the
// thread sanitizer of.
#pragma once

#include <jack/jack.h>

#include <OS.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel::testing {

class JackServer {
public:
	// True when a server answers; otherwise *why says what is missing.
	static bool Ensure(std::string* why)
	{
		static bool ready = Start(&Reason());
		if (!ready && why)
			*why = Reason();
		return ready;
	}

private:
	static std::string& Reason()
	{
		static std::string reason;
		return reason;
	}
	static bool Answers()
	{
		// Its absence is reported by Ensure, not by JACK's own lines.
		jack_set_error_function([](const char*) {});
		jack_status_t status;
		jack_client_t* client = jack_client_open("vantrel-probe", JackNoStartServer, &status);
		if (!client)
			return false;
		jack_client_close(client);
		return true;
	}
	static pid_t& Child()
	{
		static pid_t child = 0;
		return child;
	}
	static void Stop()
	{
		if (Child() > 0) {
			kill(Child(), SIGTERM);
			waitpid(Child(), nullptr, 0);
		}
	}
	static bool Start(std::string* why)
	{
		if (Answers())
			return true;
		std::string name = "vantrel-test-" + std::to_string(getpid());
		const char* argv[] = {"jackd", "-n", name.c_str(), "-S", "-r", "-d", "dummy", "-r", "48000", "-p", "256",
			nullptr};
		// The server must not outlive the test, even one that crashes, nor
		// keep any descriptor of it (a lock held around the test run).
		pid_t child = fork();
		if (child == 0) {
			prctl(PR_SET_PDEATHSIG, SIGTERM);
			int null = open("/dev/null", O_WRONLY);
			dup2(null, 1);
			dup2(null, 2);
			close_range(3, ~0u, 0);
			execvp("jackd", const_cast<char**>(argv));
			_exit(127);
		}
		int status = 0;
		snooze(100000);
		if (child < 0 || waitpid(child, &status, WNOHANG) == child) {
			*why = "JACK cannot run here: jackd is not installed (Debian package jackd2)";
			return false;
		}
		Child() = child;
		atexit(Stop);
		setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
		bigtime_t deadline = system_time() + 10000000;
		while (system_time() < deadline) {
			if (Answers())
				return true;
			if (waitpid(child, nullptr, WNOHANG) == child) {
				Child() = 0;
				break;
			}
			snooze(50000);
		}
		*why = "JACK cannot run here: jackd -d dummy did not start";
		return false;
	}
};

}  // namespace vantrel::testing
