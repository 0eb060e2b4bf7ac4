/*
 * Tests the metronome element at three levels: the ZMParam timing arithmetic (syncNote and
 * stamp_time) on bare objects, a live element opened in a Runtime whose "Ticks" port is pulled and
 * whose "Sync" port is called, and the element's panel driven through PanelDriver. The
 * MetronomeTest fixture records the system time of each delivery on "Ticks" from the port
 * observer. Next then pairs each pulled delivery with its recorded time, so timings measure when a
 * click left the port rather than when the test got round to pulling it. Settings are written with
 * SetState and read back with SaveState messages.
 */
#include "Metronome.h"

#include <PanelProbe.h>

#include <vantrel/Actions.h>

#include <TextControl.h>
#include <ZMSlider.h>

#include <mutex>

using namespace vantrel;
using namespace vantrel::testing;

// The timing arithmetic on an element of its own, with ticks at known
// times: the last tick at 10 s, the next one due 10.5 s.
TEST(MetronomeTiming, SyncNotesEntrainPhaseAndRateInsideTheCaptureRange)
{
	// One sync note per case, against a 500 ms beat. Worked example: a note 30 ms after the tick
	// raises the current interval to 515000 and sets a phase adjustment of 7500; 30 ms before the
	// next tick gives the mirror values. With capture 10, the window is 10% of 500000, that is
	// 50000 µs. So 50 ms still entrains and 80 ms does not.
	struct Case {
		const char* name;
		int32 mode;
		bigtime_t lastSync;
		bigtime_t sync;
		int32 interval;  // current interval afterwards
		int32 phase;
	} cases[] = {
		{"30 ms after a tick", kEntrain, 9'500'000, 10'030'000, 515000, 7500},
		{"30 ms before the next tick", kEntrain, 9'500'000, 10'470'000, 485000, -7500},
		{"Unforced entrains too", kUnforced, 9'500'000, 10'030'000, 515000, 7500},
		{"80 ms off: outside the capture range", kEntrain, 9'500'000, 10'080'000, 500000, 0},
		{"exactly at the capture range", kEntrain, 9'500'000, 10'050'000, 525000, 12500},
		{"Trig Start does not entrain", kTrigStart, 9'500'000, 10'030'000, 500000, 0},
		{"Fixed does not entrain", kFixed, 9'500'000, 10'030'000, 500000, 0},
		{"closer than interval / 16 to the last sync note", kEntrain, 10'000'000, 10'030'000, 500000, 0},
		{"the first sync note only records its time", kEntrain, 0, 10'030'000, 500000, 0},
	};
	// Each case gets a fresh element, so lastSync, interval and phase from one case cannot leak
	// into the next.
	for (const Case& c : cases) {
		ZMParam element("test");
		element.running = true;
		element.mode = c.mode;
		element.capture = 10;
		element.tickSensitivity = 50;
		element.rateSensitivity = 50;
		// previousTick and tickTime put the last tick at 10 s and the next one 500 ms later,
		// matching the default 500000 setInterval that the test checks stays unchanged.
		element.previousTick = 10'000'000;
		element.tickTime = 10'500'000;
		// In the interval / 16 case, 500000 / 16 = 31250, and the sync note comes only 30000 after
		// lastSync, so it is too close and changes nothing.
		element.lastSync = c.lastSync;
		element.syncNote(c.sync);
		EXPECT_EQ(element.currentInterval, c.interval) << c.name;
		EXPECT_EQ(element.phaseAdjustment, c.phase) << c.name;
		EXPECT_EQ(element.setInterval, 500000) << c.name << ": the chosen interval stays";
		EXPECT_EQ(element.lastSync, c.sync) << c.name;
		EXPECT_TRUE(element.running) << c.name;
	}
}

TEST(MetronomeTiming, SyncNoteStartsAStoppedMetronomeOutsideFixed)
{
	// Fixed is the only mode in which a sync note leaves a stopped metronome stopped.
	for (int32 mode : {kFixed, kTrigStart, kEntrain, kUnforced}) {
		ZMParam element("test");
		element.mode = mode;
		element.syncNote(10'000'000);
		EXPECT_EQ(element.running, mode != kFixed) << mode;
		// Started: no tick yet, so no offsets; the note is the first sync.
		EXPECT_EQ(element.earlyOffset, -1);
		EXPECT_EQ(element.lastSync, 10'000'000);
	}
}

