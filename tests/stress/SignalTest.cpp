// A run ended by SIGINT or SIGTERM while data flows: what reached the file
// writer is in its file, whole, and the command pipe's child is gone.

#include <VantrelTest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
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
	std::string bytes;
	for (int i = 0; i < 40000; i++)
		bytes += char('a' + i % 26);
	ASSERT_EQ(write(input[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
	ASSERT_TRUE(WaitFor([&] { return FileSize(out) == off_t(bytes.size()); }, 10 * kDeadline))
		<< "the file has " << FileSize(out) << " bytes";
	ASSERT_TRUE(WaitFor([&] { return CountProcesses({"sleep", seconds}) == 1; }, 10 * kDeadline));

	ASSERT_EQ(kill(pid, signal), 0);
	int status = 0;
	ASSERT_TRUE(WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10 * kDeadline))
		<< "vantrel did not end after the signal";
	close(input[1]);
	EXPECT_TRUE(WIFEXITED(status)) << status;

	std::ifstream in(out, std::ios::binary);
	std::string written(std::istreambuf_iterator<char>(in), {});
	EXPECT_EQ(written, bytes);
	EXPECT_TRUE(WaitFor([&] { return CountProcesses({"sleep", seconds}) == 0; }))
		<< "the command pipe's child outlived the run";
}

INSTANTIATE_TEST_SUITE_P(InterruptAndTerminate, Signals, ::testing::Values(SIGINT, SIGTERM),
	[](const ::testing::TestParamInfo<int>& info) { return info.param == SIGINT ? "SIGINT" : "SIGTERM"; });

}  // namespace
