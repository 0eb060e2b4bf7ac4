// Program: a program-change source. Its panel lists instruments, the
// built-in General MIDI list or a list file the user loads; choosing an
// entry sends, on channel 1, the entry's bank select (controller 0 and,
// if given, controller 32) and its program change.
//
// A list file holds one entry per line: one to three numbers, then the
// name. "p name" is program p (1 to 128); "b p name" adds bank b (a
// negative b sends none); "b l p name" adds the bank's low part l (-1 for
// none). Other lines are skipped.

#include "ProgramList.h"

#include <Placement.h>
#include <ShownRows.h>
#include <TravellerElement.h>
#include <ZModule.h>

#include <AppDefs.h>
#include <Entry.h>
#include <FilePanel.h>
#include <ListView.h>
#include <Node.h>
#include <NodeInfo.h>
#include <Path.h>
#include <ScrollView.h>
#include <StringView.h>
#include <ZMButton.h>
#include <ZMPanel.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace {

const char* defaultlabel = "Program";
ZMessage setupmsg("Set Program");

PanelCascade panelRect = PanelCascade::StepDownLeft(BRect(400, 20, 600, 280));

// The host application's folder and the list folder inside it.
std::string homebase;
std::string tabledir;

enum : uint32 {
	kListSelect = 'lsel',
	kListInvoke = 'lclk',
	kResend = 'okbt',
	kRestore = 'rstr',
	kGetList = 'getl',
};

// The choice the port sends, one word so that it is read whole: program,
// bank and bank low, each -1 when absent.
uint32 pack_choice(int32 program, int32 bank, int32 bankLow)
{
	return uint32(uint8(int8(program))) | uint32(uint8(int8(bank))) << 8 | uint32(uint8(int8(bankLow))) << 16;
}

int32 choice_part(uint32 choice, int part)
{
	return int8(uint8(choice >> (8 * part)));
}

}  // namespace

// Shows directories and text files.
class TextRefFilter : public BRefFilter {
public:
	static const char* textSuper;
	bool Filter(const entry_ref* ref, BNode* node, struct stat*, const char* mimeType) override
	{
		BEntry entry(ref, true);
		if (entry.IsDirectory() || (node && node->IsDirectory()))
			return true;
		return is_text_type(mimeType);
	}
};

const char* TextRefFilter::textSuper = "text";

namespace {
TextRefFilter textfilefilter;
}

class ProgramPanel;

class ZMParam : public TravellerElement<ProgramPanel> {
public:
	ZMParam() : TravellerElement(defaultlabel) {}

	int32 program() const { return choice_part(choice.load(std::memory_order_acquire), 0); }
	int32 bank() const { return choice_part(choice.load(std::memory_order_acquire), 1); }
	int32 bankLow() const { return choice_part(choice.load(std::memory_order_acquire), 2); }
	void choose(int32 newIndex, int32 program, int32 bank, int32 bankLow)
	{
		index.store(newIndex, std::memory_order_relaxed);
		choice.store(pack_choice(program, bank, bankLow), std::memory_order_release);
	}
	// Asks for a packet once something is chosen.
	void sendPacket()
	{
		if (program() >= 0)
			traveller.Request();
	}

	std::atomic<uint32> choice{pack_choice(-1, -1, -1)};
	std::atomic<int32> index{-1};
	// The file the list came from; empty for the built-in list.
	std::mutex pathLock;
	std::string listPath;

	// A loaded diagram sends its program once.
	void load_complete() { sendPacket(); }
	void save(BMessage* state);
	void restore(const BMessage* state);
};

// An entry: the whole line as its text, and what it sends.
class PListItem : public BStringItem {
public:
	explicit PListItem(const ProgramEntry& entry)
		: BStringItem(entry.text.c_str()), program(int8(entry.program)), bank(int8(entry.bank)),
		  bankLow(int8(entry.bankLow))
	{
	}
	int8 program;
	int8 bank;
	int8 bankLow;
};

class ProgramPanel : public ZMPanel {
public:
	ProgramPanel(ZMParam* element, BPoint origin);
	~ProgramPanel() override;
	void MessageReceived(BMessage* message) override;
	// Callers other than the panel thread hold the window's lock.
	void update();
	void defaultProgramList();
	// Reads the list file; false, with the reason shown, when it cannot be
	// used (the list stays as it was).
	bool loadProgramList(const char* path);
	void clearList();

private:
	void addEntries(const std::vector<ProgramEntry>& entries);
	void removeEntries();
	void ReceiveRefs(BMessage* message);
	void OpenChooser();
	void SetStatus(const std::string& text) { fStatus->SetText(text.c_str()); }

