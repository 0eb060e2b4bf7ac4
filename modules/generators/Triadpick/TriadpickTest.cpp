/*
 * Drives the Triadpick element through a test runtime. Each test opens elements, loads settings as
 * a saved-state message, plays MIDI and 'CHRD' items into the "Input" port, and pulls what the
 * element sends on "Chord Out". Small helpers build chord-report words, note events and settings.
 * The tests cover registration and state round trips, the alternative readings a chord report may
 * match, send order and channel assignment, passes that overflow a packet, the panel's controls
 * and RESET, concurrent panel changes, and closing while ports wait.
 */
#include <PanelProbe.h>

#include <Menu.h>
#include <MenuBar.h>
#include <ZMSlider.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

using Events = std::vector<MIDISeq>;

// A chord report as a recogniser upstream writes it into a 'CHRD' item.
int32 Chord(int type, int root, uint16 pitches = 0)
{
	// Packs the report as ChordSpec lays it out: pitch bits in the low 16 bits, then the type,
	// then the root in the top byte. For example, Chord(kMajor, 0) is 0x00080000. Pitches 0x091
	// set bits 0, 4 and 7, so pitch classes 0, 4 and 7 sound.
	return int32(uint32(pitches) | uint32(type) << 16 | uint32(root) << 24);
}

// These are indexes into the 23 chord types, for the ones the cases use.
enum : int { kOther = 0, kFifth = 2, kMajor = 8, kMinor = 9, kAugmented = 10, kDimTriad = 11,
	kDim7 = 12, kSeventh = 13, kFourth = 18, kDominantMajor = 19, kSubdominantMajor = 20,
	kSeventhDimTriad = 21, kDominantSeventh = 22 };

// The defaults match the element's own defaults, as the saved-state test checks. An empty types or
// roots list means no box is selected.
struct Settings {
	std::vector<int> types = {};
	std::vector<int> roots = {};
	int32 minKeys = 1;
	int32 maxKeys = 8;
	int32 mode = -1;
	bool strict = false;
	bool newOnly = false;
};

MIDISeq On(int key, int velocity = 100, int channel = 0)
{
	return Ev(0x90 | channel, key, velocity);
}

// A true note-off status with release velocity 64. The element's output never uses this form.
MIDISeq Off(int key, int channel = 0)
{
	return Ev(0x80 | channel, key, 64);
}

// What the module writes: note-ons, velocity 0 ending a note.
MIDISeq Out(int channel, int key, int velocity, int marks = 0)
{
	return Ev(0x90 | channel, key, velocity, marks);
}

class TriadpickTest : public ::testing::Test {
protected:
	// Each test gets a fresh runtime. `element` is opened with the default state.
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Triadpick");

	Element& Open(const Settings& s)
	{
		// Every case opens its own element, so held keys and counts from one case never reach the
		// next.
		Element& e = runtime.Open("Triadpick");
		Load(e, s);
		return e;
	}

	void Load(Element& e, const Settings& s)
	{
		// Writes every box: 23 "chords" and 12 "roots" entries, one bool each, in index order.
		BMessage state;
		for (int t = 0; t < 23; t++)
			state.AddBool("chords", std::find(s.types.begin(), s.types.end(), t) != s.types.end());
		for (int r = 0; r < 12; r++)
			state.AddBool("roots", std::find(s.roots.begin(), s.roots.end(), r) != s.roots.end());
		state.AddInt32("min_keys", s.minKeys);
		state.AddInt32("max_keys", s.maxKeys);
		state.AddInt32("chanmode", s.mode);
		state.AddBool("strict", s.strict);
		state.AddBool("new_notes_only", s.newOnly);
		e.SetState(&state);
	}

	// Plays the events (and a chord report after them, when given) and
	// returns the packet the element sends, or nothing when it sends none.
	Events Play(Element& e, const Events& events, int32 chord = -1)
	{
		// MIDI goes first and the report after it, because a report only counts after a note in
		// the same call. A chord value of -1 means no report is added.
		ItemList list;
		list.Time(1000).Midi(events);
		if (chord != -1)
			list.Value(Z_CHRD, chord);
		EXPECT_EQ(e.Call("Input", list), 0);
		EXPECT_EQ(list.events(1), events) << "the input passes unchanged";
		return Next(e);
	}

