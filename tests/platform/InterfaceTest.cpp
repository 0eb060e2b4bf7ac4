// The headless interface kit: windows with their own threads, view trees,
// controls and the input layer that acts as a user would.

#include <Alert.h>
#include <MessageFilter.h>
#include <Application.h>
#include <Button.h>
#include <CheckBox.h>
#include <InputAPI.h>
#include <ListView.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <InputPrivate.h>
#include <RadioButton.h>
#include <Slider.h>
#include <StringView.h>
#include <TextControl.h>
#include <Window.h>

#include <VantrelTest.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

using namespace vantrel::testing;
using platform_input::Click;

namespace {

// A window that records every message reaching MessageReceived and the
// thread it arrived on.
class RecordingWindow : public BWindow {
public:
	explicit RecordingWindow(const char* title = "test")
		: BWindow(BRect(50, 50, 250, 250), title, B_TITLED_WINDOW, 0)
	{
	}

	// Runs on the window thread for each message that reaches the window itself. It stores a copy
	// of the message together with the id of the delivering thread, so that entry i of threads
	// belongs to entry i of messages.
	void MessageReceived(BMessage* message) override
	{
		// The test thread reads the records through Received while the window thread appends to
		// them, so both sides take the same mutex.
		std::lock_guard<std::mutex> guard(lock);
		messages.push_back(*message);
		threads.push_back(find_thread(nullptr));
	}

	// Returns a copy made under the lock, so the caller can inspect it while the window thread
	// keeps appending.
	std::vector<BMessage> Received()
	{
		std::lock_guard<std::mutex> guard(lock);
		return messages;
	}

	// Guards both vectors below.
	std::mutex lock;
	std::vector<BMessage> messages;
	// Kept in step with messages: one thread id is pushed for each recorded message.
	std::vector<thread_id> threads;
};

// Each test gets a fresh RecordingWindow that starts hidden. Tests call Show themselves, after
// they have built their view trees.
class InterfaceTest : public ::testing::Test {
protected:
	// The window is locked before Quit is called on it. The test never deletes it itself.
	void TearDown() override
	{
		if (window) {
			window->Lock();
			window->Quit();
		}
	}

	// Shows the window and waits until its thread runs.
	void Show()
	{
		window->Show();
		// An ASSERT failing here only returns from Show, so the calling test keeps running after a
		// failed wait.
		ASSERT_EQ(platform_input::WaitUntilIdle(window), B_OK);
	}

	// A new window is built for every test by this default member initializer.
	RecordingWindow* window = new RecordingWindow;
};

}  // namespace

TEST_F(InterfaceTest, WindowStartsHiddenAndRunsItsThreadFromTheFirstShow)
{
	EXPECT_TRUE(window->IsHidden());
	// A window has no thread before its first Show, so Thread reports a negative id.
	EXPECT_LT(window->Thread(), 0);
	EXPECT_EQ(window->Frame(), BRect(50, 50, 250, 250));
	// Bounds is the frame moved to the origin: 250 - 50 = 200 on each side.
	EXPECT_EQ(window->Bounds(), BRect(0, 0, 200, 200));
	Show();
	EXPECT_FALSE(window->IsHidden());
	EXPECT_GE(window->Thread(), 0);
	// Once the window thread runs, Hide and Show from the test thread happen under the window
	// lock.
	window->Lock();
	window->Hide();
	EXPECT_TRUE(window->IsHidden());
	window->Show();
	EXPECT_FALSE(window->IsHidden());
	window->Unlock();
}

