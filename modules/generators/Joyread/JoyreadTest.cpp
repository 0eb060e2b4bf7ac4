#include <PanelProbe.h>

#include <MenuBar.h>

#include <linux/joystick.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

namespace fs = std::filesystem;

// A joystick device as the kernel presents one: a file of 8-byte event
// records, here a FIFO the test writes into. Plugging it in sends the
// records a real device sends on opening (every axis and button with the
// init flag).
class FakeStick {
public:
	FakeStick(fs::path path, int axes, int buttons) : fPath(std::move(path)), fAxes(axes), fButtons(buttons)
	{
		Plug();
	}
	~FakeStick() { Unplug(); }

	void Plug(int16 axisStart = 0)
	{
		ASSERT_EQ(mkfifo(fPath.c_str(), 0600), 0) << strerror(errno);
		// Read and write: opening never waits for a reader, and the reader
		// never sees the end of the file while the device is plugged in.
		fFd = open(fPath.c_str(), O_RDWR | O_NONBLOCK);
		ASSERT_GE(fFd, 0) << strerror(errno);
		std::vector<js_event> init;
		for (int a = 0; a < fAxes; a++)
			init.push_back(js_event{0, axisStart, JS_EVENT_AXIS | JS_EVENT_INIT, uint8(a)});
		for (int b = 0; b < fButtons; b++)
			init.push_back(js_event{0, 0, JS_EVENT_BUTTON | JS_EVENT_INIT, uint8(b)});
		Write(init);
	}

	void Unplug()
	{
		if (fFd >= 0) {
			unlink(fPath.c_str());
			close(fFd);
		}
		fFd = -1;
	}

	static js_event Axis(int number, int value) { return js_event{0, int16(value), JS_EVENT_AXIS, uint8(number)}; }
	static js_event Button(int number, bool down) { return js_event{0, int16(down), JS_EVENT_BUTTON, uint8(number)}; }

	// One write: the sampling thread sees all of the records or none.
	void Write(const std::vector<js_event>& events)
	{
		ssize_t size = ssize_t(events.size() * sizeof(js_event));
		ASSERT_EQ(write(fFd, events.data(), size_t(size)), size) << strerror(errno);
	}

private:
	fs::path fPath;
	int fAxes;
	int fButtons;
	int fFd = -1;
};

uint32 Ctrl(int axis, int value)
{
	return 2u | uint32(axis) << 8 | uint32(uint16(int16(value))) << 16;
}

struct Item {
	uint32 type;
	uint32 word;
	bool operator==(const Item&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Item& item)
{
	return out << FourCC(item.type) << " 0x" << std::hex << item.word << std::dec;
}

const Item Swch(uint32 word)
{
	return Item{Z_SWCH, word};
}

const Item Axis(int axis, int value)
{
	return Item{Z_CTRL, Ctrl(axis, value)};
}

class JoyreadTest : public ::testing::Test {
protected:
	fs::path folder;
	std::unique_ptr<FakeStick> js0, js1;
	std::unique_ptr<Runtime> runtime;

	void SetUp() override
	{
		folder = fs::path(::testing::TempDir())
			/ ("joysticks-" + std::to_string(getpid()) + "-"
				+ ::testing::UnitTest::GetInstance()->current_test_info()->name());
		fs::remove_all(folder);
		fs::create_directories(folder);
		js0 = std::make_unique<FakeStick>(folder / "js0", 3, 4);
		js1 = std::make_unique<FakeStick>(folder / "js1", 12, 2);
		RuntimeOptions options = TestOptions();
		options.joystickDirectory = folder.string();
		runtime = std::make_unique<Runtime>(options);
	}

	void TearDown() override
	{
		runtime.reset();
		js0.reset();
		js1.reset();
		fs::remove_all(folder);
	}

	Element& Open(const char* device, int32 range = 1)
	{
		Element& e = runtime->Open("Joyread");
		BMessage state;
		if (device)
			state.AddString("device", device);
		state.AddInt32("range", range);
		e.SetState(&state);
		Listen(e);
		return e;
	}

	// Starts the element's port and the recording of its packets. A port
	// that is not waiting when a sample comes may miss it: a late port
	// reads the newest sample, which may be a quiet one.
	static void Listen(Element& e) { e.Pull("", nullptr, 0); }

	// The items of the next packet, up to the first empty one; the rest
	// must be empty.
	std::vector<Item> Next(Element& e, bigtime_t wait = kDeadline)
	{
		Delivery out;
		if (!e.Pull("", &out, wait))
			return {};
		EXPECT_EQ(out.size(), 11u);
		std::vector<Item> items;
		size_t i = 0;
		for (; i < out.size() && out[i].type != 0; i++) {
			EXPECT_EQ(out[i].size, 0);
			items.push_back(Item{out[i].type, uint32(out[i].value())});
		}
		for (; i < out.size(); i++)
			EXPECT_EQ(out[i].type, 0u) << "item " << i;
		return items;
	}
};

}  // namespace