	// An empty result means no packet arrived within the wait. Otherwise the packet must be six
	// items, with the time first and a 128-slot MIDI item second.
	Events Next(Element& e, bigtime_t wait = kQuiet)
	{
		Delivery out;
		if (!e.Pull("Chord Out", &out, wait))
			return {};
		EXPECT_EQ(out.size(), 6u);
		EXPECT_EQ(out[0].type, uint32(Z_MTIM));
		EXPECT_EQ(out[1].type, uint32(Z_MIDI));
		EXPECT_EQ(out[1].size, 128);
		return out[1].events();
	}
};

}  // namespace

TEST_F(TriadpickTest, RegistrationAndSavedState)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Chord Selector");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Triadpick");
	ASSERT_EQ(module.Ports().size(), 2u);
	EXPECT_EQ(module.Ports()[0].name, "Chord Out");
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
	EXPECT_EQ(module.Ports()[1].name, "Input");
	EXPECT_EQ(module.Ports()[1].kind, uint32(Z_FILT));

	BMessage defaults;
	element.SaveState(&defaults);
	EXPECT_TRUE(defaults.HasRect("window"));
	EXPECT_EQ(defaults.GetInt32("chanmode", 0), -1);
	EXPECT_EQ(defaults.GetInt32("min_keys", 0), 1);
	EXPECT_EQ(defaults.GetInt32("max_keys", 0), 8);
	int32 count = 0;
	defaults.GetInfo("chords", nullptr, &count);
	EXPECT_EQ(count, 23);
	defaults.GetInfo("roots", nullptr, &count);
	EXPECT_EQ(count, 12);

	// Round trip; a channel mode beyond the menu is brought into it.
	Element& loaded = Open({.types = {3, 22}, .roots = {0, 11}, .minKeys = 2, .maxKeys = 12, .mode = 5,
		.strict = true, .newOnly = true});
	BMessage saved;
	loaded.SaveState(&saved);
	EXPECT_TRUE(saved.GetBool("chords", 3, false));
	EXPECT_TRUE(saved.GetBool("chords", 22, false));
	EXPECT_FALSE(saved.GetBool("chords", 4, true));
	EXPECT_TRUE(saved.GetBool("roots", 11, false));
	EXPECT_EQ(saved.GetInt32("min_keys", 0), 2);
	EXPECT_EQ(saved.GetInt32("max_keys", 0), 12);
	EXPECT_EQ(saved.GetInt32("chanmode", 0), 5);
	EXPECT_TRUE(saved.GetBool("strict", false));
	EXPECT_TRUE(saved.GetBool("new_notes_only", false));
	BMessage wild;
	// Mode 40 is brought down to 7, the last Base entry.
	wild.AddInt32("chanmode", 40);
	loaded.SetState(&wild);
	saved.MakeEmpty();
	loaded.SaveState(&saved);
	EXPECT_EQ(saved.GetInt32("chanmode", 0), 7);
}

