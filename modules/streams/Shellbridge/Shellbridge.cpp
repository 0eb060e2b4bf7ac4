/*
 * Wires the element's three ports to a ShellRun. "Trigger Run", the panel's Run button and Enter
 * in the command field call request_run. request_run starts the command through do_cmd and
 * releases outputPermit once. The output port's thread takes that permit, reads a chunk from the
 * current run, and releases the permit again while output keeps coming. At the end of the output
 * it calls end_run and returns one 'EODS'. Input calls hold inputPermit one at a time and write to
 * the run's standard input, waiting through waitInput when the pipe is full. fRun, fCommand and
 * fDirectory sit under fLock, and every start and stop is serialised by fControlLock.
 */
#include "Shellbridge.h"

#include <Placement.h>
#include <PanelElement.h>

#include <Alert.h>
#include <Entry.h>
#include <FindDirectory.h>
#include <ZMValueControl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// Starts as each element's label and is the title FiltWindow passes to ZMPanel.
const char* defaultlabel = "Streamer";

namespace {

// Static, so the pointer ZM_Init returns stays valid after the call.
ZMessage setupmsg("Command Execution Module");

// Any negative end is skipped and both end up -1, so this also suits pipes whose creation failed
// and whose ends were set to -1.
void CloseBoth(int fds[2])
{
	for (int i = 0; i < 2; i++) {
		if (fds[i] >= 0)
			close(fds[i]);
		fds[i] = -1;
	}
}

// The bytes an input item carries for the command: a 'DATA' chunk, or the
// text of a 'TEXT' or 'LINE' item. False for any other item.
bool InputBytes(const ZItem& item, const char** bytes, size_t* n)
{
	// An item with no data yields no bytes; ProcessInput then skips it without counting it as
	// lost.
	if (!item.data)
		return false;
	if (item.type == Z_DATA) {
		// A negative count means the chunk is zero-terminated, searched only within the buffer.
		// Otherwise the count is clamped, so a count of 300 is cut to kDataBufSize.
		const DataBuf* buf = static_cast<const DataBuf*>(item.data);
		*bytes = reinterpret_cast<const char*>(buf->data);
		*n = buf->count < 0 ? strnlen(*bytes, kDataBufSize) : size_t(std::min<int32>(buf->count, kDataBufSize));
		return true;
	}
	// A positive size bounds the search for the terminator, so "one\n" with a size of 16 gives 4
	// bytes. A size of 0 or less falls back to strlen.
	if (item.type == Z_TEXT || item.type == Z_LINE) {
		*bytes = static_cast<const char*>(item.data);
		*n = item.size > 0 ? strnlen(*bytes, size_t(item.size)) : strlen(*bytes);
		return true;
	}
	return false;
}

}  // namespace

// inputPermit starts at 1, so only one input call writes at a time. outputPermit starts at 0, so
// the output port sleeps until a run is requested or a restored state marks the element running.
ZMParam::ZMParam()
	: label(defaultlabel),
	  inputPermit(create_sem(1, "permit input")),
	  outputPermit(create_sem(0, "output active"))
{
	// On failure the ends stay -1: Read then polls only the command's output, and CloseElem writes
	// no wake byte.
	if (pipe2(wake, O_CLOEXEC) != 0)
		wake[0] = wake[1] = -1;
	// Non-blocking, so wakeInput never blocks on a full pipe and the draining loop in waitInput
	// stops once the pipe is empty.
	if (pipe2(inputWake, O_CLOEXEC | O_NONBLOCK) != 0)
		inputWake[0] = inputWake[1] = -1;
}

ZMParam::~ZMParam()
{
	std::shared_ptr<ShellRun> run;
	{
		// The run is taken out under fLock and ended outside it, so callers of current() are not
		// held while the process group is killed and reaped.
		std::lock_guard<std::mutex> guard(fLock);
		run = std::move(fRun);
	}
	if (run)
		run->End();
	CloseBoth(wake);
	CloseBoth(inputWake);
}