TEST_F(InterfaceTest, ControlMessageReachesItsWindowOnTheWindowThread)
{
	BButton* button = new BButton(BRect(10, 10, 80, 30), "ok", "OK", new BMessage('okbt'));
	window->AddChild(button);
	Show();
	ASSERT_EQ(Click(window, "OK"), B_OK);
	// Received is read right after Click with no wait, so the test relies on Click returning only
	// once the message has been handled.
	std::vector<BMessage> got = window->Received();
	ASSERT_EQ(got.size(), 1u);
	EXPECT_EQ(got[0].what, uint32('okbt'));
	// The delivered message carries the sending control and a positive timestamp besides its own
	// what code.
	EXPECT_EQ(got[0].GetPointer("source"), button);
	EXPECT_GT(got[0].GetInt64("when", 0), 0);
	EXPECT_EQ(window->threads[0], window->Thread());
	// A button does not stay on: its value is off again after the click.
	EXPECT_EQ(button->Value(), B_CONTROL_OFF);
}

TEST_F(InterfaceTest, RadioButtonsAreExclusiveAmongSiblingsOnly)
{
	// Two parent views form two separate groups; turning one radio button on only affects the
	// buttons that share its parent.
	BView* left = new BView(BRect(0, 0, 90, 100), "left", B_FOLLOW_NONE, 0);
	BView* right = new BView(BRect(100, 0, 190, 100), "right", B_FOLLOW_NONE, 0);
	std::vector<BRadioButton*> a, b;
	for (int i = 0; i < 3; i++) {
		std::string label = "a" + std::to_string(i);
		a.push_back(new BRadioButton(BRect(0, i * 20, 80, i * 20 + 15), label.c_str(), label.c_str(),
			new BMessage('RBTN')));
		left->AddChild(a.back());
		label = "b" + std::to_string(i);
		b.push_back(new BRadioButton(BRect(0, i * 20, 80, i * 20 + 15), label.c_str(), label.c_str(),
			new BMessage('RBTN')));
		right->AddChild(b.back());
	}
	window->AddChild(left);
	window->AddChild(right);
	// Starting state: a0 is on in the left group and b2 in the right group.
	a[0]->SetValue(1);
	b[2]->SetValue(1);
	Show();
	ASSERT_EQ(Click(window, "a1"), B_OK);
	// Clicking b0 turns b2 off but leaves the left group, now with a1 on, unchanged.
	ASSERT_EQ(Click(window, "b0"), B_OK);
	window->Lock();
	EXPECT_EQ(a[0]->Value(), 0);
	EXPECT_EQ(a[1]->Value(), 1);
	EXPECT_EQ(a[2]->Value(), 0);
	EXPECT_EQ(b[0]->Value(), 1);
	EXPECT_EQ(b[2]->Value(), 0);
	// Switching one on from code switches its siblings off too.
	a[2]->SetValue(1);
	EXPECT_EQ(a[1]->Value(), 0);
	window->Unlock();
	// Clicking the one that is on keeps it on and still sends.
	ASSERT_EQ(Click(window, "a2"), B_OK);
	EXPECT_EQ(a[2]->Value(), 1);
	// Three messages arrive, from the clicks on a1, b0 and a2. Calling SetValue from code added
	// none.
	EXPECT_EQ(window->Received().size(), 3u);
}

TEST_F(InterfaceTest, CheckBoxTogglesOnEachClick)
{
	BCheckBox* box = new BCheckBox(BRect(5, 5, 100, 20), "event", "Note On", new BMessage('KEYN'));
	window->AddChild(box);
	Show();
	ASSERT_EQ(Click(window, "Note On"), B_OK);
	EXPECT_EQ(box->Value(), 1);
	// Click finds a control by its label ("Note On") or by its view name ("event").
	ASSERT_EQ(Click(window, "event"), B_OK);
	EXPECT_EQ(box->Value(), 0);
	std::vector<BMessage> got = window->Received();
	ASSERT_EQ(got.size(), 2u);
	// be:value holds the value after the toggle: 1 after the first click, 0 after the second.
	EXPECT_EQ(got[0].GetInt32("be:value", -1), 1);
	EXPECT_EQ(got[1].GetInt32("be:value", -1), 0);
}