TEST_F(TriadpickTest, ChordSelection)
{
	// One pass each: C E G held (three keys), then a chord report.
	const Events triad = {On(60), On(64), On(67)};
	const Events sent = {Out(0, 60, 100), Out(0, 64, 100), Out(0, 67, 100)};
	// Worked readings from the cases. An augmented chord on root 0 is also read on 4 and 8, but
	// one on 8 does not wrap back to 0 or 4. A diminished seventh on root 0 is also read on 3, 6
	// and 9, but one on 3 does not reach 0. Major on 0 matches the dominant type with root 5 and
	// the subdominant type with root 7. A fifth on 0 matches a fourth on 7. A seventh on 7 matches
	// the dominant seventh type on 0.
	struct Case {
		const char* name;
		Settings settings;
		int32 chord;
		bool accepted;
	} cases[] = {
		{"nothing selected passes any chord", {}, Chord(kMinor, 4), true},
		{"type matches", {.types = {kMajor}}, Chord(kMajor, 0), true},
		{"type does not match", {.types = {kMinor}}, Chord(kMajor, 0), false},
		{"type and root match", {.types = {kMajor}, .roots = {0}}, Chord(kMajor, 0), true},
		{"root does not match", {.types = {kMajor}, .roots = {2}}, Chord(kMajor, 0), false},
		{"Other: a sounding pitch class among the roots", {.types = {kOther}, .roots = {4}},
		 Chord(kOther, 0, 0x091), true},
		{"Other: no sounding pitch class selected", {.types = {kOther}, .roots = {5}},
		 Chord(kOther, 0, 0x091), false},
		{"Other: the reading needs the type box", {.roots = {4}}, Chord(kOther, 0, 0x091), false},
		{"Fifth read as a fourth", {.types = {kFourth}, .roots = {7}}, Chord(kFifth, 0), true},
		{"Fifth, no types", {.roots = {7}}, Chord(kFifth, 0), true},
		{"Fifth, other types only", {.types = {kMajor}, .roots = {7}}, Chord(kFifth, 0), false},
		{"Major as dominant", {.types = {kDominantMajor}, .roots = {5}}, Chord(kMajor, 0), true},
		{"Major as subdominant", {.types = {kSubdominantMajor}, .roots = {7}}, Chord(kMajor, 0), true},
		{"Major, wrong reading", {.types = {kDominantMajor}, .roots = {7}}, Chord(kMajor, 0), false},
		{"Augmented on C tries E", {.types = {kMinor}, .roots = {4}}, Chord(kAugmented, 0), true},
		{"Augmented on C tries G#", {.roots = {8}}, Chord(kAugmented, 0), true},
		{"Augmented on G# does not wrap", {.roots = {0, 4}}, Chord(kAugmented, 8), false},
		{"Dim triad as seventh", {.types = {kSeventhDimTriad}, .roots = {3}}, Chord(kDimTriad, 2), true},
		{"Diminished 7th tries minor thirds", {.roots = {9}}, Chord(kDim7, 0), true},
		{"Diminished 7th does not wrap", {.roots = {0}}, Chord(kDim7, 3), false},
		{"Seventh as dominant seventh", {.types = {kDominantSeventh}, .roots = {0}}, Chord(kSeventh, 7), true},
		{"no reading for minor", {.roots = {7}}, Chord(kMinor, 0), false},
		{"type above 22, nothing selected", {}, Chord(40, 0), true},
		{"type above 22 matches no box", {.types = {kOther}}, Chord(200, 0), false},
		{"root above B matches no box", {.roots = {0}}, Chord(kMajor, 12), false},
		{"root above B has no other reading", {.types = {kSubdominantMajor}, .roots = {7}}, Chord(kMajor, 24),
		 false},
		{"too few keys", {.minKeys = 4}, Chord(kMajor, 0), false},
		{"too many keys", {.maxKeys = 2}, Chord(kMajor, 0), false},
		{"exactly the bounds", {.minKeys = 3, .maxKeys = 3}, Chord(kMajor, 0), true},
	};
	// The same three held keys are played in every case, so only the settings and the report
	// decide whether C, E and G go out on channel 0.
	for (const Case& c : cases) {
		Element& e = Open(c.settings);
		Events out = Play(e, triad, c.chord);
		EXPECT_EQ(out, c.accepted ? sent : Events{}) << c.name;
	}
}

TEST_F(TriadpickTest, ChordReportsOnlyCountAfterANote)
{
	Element& e = Open({.types = {kMajor}});
	// A report ahead of the call's first note is ignored: "Other" stays.
	ItemList early;
	// The report comes before the note here, so it is skipped and key 60 stays held under "Other",
	// which the Major box rejects.
	early.Value(Z_CHRD, Chord(kMajor, 0)).Midi({On(60)});
	EXPECT_EQ(e.Call("Input", early), 0);
	EXPECT_EQ(Next(e), Events{});
	// A report with no note in the call is not taken either.
	ItemList alone;
	// A control change is not a note, so the report after it is still not taken.
	alone.Midi({Ev(0xB0, 7, 100)}).Value(Z_CHRD, Chord(kMajor, 0));
	EXPECT_EQ(e.Call("Input", alone), 0);
	EXPECT_EQ(Next(e), Events{});
	// After a note it is.
	EXPECT_EQ(Play(e, {On(64)}, Chord(kMajor, 0)), (Events{Out(0, 60, 100), Out(0, 64, 100)}));
}