	ZMParam* fElement;
	BListView* fList;
	ShownRows fShown;
	BStringView* fStatus;
	BFilePanel* fChooser = nullptr;
};

ProgramPanel::ProgramPanel(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element)
{
	BStringView* heading = new BStringView(NextFrameBelow(80, 14), "heading", "Program:");
	heading->SetFont(be_bold_font);
	AddChild(heading);
	fList = new BListView(BRect(0, 0, 176, 180), "Instrument", B_SINGLE_SELECTION_LIST, B_FOLLOW_ALL);
	fList->SetSelectionMessage(new BMessage(kListSelect));
	fList->SetInvocationMessage(new BMessage(kListInvoke));
	BScrollView* scroll = new BScrollView("Program", fList, B_FOLLOW_LEFT | B_FOLLOW_TOP, 0, false, true);
	scroll->MoveTo(NextFrameBelow(10, 10).LeftTop());
	AddChild(scroll);
	AddChild(new ZMButton(NextFrameBelow(60, 20), "OK button", "ReSend", new BMessage(kResend), 8, 0));
	AddChild(new ZMButton(NextFrameRight(60, 20), "file button", "Get List", new BMessage(kGetList), 8, 0));
	AddChild(new ZMButton(NextFrameRight(80, 20), "restore button", "Default List", new BMessage(kRestore), 8, 0));
	fStatus = new BStringView(NextBelowAtLeft(200, 14), "status", "");
	AddChild(fStatus);
	// Added at its size, then growing with the window.
	scroll->SetResizingMode(B_FOLLOW_ALL);
	SetSizeLimits(50, 1200, 100, 800);
	defaultProgramList();
}

ProgramPanel::~ProgramPanel()
{
	delete fChooser;
	// The list's entries are the panel's.
	removeEntries();
}

// Removes and deletes every entry, from the end: a list may be long.
void ProgramPanel::removeEntries()
{
	while (BListItem* item = fList->RemoveItem(fList->CountItems() - 1))
		delete item;
}

void ProgramPanel::addEntries(const std::vector<ProgramEntry>& entries)
{
	Lock();
	for (const ProgramEntry& entry : entries)
		fList->AddItem(new PListItem(entry));
	Unlock();
}

void ProgramPanel::clearList()
{
	Lock();
	fList->DeselectAll();
	removeEntries();
	fShown.Shown(fList);
	fElement->choose(-1, -1, -1, -1);
	Unlock();
}

void ProgramPanel::defaultProgramList()
{
	Lock();
	clearList();
	{
		std::lock_guard<std::mutex> guard(fElement->pathLock);
		fElement->listPath.clear();
	}
	addEntries(builtin_program_list());
	SetStatus("General MIDI");
	Unlock();
}

bool ProgramPanel::loadProgramList(const char* path)
{
	std::vector<ProgramEntry> entries;
	std::string problem;
	if (!read_program_list(path, &entries, &problem)) {
		Lock();
		SetStatus(problem);
		Unlock();
		return false;
	}
	Lock();
	clearList();
	addEntries(entries);
	SetStatus(std::filesystem::path(path).filename().string());
	Unlock();
	return true;
}

void ProgramPanel::update()
{
	Lock();
	int32 index = fElement->index.load(std::memory_order_relaxed);
	if (index >= 0 && index < fList->CountItems()) {
		if (fList->CurrentSelection() != index)
			fList->Select(index);
		fList->ScrollToSelection();
	} else {
		fList->DeselectAll();
	}
	fShown.Shown(fList);
	Unlock();
}

void ProgramPanel::OpenChooser()
{
	if (!fChooser) {
		BMessenger self(this);
		fChooser = new BFilePanel(B_OPEN_PANEL, &self, nullptr, B_FILE_NODE | B_DIRECTORY_NODE | B_SYMLINK_NODE,
			true, nullptr, &textfilefilter, false, true);
		fChooser->SetTitle("Program List to Load");
	}
	std::string current;
	{
		std::lock_guard<std::mutex> guard(fElement->pathLock);
		current = fElement->listPath;
	}
	std::string start = current.empty() ? tabledir : std::filesystem::path(current).parent_path().string();
	std::error_code error;
	if (!start.empty() && std::filesystem::is_directory(start, error))
		fChooser->SetPanelDirectory(start.c_str());
	fChooser->Show();
}