TEST_F(JoyreadTest, RegistrationAndScaling)
{
	Element& e = Open("js0");
	Module& module = e.GetModule();
	EXPECT_EQ(module.Description(), "Joyread Source");
	EXPECT_EQ(module.HelpFile(), "Joyread");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].name, "");
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
	Element& raw = Open("js0", 2);

	struct Case {
		int position;
		int scaled;
	} cases[] = {{-32768, 0}, {-510, 63}, {-509, 64}, {0, 64}, {509, 64}, {510, 65}, {32767, 127}};
	for (const Case& c : cases) {
		// A far position first, so that every step is a big one.
		int far = c.position < 0 ? 20000 : -20000;
		js0->Write({FakeStick::Axis(1, far)});
		EXPECT_EQ(Next(e), std::vector<Item>{Axis(1, far / 510 + 64)}) << c.position;
		EXPECT_EQ(Next(raw), std::vector<Item>{Axis(1, far)}) << c.position;
		js0->Write({FakeStick::Axis(1, c.position)});
		EXPECT_EQ(Next(e), std::vector<Item>{Axis(1, c.scaled)}) << c.position;
		EXPECT_EQ(Next(raw), std::vector<Item>{Axis(1, c.position)}) << c.position;
	}
}

TEST_F(JoyreadTest, ButtonsAndPacketLayout)
{
	Element& e = Open("js0");
	js0->Write({FakeStick::Button(0, true)});
	EXPECT_EQ(Next(e), std::vector<Item>{Swch(0x1)});
	js0->Write({FakeStick::Button(0, false)});
	EXPECT_EQ(Next(e), std::vector<Item>{Swch(0x100)});
	// Pressed and released in one sample, with two axes: switches first,
	// then the axes in order.
	js0->Write({FakeStick::Button(3, true), FakeStick::Button(1, true), FakeStick::Axis(2, 9000),
		FakeStick::Axis(0, -9000)});
	EXPECT_EQ(Next(e), (std::vector<Item>{Swch(0xA), Axis(0, -9000 / 510 + 64), Axis(2, 9000 / 510 + 64)}));
	js0->Write({FakeStick::Button(3, false), FakeStick::Button(0, true)});
	EXPECT_EQ(Next(e), std::vector<Item>{Swch(0x801)});
	// Only the axes now: the switch item of the last packet is gone.
	js0->Write({FakeStick::Axis(0, 9000), FakeStick::Axis(1, 9000)});
	EXPECT_EQ(Next(e), (std::vector<Item>{Axis(0, 9000 / 510 + 64), Axis(1, 9000 / 510 + 64)}));
}

TEST_F(JoyreadTest, SmallMovesAreNeverReported)
{
	Element& e = Open("js0");
	// Each step toggles button 0 in the same sample, so every sample gives
	// a packet; an axis item comes only with a noticeable move.
	bool down = false;
	auto step = [&](int position) {
		down = !down;
		js0->Write({FakeStick::Axis(0, position), FakeStick::Button(0, down)});
		std::vector<Item> items = Next(e);
		EXPECT_FALSE(items.empty());
		return items.size() > 1;
	};
	// Creeping up 300 at a time, 3000 in all: never reported.
	for (int position = 300; position <= 3000; position += 300)
		EXPECT_FALSE(step(position)) << position;
	EXPECT_TRUE(step(3301));   // on by more than 300
	EXPECT_FALSE(step(2301));  // back by 1000
	EXPECT_TRUE(step(1300));   // back on the new way by 1001: more than 300
	EXPECT_FALSE(step(2300));  // turning again by 1000
	EXPECT_TRUE(step(1299));   // turning by 1001
}

TEST_F(JoyreadTest, TwoElementsShareADevice)
{
	Element& a = Open("js0");
	Element& b = Open("js0");
	js0->Write({FakeStick::Button(2, true)});
	EXPECT_EQ(Next(a), std::vector<Item>{Swch(0x4)});
	EXPECT_EQ(Next(b), std::vector<Item>{Swch(0x4)});
	a.Close();
	EXPECT_TRUE(a.JoinSources(kDeadline).empty());
	js0->Write({FakeStick::Button(2, false)});
	EXPECT_EQ(Next(b), std::vector<Item>{Swch(0x400)});
	// The other device is its own.
	Element& c = Open("js1");
	js1->Write({FakeStick::Button(1, true)});
	EXPECT_EQ(Next(c), std::vector<Item>{Swch(0x2)});
	EXPECT_EQ(Next(b, kQuiet), std::vector<Item>{});
}