TEST_F(TriadpickTest, SendingSequences)
{
	struct Step {
		Events in;
		Events out;
	};
	// In the strict case, adding 60 below 64 sends 60 with mark 0, then ends 64 under its old mark
	// 0 and restarts it with mark 1. With "a second note-on counts twice", one velocity-0 release
	// leaves key 60 counted once, so On(62) reaches minKeys 2 and only 62 starts. In the
	// all-notes-off case, the CC 123 on channel 1 and CC 120 on channel 2 reset the element only
	// once. Key 62 between them survives, and the later Off(60) finds nothing to end.
	struct Case {
		const char* name;
		Settings settings;
		std::vector<Step> steps;
	} cases[] = {
		{"loose: a key added below shares the mark",
		 {.mode = -2},
		 {{{On(64)}, {Out(0, 64, 100, 0)}},
		  {{On(60, 90)}, {Out(0, 60, 90, 0)}},
		  {{Off(64)}, {Out(0, 64, 0, 0)}}}},
		{"strict: every pass re-sends in pitch order",
		 {.mode = -2, .strict = true},
		 {{{On(64)}, {Out(0, 64, 100, 0)}},
		  {{On(60, 90)}, {Out(0, 60, 90, 0), Out(0, 64, 0, 0), Out(0, 64, 100, 1)}},
		  {{Off(60)}, {Out(0, 60, 0, 0), Out(0, 64, 0, 1), Out(0, 64, 100, 0)}}}},
		{"Base 8 leaves out channel 10",
		 {.mode = 7},
		 {{{On(60), On(64), On(67)}, {Out(7, 60, 100), Out(8, 64, 100), Out(10, 67, 100)}}}},
		{"a note released on another channel ends",
		 {.mode = 2},
		 {{{On(60, 100, 5)}, {Out(2, 60, 100)}}, {{Off(60, 9)}, {Out(2, 60, 0)}}}},
		{"a second note-on counts twice, velocity 0 releases",
		 {.minKeys = 2},
		 {{{On(60, 50), On(60, 70)}, {Out(0, 60, 70)}},
		  {{Ev(0x90, 60, 0)}, {Out(0, 60, 0)}},
		  {{On(62)}, {Out(0, 62, 100)}}}},
		{"with too few keys every sounding note ends",
		 {.minKeys = 2},
		 {{{On(60), On(62)}, {Out(0, 60, 100), Out(0, 62, 100)}},
		  {{Off(60), Off(62), On(64)}, {Out(0, 60, 0), Out(0, 62, 0)}}}},
		{"only new notes: releases end, nothing starts",
		 {.newOnly = true},
		 {{{On(60), On(62)}, {Out(0, 60, 100), Out(0, 62, 100)}},
		  {{Off(60)}, {Out(0, 60, 0)}},
		  {{On(64)}, {Out(0, 64, 100)}}}},
		{"all notes off resets once, nothing is sent for the old notes",
		 {},
		 {{{On(60)}, {Out(0, 60, 100)}},
		  {{Ev(0xB0, 123, 0), On(62), Ev(0xB1, 120, 0)}, {Out(0, 62, 100)}},
		  {{Off(60)}, {}}}},
		{"system reset in a packet",
		 {.strict = true},
		 {{{On(60)}, {Out(0, 60, 100)}}, {{Ev(0xFF), On(62)}, {Out(0, 62, 100)}}}},
	};
	for (const Case& c : cases) {
		Element& e = Open(c.settings);
		int n = 0;
		for (const Step& step : c.steps)
			EXPECT_EQ(Play(e, step.in), step.out) << c.name << ", step " << n++;
	}
}

TEST_F(TriadpickTest, ChannelsWrapAtSixteen)
{
	// A loaded bound above eight lets more voices sound than base modes
	// have channels: past channel 16 they start again at the base.
	Element& e = Open({.maxKeys = 16, .mode = 7});
	Events in, out;
	// Starting at base 7 and skipping 9, there are eight channels, 7 to 15. The ninth to eleventh
	// voices start again at 7, 8 and 10.
	const int channels[] = {7, 8, 10, 11, 12, 13, 14, 15, 7, 8, 10};
	for (int i = 0; i < 11; i++) {
		in.push_back(On(40 + i));
		out.push_back(Out(channels[i], 40 + i, 100));
	}
	EXPECT_EQ(Play(e, in), out);
}

TEST_F(TriadpickTest, APassLongerThanAPacketGoesOnInTheNext)
{
	Element& e = Open({.maxKeys = 40, .mode = -2});
	Events in, out;
	for (int key = 0; key < 17; key++) {
		in.push_back(On(key + 30));
		// In mode -2, the keys get marks in pitch order, 0 to 16.
		out.push_back(Out(0, key + 30, 100, key));
	}
	EXPECT_EQ(Play(e, in), out);

	// Strict now, and the lowest key released: its note-off, then two
	// events per key. Key 46 would get the last slot for its note-off
	// only; it goes whole into a second packet.
	Load(e, {.maxKeys = 40, .mode = -2, .strict = true});
	ItemList list;
	list.Midi({Off(30)});
	EXPECT_EQ(e.Call("Input", list), 0);
	Events first = Next(e, kDeadline);
	Events second = Next(e, kDeadline);
	// One note-off plus two events for each of keys 31 to 45 is 1 + 2·15 = 31 events, leaving one
	// of the 32 slots. Each key ends under its old mark (key − 30) and restarts one lower (key −
	// 31), because key 30 is gone.
	ASSERT_EQ(first.size(), 31u);
	EXPECT_EQ(first[0], Out(0, 30, 0, 0));
	for (int key = 31; key < 46; key++) {
		EXPECT_EQ(first[size_t(2 * (key - 31) + 1)], Out(0, key, 0, key - 30));
		EXPECT_EQ(first[size_t(2 * (key - 31) + 2)], Out(0, key, 100, key - 31));
	}
	EXPECT_EQ(second, (Events{Out(0, 46, 0, 16), Out(0, 46, 100, 15)}));
	EXPECT_EQ(Next(e), Events{});
}