TEST_F(InterfaceTest, FiltersOnAViewSeeItsEventsFirst)
{
	BCheckBox* box = new BCheckBox(BRect(5, 5, 100, 20), "box", "Box", new BMessage('KEYN'));
	std::atomic<int> seen{0};
	// The filter hook is a plain function, so the lambda cannot capture. It reaches seen through
	// this static pointer, which is set on every run.
	static std::atomic<int>* counter;
	counter = &seen;
	// Only B_MOUSE_UP passes through the hook. Returning B_SKIP_MESSAGE drops the release before
	// the box sees it, so the box neither toggles nor sends.
	box->AddFilter(new BMessageFilter(B_MOUSE_UP, [](BMessage*, BHandler**, BMessageFilter*) {
		(*counter)++;
		return B_SKIP_MESSAGE;
	}));
	window->AddChild(box);
	Show();
	ASSERT_EQ(Click(window, "Box"), B_OK);
	EXPECT_EQ(seen, 1);
	EXPECT_EQ(box->Value(), 0);  // the release never reached the box
	EXPECT_TRUE(window->Received().empty());
}

TEST_F(InterfaceTest, MenuLabelFollowsTheMarkedItem)
{
	BMenuBar* bar = new BMenuBar(BRect(0, 0, 200, 10), "bar");
	BPopUpMenu* menu = new BPopUpMenu("Mark 1");
	for (int n = 1; n <= 8; n++) {
		BMessage* message = new BMessage('MARK');
		// Each item carries its own bit: item n gets 1 << (n - 1), so "Mark 8" carries 128.
		message->AddInt8("mark", int8(1 << (n - 1)));
		menu->AddItem(new BMenuItem(("Mark " + std::to_string(n)).c_str(), message));
	}
	bar->AddItem(menu);
	window->AddChild(bar);
	// Until an item is marked, the bar shows the menu's own name.
	EXPECT_STREQ(menu->Superitem()->Label(), "Mark 1");
	EXPECT_EQ(menu->FindMarked(), nullptr);
	Show();
	ASSERT_EQ(platform_input::ChooseMenuItem(window, "Mark 8"), B_OK);
	window->Lock();
	EXPECT_STREQ(menu->Superitem()->Label(), "Mark 8");
	EXPECT_EQ(menu->FindMarked(), menu->ItemAt(7));
	// The menu is in radio mode, so marking item 2 from code unmarks item 7 and renames the
	// superitem "Mark 3".
	menu->ItemAt(2)->SetMarked(true);
	EXPECT_STREQ(menu->Superitem()->Label(), "Mark 3");
	EXPECT_FALSE(menu->ItemAt(7)->IsMarked());
	window->Unlock();
	std::vector<BMessage> got = window->Received();
	ASSERT_EQ(got.size(), 1u);
	EXPECT_EQ(got[0].what, uint32('MARK'));
	// As an int8, 128 reads back as -128, so the value is cast to uint8 before it is compared with
	// 128.
	EXPECT_EQ(uint8(got[0].GetInt8("mark", 0)), 128);
	// The invoked message also gets the item's position: "Mark 8" is at index 7.
	EXPECT_EQ(got[0].GetInt32("index", -1), 7);
	std::string why;
	// An unknown label fails with B_NAME_NOT_FOUND, and the reason text names the label that was
	// asked for.
	EXPECT_EQ(platform_input::ChooseMenuItem(window, "Mark 9", nullptr, &why), B_NAME_NOT_FOUND);
	EXPECT_NE(why.find("Mark 9"), std::string::npos);
}

namespace {

// A pop-up that lists what is there as it opens, as the roster menus do.
class FillingMenu : public BPopUpMenu {
public:
	// Radio mode and label-from-marked are both on, so the label "<Select>" gives way to the
	// chosen item.
	FillingMenu() : BPopUpMenu("<Select>", true, true) {}
	// The base class is attached first, then the items are rebuilt. Each attach therefore lists
	// the items afresh.
	void AttachedToWindow() override
	{
		BPopUpMenu::AttachedToWindow();
		Fill();
	}
	void Fill()
	{
		// Passing true deletes the old items, so a pointer to an earlier item no longer names
		// anything in the menu.
		RemoveItems(0, CountItems(), true);
		for (const char* label : {"first", "second"}) {
			BMessage* message = new BMessage('PICK');
			message->AddString("label", label);
			AddItem(new BMenuItem(label, message));
		}
	}
};

}  // namespace