void ZMParam::wakeInput()
{
	// A full pipe already holds a wake-up.
	char byte = 1;
	if (inputWake[1] >= 0)
		(void)!write(inputWake[1], &byte, 1);
}

// platform_begin_wait lets the host end this wait through wakeHook. A refusal returns false
// without polling, which makes Write drop the rest and makes awaitRun report a refused wait.
bool ZMParam::waitInput(int fd)
{
	int64 ticket = 0;
	auto wakeHook = [](void* self) { static_cast<ZMParam*>(self)->wakeInput(); };
	if (closed || inputWake[0] < 0 || !platform_begin_wait(this, wakeHook, this, &ticket))
		return false;
	pollfd fds[2] = {{inputWake[0], POLLIN, 0}, {fd, POLLOUT, 0}};
	// EINTR restarts the poll. Any other error falls through to the draining and the final answer.
	while (poll(fds, fd >= 0 ? 2 : 1, -1) < 0 && errno == EINTR)
		;
	// Emptied after waking and before looking again: a wake-up written
	// later stays for the next wait.
	char bytes[64];
	while (read(inputWake[0], bytes, sizeof(bytes)) > 0)
		;
	// Pairs with platform_begin_wait through the ticket it issued.
	platform_end_wait(ticket);
	return !closed;
}

// Waits only in one case: running is set but no run exists yet. SetState does this before the
// output port starts the command. do_cmd's wakeInput, once fRun is set, ends the wait, as does the
// output port clearing running.
std::shared_ptr<ShellRun> ZMParam::awaitRun(bool* refused)
{
	while (true) {
		std::shared_ptr<ShellRun> run = current();
		if (run || !running || closed)
			return run;
		// With -1 only the wake pipe is polled.
		if (!waitInput(-1)) {
			*refused = true;
			return nullptr;
		}
	}
}

std::shared_ptr<ShellRun> ZMParam::current()
{
	std::lock_guard<std::mutex> guard(fLock);
	return fRun;
}

void ZMParam::setCommand(const char* command)
{
	std::lock_guard<std::mutex> guard(fLock);
	// A null command is stored as an empty string, so command() has a value from the first call
	// on. ControlPacket does nothing until then.
	fCommand = command ? command : "";
}

std::optional<std::string> ZMParam::command()
{
	std::lock_guard<std::mutex> guard(fLock);
	return fCommand;
}

void ZMParam::setDirectory(const char* path)
{
	std::lock_guard<std::mutex> guard(fLock);
	// A null path resets the directory, and Start then gets nullptr, so the shell runs in the
	// host's working directory.
	if (path)
		fDirectory = path;
	else
		fDirectory.reset();
}

std::optional<std::string> ZMParam::directory()
{
	std::lock_guard<std::mutex> guard(fLock);
	return fDirectory;
}

// Callers hold fControlLock. kShowStopped is posted even when nothing ran, so the panel always
// ends up showing "Stopped". A reason is added when End reports one, as in "Stopped: exit status
// 3" after the command "exit 3".
void ZMParam::stopLocked()
{
	std::shared_ptr<ShellRun> run;
	{
		std::lock_guard<std::mutex> guard(fLock);
		run = std::move(fRun);
	}
	// An input call waiting in waitInput looks again and finds the run gone.
	wakeInput();
	std::string why = run ? run->End() : "";
	if (run && run->Dropped() > 0)
		fprintf(stderr, "%s: %llu bytes of input were dropped: the command did not read them\n", label,
			static_cast<unsigned long long>(run->Dropped()));
	BMessage stopped(kShowStopped);
	if (!why.empty()) {
		fprintf(stderr, "%s: the command ended with %s\n", label, why.c_str());
		stopped.AddString("reason", why.c_str());
	}
	link.Post(&stopped);
}

void ZMParam::stop_cmd()
{
	std::lock_guard<std::mutex> guard(fControlLock);
	stopLocked();
}

bool ZMParam::end_run(const std::shared_ptr<ShellRun>& run)
{
	std::lock_guard<std::mutex> guard(fControlLock);
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (fRun != run)
			return false;
	}
	stopLocked();
	return true;
}