TEST_F(TriadpickTest, FullPacketHasNoTerminator)
{
	Element& e = Open({.maxKeys = 40});
	Events in;
	// Thirty-two note-ons fill all 32 slots of the outgoing MIDI item, so the last slot holds key
	// 51 and nothing follows it.
	for (int key = 0; key < 32; key++)
		in.push_back(On(key + 20));
	ItemList list;
	list.MidiSlots(in);
	EXPECT_EQ(e.Call("Input", list), 0);
	Delivery out;
	ASSERT_TRUE(e.Pull("Chord Out", &out, kDeadline));
	std::vector<MIDISeq> slots = out[1].slots();
	ASSERT_EQ(slots.size(), 32u);
	EXPECT_EQ(slots[31], Out(0, 51, 100));
}

TEST_F(TriadpickTest, PanelControlsAndReset)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	BWindow* panel = FindPanel("Triadpick");
	ASSERT_NE(panel, nullptr);
	std::string why;
	ASSERT_EQ(platform_input::Click(panel, "Major Chord", &why), B_OK) << why;
	ASSERT_EQ(platform_input::Click(panel, "G", &why), B_OK) << why;
	ASSERT_EQ(platform_input::Click(panel, "Strictly Sequential", &why), B_OK) << why;
	ASSERT_EQ(platform_input::Click(panel, "Only new notes", &why), B_OK) << why;
	ASSERT_EQ(platform_input::ChooseMenuItem(panel, "Base 3", nullptr, &why), B_OK) << why;
	// Max is set before Min so that Min 2 never exceeds a smaller Max while the sliders are
	// dragged.
	ASSERT_EQ(platform_input::DragSlider(panel, "Max Keys", 5, &why), B_OK) << why;
	ASSERT_EQ(platform_input::DragSlider(panel, "Min Keys", 2, &why), B_OK) << why;
	BMessage saved;
	element.SaveState(&saved);
	for (int t = 0; t < 23; t++)
		EXPECT_EQ(saved.GetBool("chords", t, false), t == kMajor) << t;
	for (int r = 0; r < 12; r++)
		EXPECT_EQ(saved.GetBool("roots", r, false), r == 7) << r;
	// "Base 3" is mode 2, as Base n is stored as n − 1.
	EXPECT_EQ(saved.GetInt32("chanmode", 0), 2);
	EXPECT_EQ(saved.GetInt32("min_keys", 0), 2);
	EXPECT_EQ(saved.GetInt32("max_keys", 0), 5);
	EXPECT_TRUE(saved.GetBool("strict", false));
	EXPECT_TRUE(saved.GetBool("new_notes_only", false));
	ASSERT_EQ(platform_input::Click(panel, "Major Chord", &why), B_OK) << why;
	saved.MakeEmpty();
	element.SaveState(&saved);
	EXPECT_FALSE(saved.GetBool("chords", kMajor, true));

	// A loaded state shows in the controls; a bound above the slider's
	// range is kept.
	Load(element, {.types = {kDim7}, .roots = {1}, .minKeys = 1, .maxKeys = 12, .mode = -2});
	ASSERT_TRUE(panel->Lock());
	auto box = [&](const char* label) {
		return dynamic_cast<BControl*>(platform_input::FindControl(panel, label))->Value();
	};
	EXPECT_EQ(box("Diminished (7th)"), B_CONTROL_ON);
	EXPECT_EQ(box("Major Chord"), B_CONTROL_OFF);
	EXPECT_EQ(box("C#/Db"), B_CONTROL_ON);
	EXPECT_EQ(box("G"), B_CONTROL_OFF);
	EXPECT_EQ(box("Strictly Sequential"), B_CONTROL_OFF);
	EXPECT_EQ(dynamic_cast<ZMSlider*>(platform_input::FindControl(panel, "Max Keys"))->Value(), 8);
	BMenuBar* bar = dynamic_cast<BMenuBar*>(panel->FindView("menu bar"));
	ASSERT_NE(bar, nullptr);
	// Submenu 0 is "Options"; submenu 1 is the channel pop-up.
	EXPECT_STREQ(bar->SubmenuAt(1)->FindMarked()->Label(), "Sequential Marks");
	panel->Unlock();
	saved.MakeEmpty();
	element.SaveState(&saved);
	EXPECT_EQ(saved.GetInt32("max_keys", 0), 12);

	// RESET forgets held and sounding keys: no note-off for the old note,
	// and the held count starts again.
	Load(element, {.minKeys = 2, .maxKeys = 8});
	// With minKeys 2, both keys are needed before anything sounds.
	EXPECT_EQ(Play(element, {On(60), On(62)}), (Events{Out(0, 60, 100), Out(0, 62, 100)}));
	ASSERT_EQ(platform_input::ChooseMenuItem(panel, "RESET", "Options", &why), B_OK) << why;
	// After RESET the held count starts from zero. On(64) alone is below minKeys 2, and On(65)
	// brings the count to two.
	EXPECT_EQ(Play(element, {On(64)}), Events{});
	EXPECT_EQ(Play(element, {On(65)}), (Events{Out(0, 64, 100), Out(0, 65, 100)}));
}