// An item of a pop-up filled as it opens can be chosen without naming the
// menu, and a choice made just before the menu was filled anew still
// reaches the item of that label.
TEST_F(InterfaceTest, MenusFilledAsTheyOpenCanBeChosen)
{
	BMenuBar* bar = new BMenuBar(BRect(0, 0, 200, 10), "bar");
	FillingMenu* menu = new FillingMenu;
	bar->AddItem(menu);
	window->AddChild(bar);
	Show();
	std::string why;
	ASSERT_EQ(platform_input::ChooseMenuItem(window, "second", nullptr, &why), B_OK) << why;
	window->Lock();
	// This pointer is taken before Fill; once Fill runs it refers to a deleted item.
	BMenuItem* stale = menu->FindItem("first");
	menu->Fill();
	window->Unlock();
	// The private choose message is posted straight to the bar with both the stale pointer and the
	// label. The second message received shows that the label alone finds the new "first" item.
	BMessage choose(platform_private::kMenuChoose);
	choose.AddPointer("item", stale);
	choose.AddString("label", "first");
	ASSERT_EQ(BMessenger(bar).SendMessage(&choose), B_OK);
	// The message is handled on the window thread, so the test waits for idle before reading the
	// records.
	ASSERT_EQ(platform_input::WaitUntilIdle(window), B_OK);
	std::vector<BMessage> got = window->Received();
	ASSERT_EQ(got.size(), 2u);
	EXPECT_STREQ(got[0].GetString("label", ""), "second");
	EXPECT_STREQ(got[1].GetString("label", ""), "first");
}

TEST_F(InterfaceTest, SliderDragSendsModificationsAndOneMessageOnRelease)
{
	BSlider* slider = new BSlider(BRect(10, 10, 190, 50), "level", "Level", new BMessage('done'), 0, 100);
	slider->SetModificationMessage(new BMessage('modi'));
	window->AddChild(slider);
	Show();
	ASSERT_EQ(platform_input::DragSlider(window, "level", 73), B_OK);
	EXPECT_EQ(slider->Value(), 73);
	std::vector<BMessage> got = window->Received();
	ASSERT_FALSE(got.empty());
	// Only the last message is the release message 'done'. Every earlier one is a 'modi' sent
	// during the drag.
	EXPECT_EQ(got.back().what, uint32('done'));
	EXPECT_EQ(got.back().GetInt32("be:value", -1), 73);
	for (size_t i = 0; i + 1 < got.size(); i++)
		EXPECT_EQ(got[i].what, uint32('modi'));
	// Dragging beyond the end stops at the limit.
	ASSERT_EQ(platform_input::DragSlider(window, "level", 500), B_OK);
	// The slider's range is 0 to 100, so asking for 500 clamps to 100.
	EXPECT_EQ(slider->Value(), 100);
}

TEST_F(InterfaceTest, TypingEditsTheFieldAndEnterSendsItsMessage)
{
	BTextControl* field = new BTextControl(BRect(10, 10, 190, 30), "name", "Name:", "abc",
		new BMessage('entr'));
	field->SetModificationMessage(new BMessage('edit'));
	window->AddChild(field);
	Show();
	// Without replacing: the caret goes to the end; Backspace removes.
	ASSERT_EQ(platform_input::TypeText(window, "name", "de\b\bXY", false), B_OK);
	EXPECT_STREQ(field->Text(), "abcXY");
	std::vector<BMessage> got = window->Received();
	ASSERT_FALSE(got.empty());
	for (const BMessage& message : got)
		EXPECT_EQ(message.what, uint32('edit'));
	// Without the flag the old text is replaced by "42", and the newline sends the field's 'entr'
	// message.
	ASSERT_EQ(platform_input::TypeText(window, "Name:", "42\n"), B_OK);
	EXPECT_STREQ(field->Text(), "42");
	got = window->Received();
	EXPECT_EQ(got.back().what, uint32('entr'));
	EXPECT_EQ(got.back().GetPointer("source"), field);
}