// The previous run is stopped before anything else, so at most one ShellRun exists per element.
// The closed check comes after the stop, so a close that raced in still ends the old run. The
// command and directory are copied under fLock before Start. A failed start leaves fRun null and
// posts its reason.
bool ZMParam::do_cmd()
{
	std::lock_guard<std::mutex> guard(fControlLock);
	stopLocked();
	if (closed)
		return false;
	std::optional<std::string> line = command();
	std::optional<std::string> dir = directory();
	auto run = std::make_shared<ShellRun>();
	std::string why;
	// A missing command becomes "", which the shell runs as an empty script.
	if (!run->Start(line ? line->c_str() : "", dir ? dir->c_str() : nullptr, &why)) {
		fprintf(stderr, "%s: cannot run \"%s\": %s\n", label, line ? line->c_str() : "", why.c_str());
		BMessage stopped(kShowStopped);
		stopped.AddString("reason", why.c_str());
		link.Post(&stopped);
		return false;
	}
	{
		std::lock_guard<std::mutex> lock(fLock);
		// The new run becomes visible to current(), and so to the output and input ports, only
		// after it has started.
		fRun = std::move(run);
	}
	// Releases an input call waiting in awaitRun for this run.
	wakeInput();
	link.Post(kShowRunning);
	return true;
}

void ZMParam::request_run()
{
	// A command that cannot start is not retried by the output port, even
	// in Auto Restart; the output still ends with one 'EODS'.
	running = do_cmd();
	// An input call waiting in awaitRun is woken even when the start failed, so it sees running
	// false and returns.
	wakeInput();
	release_sem(outputPermit);
}

void ZMParam::show_status()
{
	link.Post(current() ? kShowRunning : kShowStopped);
}

void ZMParam::getdir(const char* path)
{
	entry_ref ref;
	// An unresolvable or null path takes the same route as any reference that names no directory.
	if (!path || get_ref_for_path(path, &ref) != B_OK) {
		getdir(entry_ref());
		return;
	}
	getdir(ref);
}

void ZMParam::getdir(const entry_ref& ref)
{
	// Links are followed, and a file is replaced by its parent, so "/tmp/x/file" selects "/tmp/x".
	BEntry entry(&ref, true);
	if (entry.InitCheck() == B_OK && entry.Exists() && !entry.IsDirectory())
		entry.GetParent(&entry);
	BPath path;
	if (entry.InitCheck() == B_OK && entry.IsDirectory()) {
		entry.GetPath(&path);
	} else {
		BAlert* alert = new BAlert("Bad dir", "Directory not found...", "OK");
		// Go with a null invoker returns without waiting for the alert, and the home directory is
		// used at once.
		alert->Go(static_cast<BInvoker*>(nullptr));
		find_directory(B_USER_DIRECTORY, &path);
	}
	// When find_directory also fails the path is null and the directory is reset.
	setDirectory(path.Path());
	if (panel)
		panel->showDirectory(path.Path() ? path.Path() : "");
}

// Declared ahead so ZM_Init can register them.
ZPORT ProcessOutput(void* elem, ZItem*& items, int& count);
ZPORT ProcessInput(void* elem, ZItem*& items, int& count);
ZPORT ControlPacket(void* elem, ZItem*& items, int& count);

namespace {

PanelCascade cascade = PanelCascade::StepDownLeft(BRect(295, 20, 628, 100));

}  // namespace

ZEXPORT BMessage* ZM_Init()
{
	// The port order is what the host lists; the registration test checks Output, Input and
	// Trigger Run in that order.
	add_port(&setupmsg, Z_DSRC, "Output", ProcessOutput);
	add_port(&setupmsg, Z_FILT, "Input", ProcessInput);
	add_port(&setupmsg, Z_FILT, "Trigger Run", ControlPacket);
	add_help(&setupmsg, "Flovantrel/Shellbridge");
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	return panel_element::open<ZMParam, FiltWindow>(cascade);
}

