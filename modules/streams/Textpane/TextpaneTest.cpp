/*
 * Drives one Textpane element through a test runtime: items go into "Input" and "Trigger Send"
 * with Call, keys and clicks go to the panel through PanelDriver, and sent items are pulled from
 * "Output". Each test opens a fresh element, so it starts with its panel hidden and in Lines mode.
 * Tests show the panel before reading the view, because items that arrive while it is closed are
 * dropped. Each pull is checked as a six-item delivery in which only the first item is filled.
 */
#include <PanelProbe.h>

#include <vantrel/Actions.h>

#include <Menu.h>
#include <MenuItem.h>
#include <TextView.h>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// Must match the module's marker byte for byte, since the Input test compares the whole view text.
const char kEnd[] = "================End-of-Data===========\n";
const char kUp[] = "\x1e";  // the up arrow key

class TextpaneTest : public ::testing::Test {
protected:
	// The view's text and selection, read under the window's lock.
	std::string Text()
	{
		std::string text;
		PanelDriver(element).WithPanel([&](BWindow* window) {
			// "Text Stream" is the name ShTextView gives its BTextView.
			text = dynamic_cast<BTextView*>(window->FindView("Text Stream"))->Text();
		});
		return text;
	}

	std::pair<int32, int32> Selection()
	{
		int32 start = -1, end = -1;
		PanelDriver(element).WithPanel([&](BWindow* window) {
			dynamic_cast<BTextView*>(window->FindView("Text Stream"))->GetSelection(&start, &end);
		});
		return {start, end};
	}

	// A "\n" in the keys arrives as Enter, since B_ENTER is the newline byte.
	void Type(const std::string& keys) { PanelDriver(element).Type("Text Stream", keys, false); }

	// The next item sent, or an item of type 0 when nothing comes.
	ItemCopy Sent(bigtime_t timeout = kDeadline)
	{
		Delivery delivery;
		if (!element.Pull("Output", &delivery, timeout))
			return ItemCopy();
		// ProcessOutput allocates six items on its first pull and fills only item 0.
		EXPECT_EQ(delivery.size(), 6u);
		for (size_t i = 1; i < delivery.size(); i++)
			EXPECT_EQ(delivery[i].type, 0u);
		return delivery[0];
	}

	static void ExpectText(const ItemCopy& item, uint32 type, const std::string& text)
	{
		EXPECT_EQ(item.type, type);
		EXPECT_EQ(item.text(), text);
		// The size includes the zero byte that MakeTextBuf appends, so "first\n" has size 7.
		EXPECT_EQ(item.size, int32(text.size() + 1));
	}

	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Textpane", "pane");
};

TEST_F(TextpaneTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Text Display/Send Module");
	EXPECT_EQ(module.HelpFile(), "Flovantrel/Textpane");
	ASSERT_EQ(module.Ports().size(), 3u);
	EXPECT_EQ(module.Ports()[0].name, "Output");
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
	EXPECT_EQ(module.Ports()[1].name, "Input");
	EXPECT_EQ(module.Ports()[1].kind, uint32(Z_FILT));
	EXPECT_EQ(module.Ports()[2].name, "Trigger Send");
	EXPECT_EQ(module.Ports()[2].kind, uint32(Z_FILT));
	EXPECT_NE(FindPanel("Textpane"), nullptr);
}

TEST_F(TextpaneTest, ShowsArrivingItemsOnlyWhileThePanelIsOpen)
{
	ItemList early;
	early.Line("before the panel\n");
	// Returns 0 and shows nothing, because displaySuspended stays set until the panel is shown.
	EXPECT_EQ(element.Call("Input", early), 0);

	ASSERT_EQ(element.ShowPanel(), 0);
	EXPECT_EQ(Text(), "") << "items are dropped, not buffered";

	std::vector<uint8> exact(256, 'x');
	ItemList list;
	list.Line("one\n").Text("two\nthree ").Data({'d', 'a', 't', 'a', '!', '!'}).Data(exact).Value(Z_MTIM, 4);
	// Exactly the count of bytes is shown; a negative count marks
	// zero-terminated text.
	static_cast<DataBuf*>(list[2].data)->count = 4;
	// list[2] is the six-byte Data, which is cut to "data"; list[5] is cut by strnlen at its zero
	// byte, so it shows "neg".
	list.Data({'n', 'e', 'g', 0, 'q'});
	static_cast<DataBuf*>(list[5].data)->count = -1;
	// The Line after EndOfData never shows, because ProcessInput returns at Z_EODS.
	list.EndOfData().Line("after the end\n");
	Delivery before = list.snapshot();
	EXPECT_EQ(element.Call("Input", list), 0);
	// Showing an item must leave its payload untouched.
	EXPECT_EQ(list.snapshot()[0].payload, before[0].payload);
	std::string expected = std::string("one\ntwo\nthree data") + std::string(256, 'x') + "neg" + kEnd;
	EXPECT_EQ(Text(), expected);
	// AppendText leaves the caret at the end of the text.
	EXPECT_EQ(Selection(), std::make_pair(int32(expected.size()), int32(expected.size())));

	// QuitRequested sets displaySuspended again, so the next item is lost but the earlier text
	// stays.
	PanelDriver(element).Close();
	ItemList late;
	late.Line("while closed\n");
	EXPECT_EQ(element.Call("Input", late), 0);
	ASSERT_EQ(element.ShowPanel(), 0);
	EXPECT_EQ(Text(), expected);
	ItemList again;
	again.Line("open again\n");
	element.Call("Input", again);
	EXPECT_EQ(Text(), expected + "open again\n");
}