TEST_F(JoyreadTest, ManyAxesAreReadUpToTen)
{
	Element& e = Open("js1", 2);
	std::vector<js_event> moves;
	for (int a = 0; a < 12; a++)
		moves.push_back(FakeStick::Axis(a, 4000 + a));
	js1->Write(moves);
	std::vector<Item> expected;
	for (int a = 0; a < 10; a++)
		expected.push_back(Axis(a, 4000 + a));
	EXPECT_EQ(Next(e), expected);
}

TEST_F(JoyreadTest, DeviceRemovedAndBack)
{
	Element& e = Open("js0");
	js0->Write({FakeStick::Button(0, true)});
	EXPECT_EQ(Next(e), std::vector<Item>{Swch(0x1)});
	js0->Unplug();
	EXPECT_EQ(Next(e, kQuiet), std::vector<Item>{});
	// Back, with button 0 released and the axes far off: the new state is
	// reported, and later changes too.
	js0->Plug(-20000);
	EXPECT_EQ(Next(e), (std::vector<Item>{Swch(0x100), Axis(0, -20000 / 510 + 64), Axis(1, -20000 / 510 + 64),
		Axis(2, -20000 / 510 + 64)}));
	js0->Write({FakeStick::Button(1, true)});
	EXPECT_EQ(Next(e), std::vector<Item>{Swch(0x2)});

	// An element whose device is missing when it opens it gets packets once
	// the device is there.
	js1->Unplug();
	Element& late = Open("js1");
	EXPECT_EQ(Next(late, kQuiet), std::vector<Item>{});
	js1->Plug();
	js1->Write({FakeStick::Button(0, true)});
	EXPECT_EQ(Next(late), std::vector<Item>{Swch(0x1)});
}

TEST_F(JoyreadTest, WithoutADeviceNothingComesUntilClose)
{
	Element& none = Open(nullptr);
	Element& unknown = Open("js7");
	js0->Write({FakeStick::Button(0, true)});
	EXPECT_EQ(Next(none, kQuiet), std::vector<Item>{});
	EXPECT_EQ(Next(unknown, kQuiet), std::vector<Item>{});
	BMessage saved;
	unknown.SaveState(&saved);
	EXPECT_FALSE(saved.HasString("device"));
	EXPECT_FALSE(saved.HasInt32("range"));
	none.Close();
	unknown.Close();
	EXPECT_TRUE(none.JoinSources(kDeadline).empty());
	EXPECT_TRUE(unknown.JoinSources(kDeadline).empty());
}

TEST_F(JoyreadTest, PanelChoosesDeviceAndRange)
{
	Element& e = runtime->Open("Joyread");
	Listen(e);
	ASSERT_EQ(e.ShowPanel(), 0);
	BWindow* panel = FindPanel("Joyread");
	ASSERT_NE(panel, nullptr);
	// A device plugged in after the module was loaded is listed when the
	// pop-up opens.
	FakeStick js2(folder / "js2", 2, 2);
	std::string why;
	ASSERT_EQ(platform_input::ChooseMenuItem(panel, "js2", "<Select>", &why), B_OK) << why;
	ASSERT_EQ(platform_input::ChooseMenuItem(panel, "-32K..32K", nullptr, &why), B_OK) << why;
	js2.Write({FakeStick::Axis(1, -7000)});
	EXPECT_EQ(Next(e), std::vector<Item>{Axis(1, -7000)});
	BMessage saved;
	e.SaveState(&saved);
	EXPECT_STREQ(saved.GetString("device", ""), "js2");
	EXPECT_EQ(saved.GetInt32("range", 0), 2);
	EXPECT_TRUE(saved.HasRect("window"));

	ASSERT_EQ(platform_input::ChooseMenuItem(panel, "NONE", "<Select>", &why), B_OK) << why;
	js2.Write({FakeStick::Axis(1, 7000)});
	EXPECT_EQ(Next(e, kQuiet), std::vector<Item>{});
	saved.MakeEmpty();
	e.SaveState(&saved);
	EXPECT_FALSE(saved.HasString("device"));

	// A restored device shows marked in the pop-up.
	Element& restored = Open("js1", 2);
	restored.SetLabel("restored");
	ASSERT_EQ(restored.ShowPanel(), 0);
	BWindow* second = FindPanel("restored");
	ASSERT_NE(second, nullptr);
	ASSERT_TRUE(second->Lock());
	BMenuBar* devices = dynamic_cast<BMenuBar*>(second->FindView("device bar"));
	BMenuBar* ranges = dynamic_cast<BMenuBar*>(second->FindView("range bar"));
	ASSERT_NE(devices, nullptr);
	ASSERT_NE(ranges, nullptr);
	EXPECT_STREQ(devices->SubmenuAt(0)->FindMarked()->Label(), "js1");
	EXPECT_STREQ(ranges->SubmenuAt(0)->FindMarked()->Label(), "-32K..32K");
	second->Unlock();
}