TEST_F(InterfaceTest, TextViewKeysEditAroundTheCaret)
{
	BTextView* text = new BTextView(BRect(10, 10, 190, 100), "text", BRect(0, 0, 180, 90),
		B_FOLLOW_ALL, B_WILL_DRAW);
	window->AddChild(text);
	text->SetText("hello");
	// Each case types keys into a fresh "hello" and gives the expected text and caret offset.
	struct Case {
		const char* keys;
		const char* result;
		int32 caret;
	} cases[] = {
		{"\x1c\x1c!", "hel!lo", 4},               // left twice, insert
		{"\x01>", ">hello", 1},                    // home
		{"\x1c\x1c\x7f", "helo", 3},              // delete after the caret
		{" w\nx", "hello w\nx", 9},                // Enter is a new line
		{"\x04\b\b", "hel", 3},                  // end, backspace twice
	};
	Show();
	for (const Case& c : cases) {
		window->Lock();
		// The text is reset under the lock before each case. Typing then starts with the caret at
		// the end, offset 5; for " w\nx", four characters move it to 9.
		text->SetText("hello");
		window->Unlock();
		ASSERT_EQ(platform_input::TypeText(window, "text", c.keys, false), B_OK) << c.keys;
		window->Lock();
		int32 start, end;
		text->GetSelection(&start, &end);
		EXPECT_STREQ(text->Text(), c.result) << c.keys;
		EXPECT_EQ(start, c.caret) << c.keys;
		// start equal to end means no text is left selected, only a caret.
		EXPECT_EQ(start, end);
		window->Unlock();
	}
}

// Lines are looked up in an index kept with every edit; it agrees with
// the text after appends, inserts and deletes that cross lines.
TEST_F(InterfaceTest, TextViewLinesFollowEdits)
{
	BTextView* text = new BTextView(BRect(0, 0, 100, 100), "text", BRect(0, 0, 100, 100), B_FOLLOW_ALL, 0);
	window->AddChild(text);
	// The check walks every offset up to and including the end. LineAt must equal the number of
	// newlines before that offset, and the line after each newline must start one past it. For
	// "one\ntwo\n" the newlines sit at 3 and 7, so the lines start at 0, 4 and 8, giving 3 lines,
	// and OffsetAt(3) is the length, 8.
	auto check = [&](const char* step) {
		std::string all = text->Text();
		int32 newlines = 0;
		for (int32 offset = 0; offset <= text->TextLength(); offset++) {
			ASSERT_EQ(text->LineAt(offset), newlines) << step << " at " << offset;
			if (offset < text->TextLength() && all[size_t(offset)] == '\n') {
				newlines++;
				ASSERT_EQ(text->OffsetAt(newlines), offset + 1) << step;
			}
		}
		EXPECT_EQ(text->CountLines(), newlines + 1) << step;
		EXPECT_EQ(text->OffsetAt(newlines + 1), text->TextLength()) << step;
	};
	window->Lock();
	text->SetText("one\ntwo\n");
	check("set");
	text->Insert(text->TextLength(), "three\nfour", 10);
	check("append");
	// The inserted newlines split "one" after "on", adding two lines in the middle of a line.
	text->Insert(2, "\nx\n", 3);
	check("insert in a line");
	// This removes the range from offset 1 to 9, which crosses three of the newlines at once.
	text->Delete(1, 9);
	check("delete across lines");
	// Empty text still has one line, and OffsetAt(1) is 0.
	text->SetText("");
	check("empty");
	window->Unlock();
}