TEST(MetronomeTiming, StampsKeepTheirTimeAcrossTheMillisecondWrap)
{
	// The millisecond stamp is 32 bits wide, so it wraps every 2^32 ms; wrap is that span in
	// microseconds.
	bigtime_t wrap = (bigtime_t(1) << 32) * 1000;
	struct Case {
		uint32 stamp;
		bigtime_t now;
		bigtime_t time;
	} cases[] = {
		{1000, 1'200'000, 1'000'000},
		{1300, 1'200'000, 1'300'000},
		{5, wrap + 10'000, wrap + 5'000},
		{0xFFFFFFFFu, wrap + 10'000, wrap - 1'000},
	};
	// The first two cases show a stamp slightly before or after now keeping its own time. The last
	// two, taken just past a wrap, show stamps 5 and 0xFFFFFFFF landing on either side of the wrap
	// depending on which puts them near now.
	for (const Case& c : cases)
		EXPECT_EQ(stamp_time(c.stamp, c.now), c.time) << c.stamp;
}

namespace {

// kRelease is the same note-on with velocity 0, which MIDI treats as a release; a click delivery
// carries both.
const MIDISeq kClick = Ev(0x99, 0x21, 0x50);
const MIDISeq kRelease = Ev(0x99, 0x21, 0);

struct Click {
	bigtime_t at;  // when the delivery left the port
	Delivery items;
};

// Members initialise in declaration order: runtime must exist before element is opened from it.
// The lock guards times, which the port observer appends to from outside the test's thread.
class MetronomeTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Metronome");
	std::mutex lock;
	std::vector<bigtime_t> times;
	// Index into times of the next delivery that Next has not yet paired with its time.
	size_t pulled = 0;

	MetronomeTest()
	{
		// The observer fires as each delivery leaves the port, so the stamp is taken before any
		// Pull returns it.
		element.Port("Ticks").observer = [this](const ZItem*, int) {
			std::lock_guard<std::mutex> guard(lock);
			times.push_back(system_time());
		};
	}

	// Builds one state message from the given int32 settings, plus "running" when asked, and
	// applies it in a single SetState call.
	void Load(std::initializer_list<std::pair<const char*, int32>> values, bool running = false)
	{
		BMessage state;
		for (auto& [key, value] : values)
			state.AddInt32(key, value);
		if (running)
			state.AddBool("running", true);
		element.SetState(&state);
	}

	BMessage Saved()
	{
		BMessage saved;
		element.SaveState(&saved);
		return saved;
	}

	// Returns false on timeout without consuming a recorded time, so later calls stay paired with
	// the right delivery.
	bool Next(Click* click, bigtime_t timeout = kDeadline)
	{
		Delivery items;
		if (!element.Pull("Ticks", &items, timeout))
			return false;
		std::lock_guard<std::mutex> guard(lock);
		// Every delivery is observed, then recorded, in order.
		*click = {times.at(pulled++), items};
		return true;
	}

	// A stamp of -1 sends the MIDI events without a time item. Any other stamp puts a time item
	// ahead of them, and the panel test uses that to place sync notes relative to a click's time.
	// Returns whatever Call returns: 0 while open, -1 after Close.
	int Sync(const std::vector<MIDISeq>& events, int32 stamp = -1)
	{
		ItemList list;
		if (stamp != -1)
			list.Time(stamp);
		list.Midi(events);
		return element.Call("Sync", list);
	}

	// Tests call this on an already running element too, expecting a fresh start (a new tempo
	// announcement, a beat from now).
	void Start() { Load({}, true); }
};

}  // namespace

