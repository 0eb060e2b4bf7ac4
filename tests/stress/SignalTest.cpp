// A run ended by SIGINT or SIGTERM while data flows and the feeder waits
// for a command that never reads: what reached the file writer is in its
// file, whole, the command pipe's child is gone, and the exit status says
// that items were lost.

#include <VantrelTest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace vantrel::testing;

namespace {

// Processes whose command line is exactly `words`.
int CountProcesses(const std::vector<std::string>& words)
{
	std::string wanted;
	for (const std::string& word : words)
		wanted += word + '\0';
	int count = 0;
	if (DIR* proc = opendir("/proc")) {
		while (dirent* entry = readdir(proc)) {
			std::ifstream in(std::string("/proc/") + entry->d_name + "/cmdline");
			std::string line(std::istreambuf_iterator<char>(in), {});
			count += line == wanted;
		}
		closedir(proc);
	}
	return count;
}

off_t FileSize(const std::string& path)
{
	struct stat info{};
	return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

class Signals : public ::testing::TestWithParam<int> {};

TEST_P(Signals, LeaveWholeFilesAndNoChildren)
{
	const int signal = GetParam();
	fs::path dir = fs::path(::testing::TempDir()) / ("signal-" + std::to_string(signal));
	fs::create_directories(dir);
	std::string out = (dir / "out.raw").string();
	fs::remove(out);
	// A distinct child command, so that it can be found among the processes.
	const std::string seconds = std::to_string(300 + signal);
	std::string diagram = (dir / "diagram.json").string();
	std::ofstream(diagram) << R"({"elements": [
		{"id": "save", "module": "Savesink", "panel": true},
		{"id": "shell", "module": "Shellbridge", "state": {"command": "exec sleep )" << seconds
						   << R"(", "running": ""}}],
		"cords": [{"from": "save.Write", "to": "shell.Input"}],
		"actions": [{"at": 0, "element": "save", "file": ")" << out << R"("}]})";

	int input[2];
	ASSERT_EQ(pipe(input), 0);
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		dup2(input[0], 0);
		close(input[0]);
		close(input[1]);
		execl(VANTREL_CLI, VANTREL_CLI, "--modules", VANTREL_MODULE_DIR, "run", diagram.c_str(), "--stdin-to",
			"save.Write", static_cast<char*>(nullptr));
		_exit(127);
	}
	close(input[0]);
	// The writer takes data once its file is chosen.
	ASSERT_TRUE(WaitFor([&] { return FileSize(out) == 0; }, 10 * kDeadline));
	// More than the pipe to the command holds: once it is full, each chunk
	// is written to the file and then waits at the command's input.
	// (The pipe has the system's default size, as this one has.)
	std::string bytes;
	for (int i = 0; i < 400000; i++)
		bytes += char('a' + i % 26);
	std::signal(SIGPIPE, SIG_IGN);
	std::thread writer([&] { (void)!write(input[1], bytes.data(), bytes.size()); });
	// The write ends once vantrel has gone, whatever the test's outcome.
	struct Joiner {
		std::thread& thread;
		pid_t pid;
		~Joiner()
		{
			if (thread.joinable()) {
				kill(pid, SIGKILL);
				thread.join();
			}
		}
	} joiner{writer, pid};
	const off_t piped = fcntl(input[1], F_GETPIPE_SZ);
	ASSERT_TRUE(WaitFor([&] { return FileSize(out) > piped; }, 10 * kDeadline))
		<< "the file has " << FileSize(out) << " bytes";
	ASSERT_TRUE(WaitFor([&] { return CountProcesses({"sleep", seconds}) == 1; }, 10 * kDeadline));

	ASSERT_EQ(kill(pid, signal), 0);
	int status = 0;
	ASSERT_TRUE(WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10 * kDeadline))
		<< "vantrel did not end after the signal";
	writer.join();
	close(input[1]);
	ASSERT_TRUE(WIFEXITED(status)) << status;
	EXPECT_EQ(WEXITSTATUS(status), 4) << "the chunk that waited was lost";

	std::ifstream in(out, std::ios::binary);
	std::string written(std::istreambuf_iterator<char>(in), {});
	ASSERT_LT(written.size(), bytes.size());
	EXPECT_TRUE(written == bytes.substr(0, written.size())) << "the file is not a whole prefix";
	EXPECT_TRUE(WaitFor([&] { return CountProcesses({"sleep", seconds}) == 0; }))
		<< "the command pipe's child outlived the run";
}

INSTANTIATE_TEST_SUITE_P(InterruptAndTerminate, Signals, ::testing::Values(SIGINT, SIGTERM),
	[](const ::testing::TestParamInfo<int>& info) { return info.param == SIGINT ? "SIGINT" : "SIGTERM"; });

}  // namespace