TEST_F(InterfaceTest, ListRowsSelectAndInvoke)
{
	BListView* list = new BListView(BRect(10, 10, 190, 190), "files", B_MULTIPLE_SELECTION_LIST);
	std::vector<BStringItem*> items;
	for (int i = 0; i < 30; i++) {
		items.push_back(new BStringItem(("row " + std::to_string(i)).c_str()));
		list->AddItem(items.back());
	}
	list->SetSelectionMessage(new BMessage('slct'));
	list->SetInvocationMessage(new BMessage('invk'));
	window->AddChild(list);
	Show();
	// The last message after this call is the invocation. It lists every selected row as repeated
	// "index" fields.
	ASSERT_EQ(platform_input::SelectRows(window, "files", {2, 5, 25}, true), B_OK);
	window->Lock();
	EXPECT_EQ(list->CurrentSelection(0), 2);
	EXPECT_EQ(list->CurrentSelection(1), 5);
	EXPECT_EQ(list->CurrentSelection(2), 25);
	EXPECT_EQ(list->CurrentSelection(3), -1);
	// Row 25 lies below the visible part: the list scrolled to it.
	EXPECT_GT(list->Bounds().top, 0);
	window->Unlock();
	std::vector<BMessage> got = window->Received();
	ASSERT_FALSE(got.empty());
	EXPECT_EQ(got.back().what, uint32('invk'));
	std::vector<int32> indices;
	// Repeated index fields are read one after another until HasInt32 reports there is no field i.
	for (int32 i = 0; got.back().HasInt32("index", i); i++)
		indices.push_back(got.back().GetInt32("index", i, -1));
	EXPECT_EQ(indices, (std::vector<int32>{2, 5, 25}));
	// Rows run from 0 to 29, so row 30 is refused with B_BAD_INDEX.
	EXPECT_EQ(platform_input::SelectRows(window, "files", {30}), B_BAD_INDEX);
	// A plain click in a single-selection list replaces the selection.
	window->Lock();
	list->SetListType(B_SINGLE_SELECTION_LIST);
	window->Unlock();
	ASSERT_EQ(platform_input::SelectRows(window, "files", {7}), B_OK);
	EXPECT_EQ(list->CurrentSelection(0), 7);
	EXPECT_EQ(list->CurrentSelection(1), -1);
	window->Lock();
	// MakeEmpty only detaches the items, which is why the test deletes them itself afterwards.
	list->MakeEmpty();
	window->Unlock();
	for (BStringItem* item : items)
		delete item;
}

TEST_F(InterfaceTest, InputRefusesWhatAUserCouldNotReach)
{
	BButton* hidden = new BButton(BRect(10, 10, 80, 30), "hidden", "Hidden", new BMessage('h'));
	BButton* off = new BButton(BRect(10, 40, 80, 60), "off", "Off", new BMessage('o'));
	BButton* under = new BButton(BRect(10, 70, 80, 90), "under", "Under", new BMessage('u'));
	// The cover spans y 65 to 95 and fully contains "Under" (70 to 90). It is added last, so it
	// lies on top.
	BView* cover = new BView(BRect(0, 65, 100, 95), "cover", B_FOLLOW_NONE, 0);
	window->AddChild(hidden);
	window->AddChild(off);
	window->AddChild(under);
	window->AddChild(cover);
	hidden->Hide();
	off->SetEnabled(false);
	std::string why;
	// Before Show, even an enabled state would not matter: the input layer refuses any click with
	// B_NOT_ALLOWED.
	EXPECT_EQ(Click(window, "Off", &why), B_NOT_ALLOWED);  // window not shown yet
	EXPECT_NE(why.find("not shown"), std::string::npos);
	Show();
	EXPECT_EQ(Click(window, "nothing", &why), B_NAME_NOT_FOUND);
	EXPECT_NE(why.find("\"nothing\""), std::string::npos);
	EXPECT_EQ(Click(window, "Hidden", &why), B_NOT_ALLOWED);
	EXPECT_EQ(Click(window, "Off", &why), B_NOT_ALLOWED);
	EXPECT_NE(why.find("disabled"), std::string::npos);
	EXPECT_EQ(Click(window, "Under", &why), B_NOT_ALLOWED);
	EXPECT_NE(why.find("covered"), std::string::npos);
	// None of the refused clicks delivered a message.
	EXPECT_TRUE(window->Received().empty());
}