TEST_F(TextpaneTest, EnterSendsLines)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	Type("first\n");
	ExpectText(Sent(), Z_LINE, "first\n");
	Type("second\nthird");
	ExpectText(Sent(), Z_LINE, "second\n");
	EXPECT_EQ(Text(), "first\nsecond\nthird");

	// Enter away from the end sends the caret's line, newline included,
	// and moves the caret to the next line without changing the text.
	Type(std::string(kUp) + "\n");
	ExpectText(Sent(), Z_LINE, "second\n");
	EXPECT_EQ(Text(), "first\nsecond\nthird");
	// The text is first\n at 0-5, second\n at 6-12 and third at 13-17. Up from 18 lands inside
	// "second", so LineStart gives 6 and NextLineStart gives 13; the caret moves to 13.
	EXPECT_EQ(Selection(), std::make_pair(int32(13), int32(13)));
	Type(std::string(kUp) + kUp + "\x1c\n");
	ExpectText(Sent(), Z_LINE, "first\n");
	// On the last line, which has no newline, the rest of the text goes.
	Type("\x1c\n");
	ExpectText(Sent(), Z_LINE, "third");
	EXPECT_EQ(Text(), "first\nsecond\nthird");
	// Nothing else was queued, so a short wait comes back with an empty item.
	EXPECT_EQ(Sent(kQuiet).type, 0u);
}

TEST_F(TextpaneTest, KeystrokesAndSelectedOnly)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	PanelDriver(element).Choose("Keystrokes");
	// Each KeyDown sends its bytes as one Z_TEXT item, so the two-byte character arrives whole.
	Type("a\n\xc3\xa9");
	ExpectText(Sent(), Z_TEXT, "a");
	ExpectText(Sent(), Z_TEXT, "\n");
	ExpectText(Sent(), Z_TEXT, "\xc3\xa9");
	EXPECT_EQ(Text(), "") << "keystrokes are not shown unless they come back";

	PanelDriver(element).Choose("Selected Only");
	Type("x\ny");
	EXPECT_EQ(Text(), "x\ny");
	// In Selected Only mode, KeyDown passes Enter to BTextView as an edit.
	EXPECT_EQ(Sent(kQuiet).type, 0u) << "Enter is ordinary editing";

	// Nothing selected: neither the button nor the trigger sends.
	PanelDriver(element).Click("SEND Selected");
	ItemList trigger;
	trigger.Value(Z_CTRL, 1);
	EXPECT_EQ(element.Call("Trigger Send", trigger), 0);
	EXPECT_EQ(Sent(kQuiet).type, 0u);

	PanelDriver(element).Click("All");
	PanelDriver(element).Click("SEND Selected");
	ExpectText(Sent(), Z_TEXT, "x\ny");
	EXPECT_EQ(element.Call("Trigger Send", trigger), 0);
	ExpectText(Sent(), Z_TEXT, "x\ny");

	PanelDriver(element).Click("SEND End-of-Data");
	ItemCopy end = Sent();
	EXPECT_EQ(end.type, uint32(Z_EODS));
	EXPECT_EQ(end.size, 0);
	// The end-of-data item carries no block.
	EXPECT_EQ(end.data, 0u);
}

TEST_F(TextpaneTest, ModeIsSavedAndRestored)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	PanelDriver(element).Choose("Keystrokes");
	BMessage saved;
	element.SaveState(&saved);
	EXPECT_EQ(saved.GetInt32("mode", -1), 1);
	EXPECT_TRUE(saved.HasRect("window"));

	Element& other = runtime.Open("Textpane", "other");
	// State set before the panel is shown still marks the menu item, because restore calls
	// showMode.
	other.SetState(&saved);
	ASSERT_EQ(other.ShowPanel(), 0);
	bool marked = false;
	PanelDriver(other).WithPanel([&](BWindow* window) {
		BMenuItem* item = nullptr;
		WalkViews(window->ContentView(), [&](BView* view) {
			if (BMenu* menu = dynamic_cast<BMenu*>(view); menu && !item)
				item = menu->FindItem("Keystrokes");
		});
		marked = item && item->IsMarked();
	});
	EXPECT_TRUE(marked);
	PanelDriver(other).Type("Text Stream", "k", false);
	Delivery delivery;
	ASSERT_TRUE(other.Pull("Output", &delivery, kDeadline));
	ExpectText(delivery[0], Z_TEXT, "k");

	// A mode without a menu item is not taken.
	BMessage odd;
	// 7 is outside 0-2, so restore keeps the current mode.
	odd.AddInt32("mode", 7);
	other.SetState(&odd);
	BMessage back;
	other.SaveState(&back);
	EXPECT_EQ(back.GetInt32("mode", -1), 1);
}

TEST_F(TextpaneTest, CloseEndsABlockedOutput)
{
	// Nothing is queued, so the pull blocks on outputPermit until its 20 ms timeout.
	EXPECT_FALSE(element.Pull("Output", nullptr, 20000));
	element.Close();
	EXPECT_TRUE(element.JoinSources(kDeadline).empty());
	ItemList list;
	list.Line("x\n");
	// Once closed is set, both filter ports return -1 without looking at the items.
	EXPECT_EQ(element.Call("Input", list), -1);
	EXPECT_EQ(element.Call("Trigger Send", list), -1);
}

}  // namespace
