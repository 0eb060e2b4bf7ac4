// The metronome and control-source example diagrams, loaded as the host
// loads them and driven through their panels as their actions do.

#include <VantrelTest.h>

#include <vantrel/Actions.h>

#include <unistd.h>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

class ControlExamplesTest : public ::testing::Test {
protected:
	// The diagrams name examples/tune.raw relative to the repository root.
	void SetUp() override { ASSERT_EQ(chdir(VANTREL_SOURCE_DIR), 0); }

	void Load(const std::string& name)
	{
		std::string path = "examples/" + name;
		plan = ReadDiagram(path);
		EXPECT_NO_THROW(ParseActions(plan, path));
		Instantiate(runtime, plan, path);
		runtime.Start();
	}

	// The next monitor line of an Eventlog, without its time column (the
	// time is returned through `time`); empty when none came in time.
	std::string Line(const std::string& monitor, int32* time = nullptr, bigtime_t timeout = kDeadline)
	{
		Element& element = *runtime.Find(monitor);
		std::deque<std::string>& pending = lines[monitor];
		Delivery delivery;
		while (pending.empty() && element.Pull("Output", &delivery, timeout))
			for (const ItemCopy& item : delivery)
				if (item.type == Z_LINE)
					pending.push_back(item.text());
		if (pending.empty())
			return "";
		std::string line = pending.front();
		pending.pop_front();
		size_t colon = line.find(": ");
		if (time)
			*time = int32(strtol(line.c_str(), nullptr, 10));
		return colon == std::string::npos ? line : line.substr(colon + 2);
	}

	Runtime runtime{TestOptions()};
	DiagramPlan plan;
	std::map<std::string, std::deque<std::string>> lines;
};

bool IsClick(const std::string& line, int channel)
{
	char prefix[40];
	snprintf(prefix, sizeof(prefix), "%2d  [Note On]", channel);
	return line.rfind(prefix, 0) == 0 && line.find("note 33") != std::string::npos;
}

}  // namespace

TEST_F(ControlExamplesTest, MetronomeClicksAndTheTuneComesOutHumanisedAndLater)
{
	Load("metronome.json");
	PanelDriver(*runtime.Find("beat")).Click("RUN");
	std::string tempo = Line("clicks");
	EXPECT_NE(tempo.find("Tempo"), std::string::npos) << tempo;
	std::string click = Line("clicks");
	EXPECT_TRUE(IsClick(click, 10)) << click;

	int32 sent = now_ms();
	PanelDriver(*runtime.Find("read")).Click("Send");
	int32 first = 0;
	std::string line = Line("tune", &first);
	ASSERT_FALSE(line.empty());
	// Held back by the fixed 300 ms, scattered by at most 60 ms more.
	EXPECT_GE(first - sent, 300);
	int32 time = first;
	while (!Line("tune", &time, kQuiet).empty())
		EXPECT_LE(time - first, 60 + 100);  // parsing the tune takes a little time too
}

TEST_F(ControlExamplesTest, FirstNoteOfTheTuneDivertsTheClicks)
{
	Load("note-switch.json");
	PanelDriver(*runtime.Find("beat")).Click("RUN");
	std::string click = Line("kept");
	EXPECT_TRUE(IsClick(click, 10)) << click;
	PanelDriver(*runtime.Find("read")).Click("Send");
	click = Line("moved");
	EXPECT_TRUE(IsClick(click, 3)) << click;
	std::string release = Line("moved");
	EXPECT_EQ(release.rfind(" 3  [Note On='Off'] note 33", 0), 0u) << release;
	BMessage gate;
	runtime.Find("gate")->SaveState(&gate);
	EXPECT_EQ(gate.GetInt32("mode", -1), 4) << "the one-shot gate turned itself off";
}