TEST_F(InterfaceTest, ALockedWindowKeepsOtherThreadsOut)
{
	// The window thread holds its lock while it handles a message.
	sem_id entered = create_sem(0, "entered");
	sem_id release = create_sem(0, "release");
	class Blocking : public BWindow {
	public:
		// A window separate from the fixture's. Its thread blocks inside MessageReceived until
		// release is signalled, and it holds the window lock all that time.
		Blocking(sem_id e, sem_id r) : BWindow(BRect(0, 0, 50, 50), "blocking", B_TITLED_WINDOW, 0), fE(e), fR(r) {}
		void MessageReceived(BMessage* message) override
		{
			if (message->what == 'blck') {
				release_sem(fE);
				acquire_sem(fR);
			}
		}
		sem_id fE, fR;
	};
	Blocking* blocking = new Blocking(entered, release);
	blocking->Show();
	blocking->PostMessage('blck');
	// kDeadline bounds the wait, so a window thread that never enters the handler fails the test
	// instead of hanging it.
	ASSERT_EQ(acquire_sem_etc(entered, 1, B_RELATIVE_TIMEOUT, kDeadline), B_OK);
	// The window thread is still inside the handler, so a 20 ms attempt to lock times out.
	EXPECT_EQ(blocking->LockWithTimeout(20000), B_TIMED_OUT);
	release_sem(release);
	// After release the handler returns and the lock becomes free for this thread.
	ASSERT_EQ(blocking->LockWithTimeout(kDeadline), B_OK);
	EXPECT_EQ(blocking->LockingThread(), find_thread(nullptr));
	// While this thread holds the lock, the window's thread waits.
	std::atomic<bool> handled{false};
	class Flagging : public BHandler {
	public:
		explicit Flagging(std::atomic<bool>& f) : flag(f) {}
		void MessageReceived(BMessage*) override { flag = true; }
		std::atomic<bool>& flag;
	};
	Flagging* handler = new Flagging(handled);
	blocking->AddHandler(handler);
	// The message targets the added handler. Its dispatch needs the window lock, which this thread
	// now holds.
	blocking->PostMessage('flag', handler);
	// With the lock held here, the window cannot go idle within 50 ms and the handler does not
	// run.
	EXPECT_EQ(platform_input::WaitUntilIdle(blocking, 50000), B_TIMED_OUT);
	EXPECT_FALSE(handled);
	blocking->Unlock();
	// WaitFor polls until the flag is set or its deadline passes.
	EXPECT_TRUE(WaitFor([&] { return handled.load(); }));
	blocking->Lock();
	// The handler is removed under the lock before it is deleted, so the window keeps no pointer
	// to it.
	blocking->RemoveHandler(handler);
	delete handler;
	blocking->Quit();
	delete_sem(entered);
	delete_sem(release);
}