// Besides the defaults, the loop checks the order in which SaveState adds its fields, through
// GetInfo's index over all types.
TEST_F(MetronomeTest, RegistrationAndDefaults)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Metronome");
	ASSERT_EQ(module.Ports().size(), 2u);
	EXPECT_EQ(module.Ports()[0].name, "Ticks");
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
	EXPECT_EQ(module.Ports()[1].name, "Sync");
	EXPECT_EQ(module.Ports()[1].kind, uint32(Z_FLT1));
	BMessage saved = Saved();
	const char* order[] = {"window", "running", "interval", "mode", "capture", "synctick", "syncrate", "send_tempo"};
	for (int i = 0; i < 8; i++) {
		char* name;
		type_code type;
		ASSERT_EQ(saved.GetInfo(B_ANY_TYPE, i, &name, &type), B_OK);
		EXPECT_STREQ(name, order[i]);
	}
	EXPECT_FALSE(saved.GetBool("running", true));
	EXPECT_EQ(saved.GetInt32("interval", 0), 500000);
	EXPECT_EQ(saved.GetInt32("mode", -1), kFixed);
	EXPECT_EQ(saved.GetInt32("capture", -1), kDefaultCapture);
	EXPECT_EQ(saved.GetInt32("synctick", -1), kDefaultTickSensitivity);
	EXPECT_EQ(saved.GetInt32("syncrate", -1), kDefaultRateSensitivity);
	EXPECT_FALSE(saved.GetBool("send_tempo", true));
	// A fresh element is silent.
	EXPECT_FALSE(element.Pull("Ticks", nullptr, 400000));
}

// Each click is a time item in milliseconds, then the MIDI item, then an item of type 0. The
// lateness window allows 20 ms early and 100 ms late for each beat k against first.at + k ×
// 150000.
TEST_F(MetronomeTest, FirstClickIsImmediateThenOnePerIntervalWithoutDrift)
{
	Load({{"interval", 150000}});
	EXPECT_FALSE(element.Pull("Ticks", nullptr, kQuiet));
	bigtime_t started = system_time();
	Start();
	Click first;
	ASSERT_TRUE(Next(&first));
	EXPECT_LT(first.at - started, 100000) << "the first click is immediate";
	ASSERT_EQ(first.items.size(), 6u);
	EXPECT_EQ(first.items[0].type, uint32(Z_MTIM));
	EXPECT_GE(first.items[0].value(), int32(started / 1000));
	EXPECT_EQ(first.items[1].type, uint32(Z_MIDI));
	EXPECT_EQ(first.items[1].events(), (std::vector<MIDISeq>{kClick, kRelease}));
	EXPECT_EQ(first.items[2].type, 0u);
	for (int k = 1; k <= 6; k++) {
		Click click;
		ASSERT_TRUE(Next(&click)) << k;
		EXPECT_EQ(click.items[1].events(), (std::vector<MIDISeq>{kClick, kRelease})) << k;
		// Beats are scheduled from the first, not from when the last one
		// was sent: lateness does not add up.
		bigtime_t lateness = click.at - (first.at + k * 150000);
		EXPECT_GT(lateness, -20000) << "beat " << k << " early";
		EXPECT_LT(lateness, 100000) << "beat " << k << " late";
	}
	BMessage saved = Saved();
	EXPECT_TRUE(saved.GetBool("running", false));
}

// The 700 ms interval keeps the loop asleep long enough that a 1 s pull with no click shows STOP
// woke and halted it rather than the beat being skipped.
TEST_F(MetronomeTest, StopWakesTheSleepingLoopAndRunRestartsAtOnce)
{
	Load({{"interval", 700000}}, true);
	Click click;
	ASSERT_TRUE(Next(&click));
	// The loop now sleeps until the next beat.
	ASSERT_EQ(element.ShowPanel(), 0);
	PanelDriver driver(element);
	driver.Click("STOP");
	EXPECT_FALSE(element.Pull("Ticks", nullptr, 1000000)) << "a stopped metronome clicked";
	EXPECT_FALSE(Saved().GetBool("running", true));

	bigtime_t pressed = system_time();
	driver.Click("RUN");
	ASSERT_TRUE(Next(&click));
	EXPECT_LT(click.at - pressed, 200000);

	// RUN while running starts the beat again from now, without a burst of
	// the beats the old schedule would still have owed.
	pressed = system_time();
	driver.Click("RUN");
	ASSERT_TRUE(Next(&click));
	EXPECT_LT(click.at - pressed, 200000);
	// No click for 400 ms and the next only after 600 ms shows the second RUN restarted the 700 ms
	// schedule from the press.
	EXPECT_FALSE(element.Pull("Ticks", nullptr, 400000));
	ASSERT_TRUE(Next(&click));
	EXPECT_GT(click.at - pressed, 600000);
}