void ProgramPanel::ReceiveRefs(BMessage* message)
{
	entry_ref ref;
	if (message->FindRef("refs", &ref) != B_OK)
		return;
	BEntry entry(&ref, true);
	BPath path;
	if (entry.InitCheck() != B_OK || entry.GetPath(&path) != B_OK || !entry.Exists()) {
		SetStatus(std::string("Cannot open ") + (ref.name ? ref.name : "the file"));
		return;
	}
	std::string name = std::filesystem::path(path.Path()).filename().string();
	if (entry.IsDirectory()) {
		SetStatus(name + " is a folder, not a list");
		return;
	}
	BNode node(&entry);
	char type[B_MIME_TYPE_LENGTH] = "";
	BNodeInfo(&node).GetType(type);
	if (!is_text_type(type)) {
		SetStatus(name + " is not a text file");
		return;
	}
	if (loadProgramList(path.Path())) {
		std::lock_guard<std::mutex> guard(fElement->pathLock);
		fElement->listPath = path.Path();
	}
}

void ProgramPanel::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kListSelect: {
			if (!fShown.UserChanged(fList))
				break;
			int32 selected = fList->CurrentSelection();
			PListItem* item = dynamic_cast<PListItem*>(fList->ItemAt(selected));
			if (!item)
				break;
			if (item->program == fElement->program() && item->bank == fElement->bank()
				&& item->bankLow == fElement->bankLow())
				break;
			fElement->choose(selected, item->program, item->bank, item->bankLow);
			update();
			fElement->sendPacket();
			break;
		}
		case kListInvoke:
			fElement->sendPacket();
			break;
		case kResend:
			update();
			fElement->sendPacket();
			break;
		case kRestore:
			defaultProgramList();
			break;
		case kGetList:
			OpenChooser();
			break;
		case B_REFS_RECEIVED:
		case B_SIMPLE_DATA:
			ReceiveRefs(message);
			break;
		default:
			if (message->HasRef("refs"))
				ReceiveRefs(message);
			else
				ZMPanel::MessageReceived(message);
	}
}

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	std::error_code error;
	std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
	if (!error) {
		homebase = self.parent_path().string();
		tabledir = (self.parent_path() / "Tables/").string();
	}
	add_port(&setupmsg, Z_DSRC, "Program", ProcessPacket);
	add_help(&setupmsg, "Tonvantrel/Program");
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	ZMParam* element = new ZMParam;
	element->panel = new ProgramPanel(element, panelRect.Next());
	return element;
}

void ZMParam::save(BMessage* state)
{
	if (panel) {
		std::lock_guard<std::mutex> guard(pathLock);
		if (!listPath.empty())
			state->AddString("program_list", listPath.c_str());
	}
	save_value(state, "index", index);
	state->AddInt32("program", program());
	state->AddInt32("bank", bank());
	state->AddInt32("banklo", bankLow());
}

void ZMParam::restore(const BMessage* state)
{
	const char* list;
	if (panel && state->FindString("program_list", &list) == B_OK && list[0] != '\0') {
		// The path is kept even when the file cannot be read now, so that
		// saving again does not lose it; the panel says why.
		panel->loadProgramList(list);
		std::lock_guard<std::mutex> guard(pathLock);
		listPath = list;
	}
	int32 chosen = index.load(std::memory_order_relaxed);
	int32 programNumber = program(), bankNumber = bank(), bankLowNumber = bankLow();
	int32 value;
	bool hasIndex = state->FindInt32("index", &chosen) == B_OK;
	if (state->FindInt32("program", &value) == B_OK) {
		if (hasIndex) {
			programNumber = value;
		} else {
			// The older form: a program counted from 1.
			chosen = programNumber = value - 1;
			bankNumber = bankLowNumber = -1;
		}
	}
	state->FindInt32("bank", &bankNumber);
	state->FindInt32("banklo", &bankLowNumber);
	// Programs and banks are seven-bit data bytes; anything else sends none.
	auto data = [](int32 v) { return v >= 0 && v <= 127 ? v : -1; };
	choose(chosen < 0 ? -1 : chosen, data(programNumber), data(bankNumber), data(bankLowNumber));
}

VANTREL_PANEL_ELEMENT_EXPORTS(ZMParam)
VANTREL_LOAD_COMPLETE(ZMParam)

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	return element->traveller.Serve(items, count, [element](PacketWriter& packet) {
		uint32 choice = element->choice.load(std::memory_order_acquire);
		int32 program = choice_part(choice, 0), bank = choice_part(choice, 1), bankLow = choice_part(choice, 2);
		if (bank >= 0)
			packet.put(MIDISeq{0xB0, 0, uint8(bank), 0});
		if (bankLow >= 0)
			packet.put(MIDISeq{0xB0, 32, uint8(bankLow), 0});
		if (program >= 0)
			packet.put(MIDISeq{0xC0, uint8(program), 0, 0});
	});
}