TEST_F(InterfaceTest, FontsHaveFixedMetricsForStableLayout)
{
	EXPECT_EQ(be_plain_font->StringWidth("Mark 1"), be_plain_font->StringWidth("Mark 1"));
	EXPECT_GT(be_bold_font->StringWidth("Note On"), be_plain_font->StringWidth("Note On"));
	// In the fixed-width font, narrow and wide letters take the same width; in the plain font
	// below they do not.
	EXPECT_EQ(be_fixed_font->StringWidth("iiii"), be_fixed_font->StringWidth("MMMM"));
	EXPECT_LT(be_plain_font->StringWidth("iiii"), be_plain_font->StringWidth("MMMM"));
	font_height h;
	be_plain_font->GetHeight(&h);
	EXPECT_GT(h.ascent, h.descent);
	BFont big(be_plain_font);
	big.SetSize(24);
	// Width is expected to scale with size: at 24 points it is exactly twice the plain font's
	// width.
	EXPECT_EQ(big.StringWidth("Controller"), 2 * be_plain_font->StringWidth("Controller"));
	// Size to fit follows the label.
	BCheckBox shortBox(BRect(0, 0, 1, 1), "a", "Off", nullptr);
	BCheckBox longBox(BRect(0, 0, 1, 1), "b", "Pitch Bend", nullptr);
	shortBox.ResizeToPreferred();
	longBox.ResizeToPreferred();
	// The preferred width follows the label, while the height stays the same for both boxes.
	EXPECT_GT(longBox.Frame().Width(), shortBox.Frame().Width());
	EXPECT_EQ(longBox.Frame().Height(), shortBox.Frame().Height());
}

TEST_F(InterfaceTest, ViewsFollowTheWindowByTheirResizingMode)
{
	BView* all = new BView(BRect(10, 10, 90, 90), "all", B_FOLLOW_ALL, 0);
	BView* right = new BView(BRect(100, 10, 190, 30), "right", B_FOLLOW_RIGHT | B_FOLLOW_TOP, 0);
	BView* fixed = new BView(BRect(10, 100, 50, 120), "fixed", B_FOLLOW_LEFT | B_FOLLOW_TOP, 0);
	window->AddChild(all);
	window->AddChild(right);
	window->AddChild(fixed);
	window->SetSizeLimits(100, 300, 100, 300);
	// The height is clamped to the 300 limit. The window grows by 50 in width (200 to 250) and by
	// 100 in height (200 to 300).
	window->ResizeTo(250, 500);
	EXPECT_EQ(window->Bounds(), BRect(0, 0, 250, 300));
	// B_FOLLOW_ALL takes up both changes: right 90+50=140, bottom 90+100=190.
	EXPECT_EQ(all->Frame(), BRect(10, 10, 140, 190));
	// Following the right edge moves the view by 50 without resizing it: 100 to 150 and 190 to
	// 240.
	EXPECT_EQ(right->Frame(), BRect(150, 10, 240, 30));
	EXPECT_EQ(fixed->Frame(), BRect(10, 100, 50, 120));
	EXPECT_EQ(window->FindView("right"), right);
	// The point (160, 20) falls inside the moved "right" view.
	EXPECT_EQ(window->FindView(BPoint(160, 20)), right);
	int32 before = all->InvalidationCount();
	all->Invalidate();
	EXPECT_EQ(all->InvalidationCount(), before + 1);
}

TEST_F(InterfaceTest, AlertGoesNonModalAndReportsTheButton)
{
	// The invoker sends 'alrt' to the fixture window when the alert closes.
	BInvoker* invoker = new BInvoker(new BMessage('alrt'), window);
	Show();
	BAlert* alert = new BAlert("Problem", "Directory not found...", "Cancel", "OK");
	size_t before = platform_shown_alerts().size();
	// Given an invoker, Go returns at once instead of waiting for a button.
	ASSERT_EQ(alert->Go(invoker), B_OK);
	std::vector<platform_alert_record> shown = platform_shown_alerts();
	ASSERT_EQ(shown.size(), before + 1);
	EXPECT_EQ(shown.back().text, "Directory not found...");
	EXPECT_EQ(shown.back().buttons, (std::vector<std::string>{"Cancel", "OK"}));
	ASSERT_EQ(Click(alert, "OK"), B_OK);  // the alert closes itself on the click
	// The result reaches the window asynchronously, so the test polls for it.
	ASSERT_TRUE(WaitFor([&] { return !window->Received().empty(); }));
	std::vector<BMessage> got = window->Received();
	EXPECT_EQ(got[0].what, uint32('alrt'));
	// which holds the button's position: "OK" is the second button, so it reports 1.
	EXPECT_EQ(got[0].GetInt32("which", -1), 1);
}