// Call returns 0 whether or not the items change anything. The snapshot comparison checks the sync
// items themselves are left as they came.
TEST_F(MetronomeTest, SyncNoteStartsOnlyOutsideFixedAndTempoItemsStopTheTakingModes)
{
	// Fixed: sync notes change nothing.
	EXPECT_EQ(Sync({Ev(0x90, 60, 100)}), 0);
	EXPECT_FALSE(element.Pull("Ticks", nullptr, kQuiet));

	// Trig Start: a note-on with a velocity starts it at once; a note-on of
	// velocity 0 or a note-off does not.
	Load({{"mode", kTrigStart}, {"interval", 1000000}});
	Sync({Ev(0x90, 60, 0), Ev(0x80, 60, 10)});
	EXPECT_FALSE(element.Pull("Ticks", nullptr, kQuiet));
	bigtime_t played = system_time();
	ItemList list;
	list.Midi({Ev(0xB0, 1, 1), Ev(0x93, 62, 20)});
	Delivery before = list.snapshot();
	EXPECT_EQ(element.Call("Sync", list), 0);
	EXPECT_EQ(list.snapshot()[0].payload, before[0].payload) << "the sync stream passes unchanged";
	Click click;
	ASSERT_TRUE(Next(&click));
	EXPECT_LT(click.at - played, 200000);
	EXPECT_TRUE(Saved().GetBool("running", false));

	// A tempo item sets the tempo and stops until the next note-on.
	ItemList tempo;
	tempo.Value(Z_MTPO, 400000);
	element.Call("Sync", tempo);
	BMessage saved = Saved();
	EXPECT_EQ(saved.GetInt32("interval", 0), 400000);
	EXPECT_FALSE(saved.GetBool("running", true));
	EXPECT_FALSE(element.Pull("Ticks", nullptr, 1200000));
	Sync({Ev(0x90, 64, 90)});
	ASSERT_TRUE(Next(&click));
	// With the new 400000 interval, the second click must follow within 800 ms.
	ASSERT_TRUE(Next(&click, 800000));

	// Unforced ignores tempo items; a tempo of 0 is ignored everywhere.
	Load({{"mode", kUnforced}});
	ItemList other;
	other.Value(Z_MTPO, 300000);
	element.Call("Sync", other);
	// Unforced left the 400000 interval alone, and the zero tempo below leaves it too, without
	// stopping the metronome started by the last note-on.
	EXPECT_EQ(Saved().GetInt32("interval", 0), 400000);
	Load({{"mode", kEntrain}});
	ItemList zero;
	zero.Value(Z_MTPO, 0);
	element.Call("Sync", zero);
	EXPECT_EQ(Saved().GetInt32("interval", 0), 400000);
	EXPECT_TRUE(Saved().GetBool("running", false));
}

// The tempo item arrives when the new interval puts the next beat in the
// past: the loop wakes for the new tempo, and must find itself stopped.
TEST_F(MetronomeTest, ATempoItemThatStopsIsNeverFollowedByAClick)
{
	// Eight elements alternating Entrain and Trig Start make a stop racing a pending wake-up more
	// likely to show in at least one of them.
	constexpr int kElements = 8;
	std::vector<Element*> metronomes;
	for (int i = 0; i < kElements; i++) {
		Element& m = runtime.Open("Metronome");
		BMessage state;
		state.AddInt32("mode", i % 2 ? kEntrain : kTrigStart);
		state.AddInt32("interval", 2000000);
		state.AddBool("running", true);
		m.SetState(&state);
		metronomes.push_back(&m);
	}
	for (Element* m : metronomes)
		ASSERT_TRUE(m->Pull("Ticks", nullptr, kDeadline)) << "the first click";
	// More than the new interval after the first click.
	EXPECT_FALSE(metronomes[0]->Pull("Ticks", nullptr, 60000));
	for (Element* m : metronomes) {
		ItemList tempo;
		tempo.Value(Z_MTPO, kMinInterval);
		ASSERT_EQ(m->Call("Sync", tempo), 0);
	}
	// Element 0 gets 300 ms to click; after that each element is polled once with no wait, since
	// any click would already be queued.
	EXPECT_FALSE(metronomes[0]->Pull("Ticks", nullptr, 300000));
	for (int i = 0; i < kElements; i++)
		EXPECT_FALSE(metronomes[i]->Pull("Ticks", nullptr, 0)) << "element " << i << " clicked after its stop";
	// The next note-on starts it at the new tempo.
	ItemList note;
	note.Midi({Ev(0x90, 60, 100)});
	ASSERT_EQ(metronomes[0]->Call("Sync", note), 0);
	// Three clicks each within 200 ms of the previous pull show the restart uses kMinInterval, not
	// the old 2 s.
	for (int k = 0; k < 3; k++)
		ASSERT_TRUE(metronomes[0]->Pull("Ticks", nullptr, 200000)) << k;
}