TEST_F(TriadpickTest, ResetAndSettingsDuringPasses)
{
	// Panel changes and RESETs while passes run: nothing is torn, every
	// packet the output sees is well formed.
	ASSERT_EQ(element.ShowPanel(), 0);
	BWindow* panel = FindPanel("Triadpick");
	ASSERT_NE(panel, nullptr);
	element.Pull("Chord Out", nullptr, 0);  // starts recording the output
	std::atomic<bool> stop{false};
	std::thread player([&] {
		for (int i = 0; !stop; i++) {
			// Three keys held at a time.
			Events events = {On(40 + i % 40)};
			if (i >= 3)
				events.push_back(Off(40 + (i - 3) % 40));
			ItemList list;
			// Types cycle through all 23 and roots through all 12, so both accepted and rejected
			// passes occur.
			list.Midi(events).Value(Z_CHRD, Chord(i % 23, i % 12));
			if (element.Call("Input", list) != 0)
				break;
		}
	});
	std::string why;
	for (int i = 0; i < 20; i++) {
		ASSERT_EQ(platform_input::ChooseMenuItem(panel, "RESET", "Options", &why), B_OK) << why;
		ASSERT_EQ(platform_input::ChooseMenuItem(panel, i % 2 ? "Base 8" : "Sequential Marks", nullptr, &why),
			B_OK) << why;
		ASSERT_EQ(platform_input::Click(panel, "Strictly Sequential", &why), B_OK) << why;
	}
	stop = true;
	player.join();
	EXPECT_GT(element.CountRecorded("Chord Out"), 0u);
	Delivery out;
	while (element.Pull("Chord Out", &out, 0))
		for (const MIDISeq& event : out[1].events())
			EXPECT_EQ(event.status & 0xF0, 0x90);
}

TEST_F(TriadpickTest, CloseReleasesBothPorts)
{
	// The first packet waits uncollected; the next pass waits for it.
	ItemList first;
	// Nothing pulls this packet, so the output buffer stays held and the second call has to wait
	// for it.
	first.Midi({On(60)});
	EXPECT_EQ(element.Call("Input", first), 0);
	auto blocked = std::async(std::launch::async, [&] {
		ItemList second;
		second.Midi({On(62)});
		return element.Call("Input", second);
	});
	EXPECT_EQ(blocked.wait_for(std::chrono::microseconds(kQuiet)), std::future_status::timeout);
	element.Close();
	// Close releases the waiting call with -1, and every call after Close also returns -1.
	EXPECT_EQ(blocked.get(), -1);
	ItemList late;
	late.Midi({On(64)});
	EXPECT_EQ(element.Call("Input", late), -1);

	// A running output port returns once closed.
	Element& running = runtime.Open("Triadpick");
	EXPECT_EQ(Play(running, {On(60)}), Events{Out(0, 60, 100)});
	running.Close();
	// An empty result means no source thread of the closed element is still running.
	EXPECT_TRUE(running.JoinSources(kDeadline).empty());
}
