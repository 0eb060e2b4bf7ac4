// The lossless stream path end to end: whole `vantrel run`s of the example
// chains on megabytes of input, each timed from start to exit, with the
// run's peak resident memory, checked for complete output and set against
// the figures the path is meant to reach.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string gDir;

std::string Path(const std::string& name)
{
	return gDir + "/" + name;
}

void WriteFile(const std::string& name, const std::string& bytes)
{
	std::ofstream(Path(name), std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `bytes` bytes made by `make` (which appends some to a string
// each call), without holding them all: a run's peak memory is measured
// from the fork, which starts with this process's resident pages.
void WriteMade(const std::string& name, size_t bytes, const std::function<void(std::string&, size_t)>& make)
{
	std::ofstream out(Path(name), std::ios::binary);
	std::string block;
	size_t written = 0;
	for (size_t i = 0; written < bytes; i++) {
		make(block, i);
		if (block.size() >= 65536 || written + block.size() >= bytes) {
			size_t n = std::min(block.size(), bytes - written);
			out.write(block.data(), long(n));
			written += n;
			block.clear();
		}
	}
}

// Note-on/note-off pairs, every message with its status byte.
void NotePair(std::string& out, size_t i)
{
	char channel = char(i % 16), note = char(i % 128);
	out += {char(0x90 | channel), note, 100, char(0x80 | channel), note, 64};
}

bool SameFiles(const std::string& a, const std::string& b)
{
	std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
	std::vector<char> p(65536), q(65536);
	while (x && y) {
		x.read(p.data(), long(p.size()));
		y.read(q.data(), long(q.size()));
		if (x.gcount() != y.gcount() || memcmp(p.data(), q.data(), size_t(x.gcount())) != 0)
			return false;
	}
	return !x && !y;
}

size_t CountLines(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::vector<char> block(65536);
	size_t n = 0;
	while (in) {
		in.read(block.data(), long(block.size()));
		for (long i = 0; i < in.gcount(); i++)
			n += block[size_t(i)] == '\n';
	}
	return n;
}

struct RunResult {
	double seconds = 0;
	long peakKB = 0;
	int status = -1;
	std::string out;  // the path of its standard output
};

// Runs vantrel with the arguments, standard input from `input` (a file in
// the work folder, or none), standard output into a file.
RunResult Run(const std::vector<std::string>& arguments, const std::string& input)
{
	std::vector<std::string> all = {VANTREL_CLI, "--modules", VANTREL_MODULE_DIR};
	all.insert(all.end(), arguments.begin(), arguments.end());
	std::vector<char*> argv;
	for (std::string& argument : all)
		argv.push_back(argument.data());
	argv.push_back(nullptr);
	std::string outPath = Path("stdout");
	auto start = std::chrono::steady_clock::now();
	pid_t pid = fork();
	if (pid == 0) {
		if (chdir(gDir.c_str()) != 0)
			_exit(126);
		int in = open(input.empty() ? "/dev/null" : Path(input).c_str(), O_RDONLY);
		int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		int err = open(Path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(in, 0);
		dup2(out, 1);
		dup2(err, 2);
		execv(argv[0], argv.data());
		_exit(127);
	}
	RunResult result;
	int status = 0;
	rusage usage{};
	while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR)
		;
	result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	result.peakKB = usage.ru_maxrss;
	result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	result.out = outPath;
	return result;
}

int gFailures = 0;

// One figure against its target: "higher" figures must reach it, the
// others stay within it.
void Report(const char* what, double figure, const char* unit, double target, bool higher, bool whole)
{
	bool met = whole && (higher ? figure >= target : figure <= target);
	if (!met)
		gFailures++;
	printf("%-74s %12.3f %-10s %s %10.3f  %s\n", what, figure, unit, higher ? ">=" : "<=", target,
		!whole ? "INCOMPLETE OUTPUT" : met ? "ok" : "MISSED");
}

void CheckStatus(const RunResult& run, const char* what)
{
	if (run.status != 0) {
		printf("%s: exit status %d: %s\n", what, run.status, ReadFile(Path("stderr")).c_str());
		gFailures++;
	}
}

}  // namespace

int main()
{
	char pattern[] = "/tmp/vtlpipebenchXXXXXX";
	if (!mkdtemp(pattern)) {
		perror("mkdtemp");
		return 1;
	}
	gDir = pattern;
	const std::string idle = "50";
	printf("Whole runs of vantrel (Release), wall time from start to exit, including %s ms of idle "
		   "before the end\n",
		idle.c_str());

	// Raw notes through the parser and the encoder, byte for byte.
	WriteFile("roundtrip.json", R"({"elements": [{"id": "parse", "module": "Rawparse"},
		{"id": "encode", "module": "Rawencode"}],
		"cords": [{"from": "parse.MIDI Output", "to": "encode.Input"}]})");
	const std::vector<std::string> roundtrip = {"run", "roundtrip.json", "--idle-ms", idle, "--stdin-to",
		"parse.Data Input", "--stdout-from", "encode.Output"};
	WriteMade("notes6.raw", 6000000, NotePair);
	RunResult run = Run(roundtrip, "notes6.raw");
	CheckStatus(run, "6 MB round trip");
	bool whole = SameFiles(run.out, Path("notes6.raw"));
	Report("6 MB of notes (2M events), Rawparse -> Rawencode: time", run.seconds, "s", 1.0, false, whole);
	Report("  events per second, end to end", 2e6 / run.seconds, "events/s", 2e6, true, whole);
	Report("  peak resident memory", double(run.peakKB) / 1024, "MB", 64, false, whole);
	WriteMade("notes60.raw", 60000000, NotePair);
	run = Run(roundtrip, "notes60.raw");
	CheckStatus(run, "60 MB round trip");
	whole = SameFiles(run.out, Path("notes60.raw"));
	Report("60 MB of notes (20M events), Rawparse -> Rawencode: time", run.seconds, "s", 10.0, false, whole);
	Report("  peak resident memory", double(run.peakKB) / 1024, "MB", 64, false, whole);

	// Monitor lines: 10 MB of notes, some with running status, through the
	// example pipeline, from a file reader, and into a file writer.
	WriteMade("mixed10.raw", 10000000, [](std::string& out, size_t i) {
		char channel = char(i % 16), note = char(i % 128);
		out += {char(0x90 | channel), note, 100, note, 0, char(0x80 | channel), note, 64};
	});
	const size_t lines = 10000000 / 8 * 3;
	WriteFile("pipe.json", ReadFile(VANTREL_SOURCE_DIR "/examples/pipe.json"));
	run = Run({"run", "pipe.json", "--idle-ms", idle, "--stdin-to", "parse.Data Input", "--stdout-from",
				  "log.Output"},
		"mixed10.raw");
	CheckStatus(run, "pipe.json");
	Report("10 MB (3.75M lines), examples/pipe.json to standard output: lines/s", double(lines) / run.seconds,
		"lines/s", 1e6, true, CountLines(run.out) == lines);

	WriteFile("reader.json", R"({"elements": [
		{"id": "read", "module": "Readin", "state": {"file": "mixed10.raw"}},
		{"id": "parse", "module": "Rawparse"}, {"id": "log", "module": "Eventlog"}],
		"cords": [{"from": "read.Read", "to": "parse.Data Input"},
			{"from": "parse.MIDI Output", "to": "log.Input"}]})");
	run = Run({"run", "reader.json", "--idle-ms", idle, "--stdout-from", "log.Output"}, "");
	CheckStatus(run, "file reader");
	Report("10 MB (3.75M lines), Readin -> Rawparse -> Eventlog: lines/s", double(lines) / run.seconds,
		"lines/s", 1e6, true, CountLines(run.out) == lines);

	// As examples/tune.json: the file is chosen before the reader sends.
	WriteFile("writer.json", R"({"elements": [
		{"id": "read", "module": "Readin", "panel": true, "state": {"file": "mixed10.raw", "auto": false}},
		{"id": "parse", "module": "Rawparse"}, {"id": "log", "module": "Eventlog"},
		{"id": "save", "module": "Savesink", "panel": true}],
		"cords": [{"from": "read.Read", "to": "parse.Data Input"}, {"from": "parse.MIDI Output", "to": "log.Input"},
			{"from": "log.Output", "to": "save.Write"}],
		"actions": [{"at": 0, "element": "save", "file": "lines.txt"}, {"at": 0, "element": "read", "click": "Send"}]})");
	run = Run({"run", "writer.json", "--idle-ms", idle}, "");
	CheckStatus(run, "file writer");
	whole = CountLines(Path("lines.txt")) == lines;
	Report("10 MB (3.75M lines), Readin -> Rawparse -> Eventlog -> Savesink: lines/s",
		double(lines) / run.seconds, "lines/s", 1e6, true, whole);
	Report("  peak resident memory", double(run.peakKB) / 1024, "MB", 64, false, whole);

	// The command pipe example, sending 5 MiB through od into its text pane.
	WriteMade("five.raw", 5 << 20, [](std::string& out, size_t i) { out += char(i * 7 + i / 4096); });
	std::string diagram = ReadFile(VANTREL_SOURCE_DIR "/examples/shell-hexdump.json");
	size_t at = diagram.find("examples/tune.raw");
	if (at != std::string::npos)
		diagram.replace(at, strlen("examples/tune.raw"), "five.raw");
	WriteFile("hexdump.json", diagram);
	if (system(("od -A x -t x1z -v < '" + Path("five.raw") + "' > '" + Path("five.od") + "'").c_str()) != 0)
		gFailures++;
	run = Run({"run", "hexdump.json", "--idle-ms", idle, "--stdout-from", "pipe.Output"}, "");
	CheckStatus(run, "command pipe");
	Report("5 MiB through examples/shell-hexdump.json (od, text pane): time", run.seconds, "s", 10.0, false,
		SameFiles(run.out, Path("five.od")));

	if (system(("rm -rf '" + gDir + "'").c_str()) != 0)
		perror("rm");
	printf(gFailures == 0 ? "Every target met.\n" : "%d figures missed their targets.\n", gFailures);
	return 0;
}