// With send_tempo set, a tempo item (the interval) sits between the time item and the MIDI item on
// the first click only. Later clicks are back to time, MIDI and a type-0 item.
TEST_F(MetronomeTest, SendTempoAnnouncesOnTheFirstClickAndThenOnlyOnDrift)
{
	Load({{"interval", 120000}});
	BMessage flag;
	flag.AddBool("send_tempo", true);
	element.SetState(&flag);
	Start();
	Click click;
	ASSERT_TRUE(Next(&click));
	ASSERT_GE(click.items.size(), 3u);
	EXPECT_EQ(click.items[1].type, uint32(Z_MTPO));
	EXPECT_EQ(click.items[1].value(), 120000);
	EXPECT_EQ(click.items[2].type, uint32(Z_MIDI));
	EXPECT_EQ(click.items[2].events(), (std::vector<MIDISeq>{kClick, kRelease}));
	for (int k = 0; k < 4; k++) {
		ASSERT_TRUE(Next(&click));
		EXPECT_EQ(click.items[1].type, uint32(Z_MIDI)) << k;
		EXPECT_EQ(click.items[2].type, 0u) << k;
	}
	// A new start announces again.
	Start();
	// Clicks queued before the restart may still be waiting, so the loop pulls until one carries a
	// tempo item.
	ASSERT_TRUE(WaitFor([&] {
		Click c;
		return Next(&c) && c.items[1].type == Z_MTPO;
	}));
}

// The 5 s interval leaves the loop asleep when Close arrives. JoinSources returning empty within 1
// s shows it woke and ended, and a closed element answers Call with -1. The second element never
// ran, so its loop is waiting stopped rather than sleeping.
TEST_F(MetronomeTest, CloseEndsTheTickLoopWhetherSleepingOrStopped)
{
	Load({{"interval", 5000000}}, true);
	Click click;
	ASSERT_TRUE(Next(&click));
	element.Close();
	EXPECT_TRUE(element.JoinSources(1000000).empty());
	EXPECT_EQ(Sync({Ev(0x90, 1, 1)}), -1);

	Element& stopped = runtime.Open("Metronome");
	EXPECT_FALSE(stopped.Pull("Ticks", nullptr, kQuiet));
	stopped.Close();
	EXPECT_TRUE(stopped.JoinSources(1000000).empty());
}

// Every saved value stays inside the controls' ranges: capture 50, tick sensitivity 0, rate
// sensitivity 100, interval back at 500000 and mode back at Fixed.
TEST_F(MetronomeTest, StateOutsideTheControlsRangesIsNotTaken)
{
	Load({{"interval", 0}, {"mode", 7}, {"capture", 90}, {"synctick", -5}, {"syncrate", 300}});
	BMessage saved = Saved();
	EXPECT_EQ(saved.GetInt32("interval", 0), 500000);
	EXPECT_EQ(saved.GetInt32("mode", -1), kFixed);
	EXPECT_EQ(saved.GetInt32("capture", -1), 50);
	EXPECT_EQ(saved.GetInt32("synctick", -1), 0);
	EXPECT_EQ(saved.GetInt32("syncrate", -1), 100);
}

namespace {

// SetUp labels the element "Beat" so FindPanel can find its window by that name once ShowPanel
// returns 0.
class MetronomePanelTest : public MetronomeTest {
protected:
	BWindow* window = nullptr;

	void SetUp() override
	{
		element.SetLabel("Beat");
		ASSERT_EQ(element.ShowPanel(), 0);
		window = FindPanel("Beat");
		ASSERT_NE(window, nullptr);
	}

	// Reads the text on the panel's side through WithPanel. Returns an empty string when no
	// control of that name is a text entry or a string view.
	std::string Text(const char* name)
	{
		std::string text;
		PanelDriver(element).WithPanel([&](BWindow* w) {
			BView* view = platform_input::FindControl(w, name);
			if (BTextControl* entry = dynamic_cast<BTextControl*>(view))
				text = entry->Text();
			else if (BStringView* label = dynamic_cast<BStringView*>(view))
				text = label->Text();
		});
		return text;
	}

