// The byte stream examples run by the vantrel binary: raw MIDI through the
// parser and the encoder in a pipeline, and shell commands whose output a
// text viewer shows.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/wait.h>

namespace {

std::string Slurp(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tune with every channel message written with its status byte.
std::string WithoutRunningStatus(const std::string& in)
{
	std::string out;
	unsigned char status = 0;
	size_t i = 0;
	while (i < in.size()) {
		unsigned char byte = static_cast<unsigned char>(in[i]);
		if (byte == 0xF0) {
			size_t end = in.find('\xF7', i);
			out += in.substr(i, end + 1 - i);
			i = end + 1;
			continue;
		}
		if (byte & 0x80) {
			status = byte;
			i++;
		}
		size_t data = (status & 0xE0) == 0xC0 ? 1 : 2;
		out += char(status);
		out += in.substr(i, data);
		i += data;
	}
	return out;
}

const char kEnd[] = "================End-of-Data===========\n";

// The tune's events counted by kind (a note-on with velocity 0 counts as
// a note-on).
const char kExpectedCounts[] =
	"      1 Aftertouch\n"
	"      6 Controller\n"
	"      2 Note Off\n"
	"     10 Note On\n"
	"      2 Pitch Bend\n"
	"      1 Program Change\n"
	"      1 SysEx\n";

class ShellExamplesTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		std::string pattern = ::testing::TempDir() + "vtlshellexXXXXXX";
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		dir = pattern;
		// The diagrams name their files relative to the working directory.
		ASSERT_EQ(Shell("cp -r '" VANTREL_SOURCE_DIR "/examples' '" + dir + "/'"), 0);
	}
	void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

	int Shell(const std::string& command)
	{
		int status = std::system(command.c_str());
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	// Runs vantrel in the copy; returns its exit status, output in `out`.
	int Run(const std::string& arguments, std::string* out)
	{
		int status = Shell("cd '" + dir + "' && timeout 60 '" VANTREL_CLI "' " + arguments + " > out 2> err");
		*out = Slurp(dir + "/out");
		std::string err = Slurp(dir + "/err");
		EXPECT_EQ(err, "") << arguments;
		return status;
	}

	std::string dir;
};

TEST_F(ShellExamplesTest, RawMidiRoundTripInAPipeline)
{
	std::string out;
	ASSERT_EQ(Run("run examples/roundtrip.json --stdin-to 'parse.Data Input' --stdout-from encode.Output "
				  "< examples/tune.raw",
				  &out),
		0);
	std::string tune = Slurp(dir + "/examples/tune.raw");
	ASSERT_FALSE(tune.empty());
	EXPECT_EQ(out, WithoutRunningStatus(tune));
	EXPECT_EQ(out.size(), tune.size() + 8);
}

TEST_F(ShellExamplesTest, HexDumpInATextViewer)
{
	std::string out;
	ASSERT_EQ(Run("run examples/shell-hexdump.json --until-idle --stdout-from view.Output", &out), 0);
	ASSERT_EQ(Shell("cd '" + dir + "' && od -A x -t x1z -v < examples/tune.raw > expected"), 0);
	EXPECT_EQ(out, Slurp(dir + "/expected") + kEnd);
}

TEST_F(ShellExamplesTest, SortedMonitorLinesInATextViewer)
{
	std::string out;
	ASSERT_EQ(Run("run examples/shell-sort.json --until-idle --stdout-from view.Output", &out), 0);
	EXPECT_EQ(out, std::string(kExpectedCounts) + kEnd);
}

}  // namespace
