/*
 * Exercises the Monokey element through a test runtime: its registration, which events take the
 * chosen note number, full packets, closing, and the agreement of slider, SetState and SaveState.
 * Through runs one packet, SavedNote reads the note back through SaveState, and ShownNote reads
 * the panel's slider.
 */
#include <VantrelTest.h>

#include <vantrel/Actions.h>

#include <Window.h>
#include <ZMSlider.h>

using namespace vantrel;
using namespace vantrel::testing;

class MonokeyTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Monokey");

	std::vector<MIDISeq> Through(const std::vector<MIDISeq>& events)
	{
		ItemList list;
		list.Midi(events);
		EXPECT_EQ(element.Call("", list), 0);
		return list.events(0);
	}

	int32 SavedNote()
	{
		BMessage state;
		element.SaveState(&state);
		// Gives -1 when the saved state holds no note.
		return state.GetInt32("note", -1);
	}

	long ShownNote()
	{
		// Stays -1 when the slider is not found, because the ASSERT_NE only returns from the
		// lambda.
		long value = -1;
		PanelDriver(element).WithPanel([&](BWindow* window) {
			auto* slider = dynamic_cast<ZMSlider*>(window->FindView("MIDI Note number:"));
			ASSERT_NE(slider, nullptr);
			value = slider->Value();
		});
		return value;
	}
};

TEST_F(MonokeyTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Force One Note");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Monokey");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_FILT));
	EXPECT_NE(module.saveState, nullptr);
}

TEST_F(MonokeyTest, ForcesNoteNumbersOfNoteEventsOnly)
{
	// A fresh element plays middle C.
	EXPECT_EQ(Through({Ev(0x90, 1, 1)}), std::vector<MIDISeq>{Ev(0x90, 60, 1)});
	BMessage state;
	state.AddInt32("note", 38);
	element.SetState(&state);
	// Two overlapping notes become two note-ons on one key, then two releases.
	EXPECT_EQ(Through({Ev(0x99, 42, 100, 0x03), Ev(0x99, 46, 90), Ev(0x89, 42, 0), Ev(0x99, 46, 0),
				  Ev(0xA9, 42, 7), Ev(0xB9, 42, 7), Ev(0xC9, 42), Ev(0xF2, 42, 1)}),
		(std::vector<MIDISeq>{Ev(0x99, 38, 100, 0x03), Ev(0x99, 38, 90), Ev(0x89, 38, 0), Ev(0x99, 38, 0),
			Ev(0xA9, 42, 7), Ev(0xB9, 42, 7), Ev(0xC9, 42), Ev(0xF2, 42, 1)}));

	std::vector<MIDISeq> slots(32, Ev(0x95, 1, 2));
	ItemList full;
	// The time item comes first, so the MIDI packet is item 1 of the snapshot.
	full.Time(1).MidiSlots(slots);
	ASSERT_EQ(element.Call("", full), 0);
	EXPECT_EQ(full.snapshot()[1].slots(), std::vector<MIDISeq>(32, Ev(0x95, 38, 2)));

	element.Close();
	ItemList after;
	after.Midi({Ev(0x90, 1, 1)});
	EXPECT_EQ(element.Call("", after), -1);
	EXPECT_EQ(after.events(0), std::vector<MIDISeq>{Ev(0x90, 1, 1)});
}

TEST_F(MonokeyTest, SliderAndSavedState)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	EXPECT_EQ(ShownNote(), 60);
	PanelDriver(element).Drag("MIDI Note number:", 100);
	EXPECT_EQ(SavedNote(), 100);
	// A note-off takes the dragged note as well.
	EXPECT_EQ(Through({Ev(0x80, 1, 0)}), std::vector<MIDISeq>{Ev(0x80, 100, 0)});

	BMessage state;
	// The window rectangle given in the state is saved back unchanged.
	state.AddRect("window", BRect(50, 60, 290, 140));
	state.AddInt32("note", 12);
	element.SetState(&state);
	EXPECT_EQ(ShownNote(), 12);
	BMessage saved;
	element.SaveState(&saved);
	EXPECT_EQ(saved.GetRect("window", BRect()), BRect(50, 60, 290, 140));
	EXPECT_EQ(saved.GetInt32("note", -1), 12);
	// A note outside the range is brought into it, as the slider shows it.
	BMessage high;
	high.AddInt32("note", 300);
	element.SetState(&high);
	EXPECT_EQ(SavedNote(), 127);
}