ZEXPORT void CloseElem(void* elem)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element)
		return;
	// Set first: from now on port calls return -1 and waitInput answers false.
	element->closed = true;
	element->wakeInput();
	// Stops the run while the link still reaches the panel, so the last status posted is
	// "Stopped".
	element->stop_cmd();
	element->link.Detach();
	close_element_panel(element);
	// A blocked Read in the output port polls wake[0], so this byte makes it return. The port then
	// sees closed and leaves its loop.
	if (element->wake[1] >= 0) {
		char byte = 1;
		(void)!write(element->wake[1], &byte, 1);
	}
	// Deleting the semaphores makes acquire_sem fail for any port call still waiting on them. The
	// element itself lives on until TerminateElem.
	delete_sem(element->inputPermit);
	delete_sem(element->outputPermit);
}

ZEXPORT void TerminateElem(void* elem)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element)
		return;
	if (element->panel)
		element->panel->Close();
	delete_sem(element->inputPermit);
	delete_sem(element->outputPermit);
	// The destructor ends any run that is left and closes both wake pipes.
	delete element;
}

ZEXPORT void ShutDown() {}

ZEXPORT void LabelElem(void* elem, const char* label)
{
	label_element(static_cast<ZMParam*>(elem), label);
}

ZEXPORT int Panel(void* elem, BMessage* panelMessage)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	int result = present_element(element, panelMessage);
	// 0 means the panel was presented; only then is the link told it is shown.
	if (result == 0) {
		element->link.Shown();
		// A command may have started before the panel's first showing.
		element->show_status();
	}
	return result;
}

ZEXPORT void SaveState(void* elem, BMessage* state)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element || !state)
		return;
	if (element->panel)
		save_panel_frame(state, element->panel);
	if (std::optional<std::string> dir = element->directory())
		state->AddString("directory", dir->c_str());
	if (element->panel) {
		element->panel->Lock();
		// The field's text is copied under the window lock and also stored in the element, so the
		// saved command is the one that runs. Empty text is neither saved nor stored.
		std::string text = element->panel->commandText();
		element->panel->Unlock();
		if (!text.empty()) {
			element->setCommand(text.c_str());
			state->AddString("command", text.c_str());
		}
	}
	state->AddInt32("mode", element->mode);
	// A marker only; SetState looks for its presence, not its value.
	if (element->running)
		state->AddString("running", "");
}

ZEXPORT void SetState(void* elem, BMessage* state)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element || !state)
		return;
	FiltWindow* panel = element->panel;
	if (panel)
		restore_panel_frame(state, panel);
	const char* text;
	if (panel && state->FindString("directory", &text) == B_OK) {
		element->setDirectory(text);
		panel->showDirectory(text);
	}
	// The command passes through the field and is read back, so the element holds exactly what the
	// panel shows.
	if (panel && state->FindString("command", &text) == B_OK) {
		panel->Lock();
		panel->showCommand(text);
		std::string taken = panel->commandText();
		panel->Unlock();
		element->setCommand(taken.c_str());
	}
	// Mode 1, Ignore E-O-D, is taken; 3 or -1 is passed over.
	int32 mode;
	// A mode without a menu item is not taken.
	if (state->FindInt32("mode", &mode) == B_OK && mode >= kNormal && mode <= kAutoRestart) {
		element->mode = mode;
		if (panel) {
			panel->Lock();
			panel->showMode(mode);
			panel->Unlock();
		}
	}
	// No run is started here: one output permit lets the output port's next call find no run with
	// running set, and start the command itself through do_cmd.
	if (state->HasString("running")) {
		element->running = true;
		release_sem(element->outputPermit);
	}
}