	// Returns -1 if no control named "OK button" is found. The tests expect 2 while running and 0
	// after STOP.
	int32 RunLit()
	{
		int32 value = -1;
		PanelDriver(element).WithPanel([&](BWindow* w) {
			if (BControl* run = dynamic_cast<BControl*>(platform_input::FindControl(w, "OK button")))
				value = run->Value();
		});
		return value;
	}
};

}  // namespace

// 90 BPM gives 60000000 / 90 = 666666.67 µs, stored as 666666 and shown as 666.67 ms. 250 ms gives
// 240 BPM. 0 BPM is held at an interval of 60000000, one beat per minute.
TEST_F(MetronomePanelTest, TempoEntriesSetTheIntervalAndShowEachOther)
{
	EXPECT_EQ(Text("BPM"), "120.00");
	EXPECT_EQ(Text("Intvl"), "500.00");
	PanelDriver driver(element);
	driver.Type("BPM", "90\n");
	EXPECT_EQ(Saved().GetInt32("interval", 0), 666666);
	EXPECT_EQ(Text("Intvl"), "666.67");
	driver.Type("Intvl", "250\n");
	EXPECT_EQ(Saved().GetInt32("interval", 0), 250000);
	EXPECT_EQ(Text("BPM"), "240.00");
	// Entries are held inside the tempos the metronome takes.
	driver.Type("BPM", "0\n");
	EXPECT_EQ(Saved().GetInt32("interval", 0), 60000000);
}

TEST_F(MetronomePanelTest, ControlsWriteTheSettingsAndSavedStateShows)
{
	PanelDriver driver(element);
	driver.Choose("Entrain");
	driver.Drag("Capture Range %", 35);
	driver.Drag("Tick Sensitivity %", 70);
	driver.Drag("Rate Sensitivity %", 10);
	driver.Click("tempo");
	BMessage saved = Saved();
	EXPECT_EQ(saved.GetInt32("mode", -1), kEntrain);
	EXPECT_EQ(saved.GetInt32("capture", -1), 35);
	EXPECT_EQ(saved.GetInt32("synctick", -1), 70);
	EXPECT_EQ(saved.GetInt32("syncrate", -1), 10);
	EXPECT_TRUE(saved.GetBool("send_tempo", false));

	// Loading state while the panel is open must refresh the entries and sliders, not just the
	// element.
	Load({{"interval", 400000}, {"capture", 5}, {"mode", kUnforced}});
	EXPECT_EQ(Text("Intvl"), "400.00");
	EXPECT_EQ(Text("BPM"), "150.00");
	driver.WithPanel([](BWindow* w) {
		EXPECT_EQ(dynamic_cast<ZMSlider*>(platform_input::FindControl(w, "Capture Range %"))->Value(), 5);
	});
}

TEST_F(MetronomePanelTest, RunAndStopLightTheButtonAndEntrainmentShowsTheInterval)
{
	Load({{"interval", 200000}, {"mode", kEntrain}, {"capture", 20}, {"synctick", 50}, {"syncrate", 50}});
	PanelDriver driver(element);
	driver.Click("RUN");
	Click click;
	ASSERT_TRUE(Next(&click));
	EXPECT_TRUE(WaitFor([&] { return RunLit() == 2; }));
	// currintvl stays empty until entrainment moves the current interval away from the chosen one.
	EXPECT_EQ(Text("currintvl"), "");

	// The first sync note only records its time; the next one, 30 ms after
	// a beat, moves the rate by half of that.
	Sync({Ev(0x90, 60, 100)}, click.items[0].value() + 30);
	ASSERT_TRUE(Next(&click));
	Sync({Ev(0x90, 60, 100)}, click.items[0].value() + 30);
	ASSERT_TRUE(WaitFor([&] { return !Text("currintvl").empty(); }));
	double shown = atof(Text("currintvl").c_str());
	EXPECT_GE(shown, 214.0);
	EXPECT_LE(shown, 225.0);
	EXPECT_EQ(Saved().GetInt32("interval", 0), 200000) << "the chosen interval stays";

	driver.Click("STOP");
	EXPECT_TRUE(WaitFor([&] { return RunLit() == 0; }));
}