ZPORT ProcessOutput(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	// Each pass takes one permit. Permits come once per request, once after each chunk and once
	// per Auto Restart, so an idle element's port sleeps here.
	while (!element->closed && acquire_sem(element->outputPermit) == B_OK) {
		if (count == 0) {
			// Allocated on the first call only. Later calls get the same six items back through
			// `items` and `count` and reuse the DataBuf in item 0.
			items = new ZItem[6];
			count = 6;
			items[0].type = Z_DATA;
			DataBuf* buf = static_cast<DataBuf*>(malloc(sizeof(DataBuf)));
			buf->count = 0;
			items[0].data = buf;
			items[0].size = int32(sizeof(DataBuf));
		}
		DataBuf* buf = static_cast<DataBuf*>(items[0].data);
		std::shared_ptr<ShellRun> run = element->current();
		bool failedToStart = false;
		// A run requested by SetState, or by Auto Restart after an end, is started on this thread.
		if (!run && element->running) {
			failedToStart = !element->do_cmd();
			run = element->current();
		}
		// A null run reads as the end. So does a closed element, whose wake byte ends a blocked
		// Read.
		ssize_t got = run ? run->Read(buf->data, kDataBufSize, element->wake[0]) : 0;
		if (element->closed)
			break;
		if (got > 0) {
			items[0].type = Z_DATA;
			buf->count = int32(got);
			// A chunk of, say, 100 bytes gets a zero at offset 100. A full chunk has no room for
			// it.
			if (got < kDataBufSize)
				buf->data[got] = 0;
			// The next call reads on at once.
			release_sem(element->outputPermit);
			return 0;
		}
		// The output ended. A run that a stop or a restart replaced has had
		// its say already; otherwise Auto Restart goes again, unless the
		// command could not even be started.
		bool ours = run ? element->end_run(run) : true;
		// A null run counts as ours, so a failed start still clears running below.
		if (ours) {
			// The released permit brings the next call here with no run and running still set,
			// which starts the command again. A start that failed clears running instead, so Auto
			// Restart does not spin.
			if (element->mode == kAutoRestart && element->running && !failedToStart) {
				release_sem(element->outputPermit);
			} else {
				// Input calls waiting in awaitRun see running false and return without a run.
				element->running = false;
				element->wakeInput();
			}
		}
		// Every ended read yields exactly one 'EODS', whether or not the run was still current.
		items[0].type = Z_EODS;
		buf->count = 0;
		return 0;
	}
	// Reached when the element closes or its semaphore is deleted. Returning -1 ends the port.
	for (int i = 0; i < count; i++)
		clear_item_plain(items[i]);
	return -1;
}

ZPORT ProcessInput(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	// Only one input call runs at a time; it holds the permit until its last item is handled.
	if (element->closed || acquire_sem(element->inputPermit) != B_OK)
		return -1;
	// Input waits for a requested command to start and for a running one to
	// take it; what it cannot give (the command ended, the element closed,
	// or the wait was refused) is counted as dropped, item by item.
	bool refused = false;
	std::shared_ptr<ShellRun> run = element->awaitRun(&refused);
	bool writing = run && run->InputOpen();
	// SIGPIPE is blocked only while writing to a live pipe, so a command that closed its input
	// gives EPIPE rather than a signal.
	std::optional<SigpipeBlock> quiet;
	if (writing)
		quiet.emplace();
	auto wait = [element](int fd) { return element->waitInput(fd); };
	int64 lost = 0;
	// With a run to write to, or after a refused wait, the items are walked and byte-bearing ones
	// that were not given are counted. With no run and no refusal the loop does not run.
	for (int i = 0; i < count && (writing || refused); i++) {
		const ZItem& item = items[i];
		// In Ignore E-O-D mode an 'EODS' carries no bytes and is skipped below, so the input stays
		// open across calls.
		if (item.type == Z_EODS && element->mode != kIgnoreEOD) {
			if (writing)
				run->CloseInput();
			break;
		}
		const char* bytes;
		size_t n;
		// Empty items, and items such as value items, are skipped and not counted.
		if (!InputBytes(item, &bytes, &n) || n == 0)
			continue;
		// An item counts as one loss if any of its bytes were not written, even when part of it
		// went in.
		if (!writing || !run->InputOpen() || run->Write(bytes, n, wait) < n)
			lost++;
	}
	if (lost > 0)
		platform_count_drops(element, lost);
	release_sem(element->inputPermit);
	return 0;
}

ZPORT ControlPacket(void* elem, ZItem*&, int&)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed)
		return -1;
	// The packet's contents are not read; any call runs the command once one has been set.
	if (!element->command())
		return 0;
	element->request_run();
	return 0;
}
