/*
 * Reads a file descriptor on its own thread and injects each chunk into an in-line port as one
 * Z_DATA item, then one Z_EODS at the natural end of input. The feeder holds one runtime activity
 * from Start until that end or until Stop, and releases it exactly once. StreamTap installs a port
 * observer that first calls any earlier observer, then writes text, line and data items to a FILE,
 * optionally prefixing each complete line with the port reference. The observer and the tap share
 * one Sink, so the observer can outlive the tap; the tap's destructor marks the sink stopped and
 * writes any unfinished line. FindPort resolves a port reference for both and names the
 * command-line option in every error.
 */
#include <vantrel/Diagram.h>
#include <vantrel/Streams.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace vantrel {

// Errors thrown by Port are rethrown with the option and reference in front, so the user sees
// which argument was wrong.
PortState& FindPort(Runtime& runtime, const std::string& portRef, const std::string& option)
{
	PortRef ref = ParsePortRef(portRef);
	Element* element = runtime.Find(ref.element);
	if (!element)
		throw UserError(option + " " + portRef + ": the diagram has no element '" + ref.element + "'");
	try {
		return element->Port(ref.port);
	} catch (const UserError& error) {
		throw UserError(option + " " + portRef + ": " + error.what());
	}
}

StreamFeeder::StreamFeeder(Runtime& runtime, const std::string& portRef, int fd)
	: fRuntime(runtime), fFd(fd)
{
	PortState& port = FindPort(runtime, portRef, "--stdin-to");
	// Only an in-line port accepts injected items, so a source port is refused here, before any
	// thread starts.
	if (!port.info->IsInline())
		throw UserError("--stdin-to " + portRef + ": \"" + port.info->name
			+ "\" is a source port; standard input can only feed an in-line port");
	fElement = port.element;
	fPort = port.info->name;
}

StreamFeeder::~StreamFeeder()
{
	Stop();
}

void StreamFeeder::Start()
{
	// A second Start does nothing once a thread exists, even one that has already finished, since
	// it stays joinable until Stop joins it.
	if (fThread.joinable())
		return;
	// Busy until the end of input has gone through the diagram.
	fRuntime.BeginActivity();
	// fActive records that this feeder holds an activity; whichever of Run or Stop sees it first
	// clears it and calls EndActivity.
	fActive = true;
	fThread = std::thread([this] { Run(); });
}

void StreamFeeder::Stop()
{
	// fStop is set before the join because Run polls with a 50 ms timeout and only checks fStop
	// between polls; after a stop no Z_EODS is sent.
	fStop = true;
	if (fThread.joinable())
		fThread.join();
	// This runs only after the join, so Run has already finished and cannot release the activity
	// as well.
	if (fActive) {
		fActive = false;
		fRuntime.EndActivity();
	}
}

void StreamFeeder::Inject(uint32 type, const uint8* bytes, int32 count)
{
	// The item and its zeroed heap buffer are freed as soon as fElement->Inject returns. Run never
	// passes more than kDataBufSize bytes.
	ZItem* items = new ZItem[1];
	int n = 1;
	DataBuf* buf = static_cast<DataBuf*>(malloc(sizeof(DataBuf)));
	memset(buf, 0, sizeof(DataBuf));
	buf->count = count;
	if (count > 0)
		memcpy(buf->data, bytes, size_t(count));
	items[0].type = type;
	items[0].data = buf;
	// The size is that of the whole DataBuf; the number of valid bytes travels in buf->count,
	// which is what EachText reads.
	items[0].size = int32(sizeof(DataBuf));
	fElement->Inject(fPort, items, n);
	// Filters rewrite in place but never replace the payload.
	for (int i = 0; i < n; i++)
		items[i] = zero_item;
	free(buf);
	delete[] items;
}

void StreamFeeder::Run()
{
	uint8 chunk[kDataBufSize];
	while (!fStop) {
		pollfd pfd{fFd, POLLIN, 0};
		// The 50 ms timeout lets the loop notice fStop even when no input arrives; interrupts and
		// timeouts simply poll again.
		int ready = poll(&pfd, 1, 50);
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready == 0)
			continue;
		ssize_t got = read(fFd, chunk, sizeof(chunk));
		if (got < 0 && (errno == EINTR || errno == EAGAIN))
			continue;
		// A read of 0 bytes (end of file) or any other error ends the input.
		if (got <= 0)
			break;
		fBytes += size_t(got);
		Inject(Z_DATA, chunk, int32(got));
	}
	// Z_EODS is sent only when the input ended by itself, not when Stop cut it short.
	if (!fStop)
		Inject(Z_EODS, nullptr, 0);
	fFinished = true;
	if (fActive) {
		fActive = false;
		fRuntime.EndActivity();
	}
}

namespace {

// These are exactly the three types EachText writes; the warning in the observer uses it to tell
// them from other items.
bool IsPrintable(uint32 type)
{
	return type == Z_LINE || type == Z_TEXT || type == Z_DATA;
}

// Calls `write` with the bytes of each printable item; false as soon as
// it fails.
template <typename Write>
bool EachText(const ZItem* items, int count, Write write)
{
	for (int i = 0; i < count; i++) {
		const ZItem& item = items[i];
		if (!item.data)
			continue;
		const char* bytes = static_cast<const char*>(item.data);
		size_t length = 0;
		if (item.type == Z_LINE || item.type == Z_TEXT) {
			// Line and text items are treated as strings that end at a NUL, bounded by size when
			// size is positive: a size of 8 holding "hi" and a NUL gives a length of 2.
			length = item.size > 0 ? strnlen(bytes, size_t(item.size)) : strlen(bytes);
		} else if (item.type == Z_DATA) {
			const DataBuf* buf = static_cast<const DataBuf*>(item.data);
			bytes = reinterpret_cast<const char*>(buf->data);
			// Data items use count, capped at kDataBufSize; a negative count falls back to
			// searching for a NUL within the buffer.
			length = buf->count >= 0 ? size_t(std::min<int32>(buf->count, kDataBufSize))
				: strnlen(bytes, kDataBufSize);
		} else {
			continue;
		}
		if (length > 0 && !write(bytes, length))
			return false;
	}
	return true;
}

}  // namespace

bool StreamTap::Write(FILE* out, const ZItem* items, int count)
{
	bool written = EachText(items, count,
		[&](const char* bytes, size_t length) { return fwrite(bytes, 1, length, out) == length; });
	// False on a short write or a failed flush, which the observer takes as a closed output.
	return written && fflush(out) == 0;
}

bool StreamTap::WriteLines(FILE* out, const ZItem* items, int count, const std::string& prefix,
	std::string* pending)
{
	// pending carries a partial line across calls. With pending "ab" and an item "c\nd", this
	// writes prefix + "abc\n" and leaves "d" in pending.
	bool written = EachText(items, count, [&](const char* bytes, size_t length) {
		pending->append(bytes, length);
		size_t start = 0;
		for (size_t newline; (newline = pending->find('\n', start)) != std::string::npos; start = newline + 1) {
			std::string line = prefix + pending->substr(start, newline + 1 - start);
			if (fwrite(line.data(), 1, line.size(), out) != line.size())
				return false;
		}
		pending->erase(0, start);
		return true;
	});
	return written && fflush(out) == 0;
}

StreamTap::StreamTap(Runtime& runtime, const std::string& portRef, FILE* out, bool labelLines)
	: fSink(std::make_shared<Sink>())
{
	PortState& port = FindPort(runtime, portRef, "--stdout-from");
	// A port that never gives text would print nothing, silently.
	if (const ModuleInfo* info = port.element->GetModule().Info()) {
		if (const PortDoc* doc = info->FindPort(port.info->name)) {
			bool text = std::any_of(doc->gives.begin(), doc->gives.end(), [](const std::string& code) {
				return code == "LINE" || code == "TEXT" || code == "DATA" || code == "any";
			});
			if (!text) {
				std::string gives;
				for (const std::string& code : doc->gives)
					gives += (gives.empty() ? "" : ", ") + code;
				throw UserError("--stdout-from " + portRef + ": the port gives "
					+ (gives.empty() ? std::string("nothing") : gives)
					+ ", no text or data items; --dump-from prints items of every type");
			}
		}
	}
	fSink->out = out;
	fSink->port = FormatPortRef(PortRef{port.element->Id(), port.info->name});
	if (labelLines)
		fSink->prefix = fSink->port + ": ";
	auto previous = port.observer;
	// The lambda holds its own shared_ptr to the sink, so the sink stays valid after the tap is
	// destroyed; stopped then turns every later call into a no-op.
	std::shared_ptr<Sink> sink = fSink;
	port.observer = [sink, previous](const ZItem* items, int count) {
		if (previous)
			previous(items, count);
		std::lock_guard<std::mutex> guard(sink->lock);
		if (sink->stopped || sink->failed)
			return;
		bool written = sink->prefix.empty() ? Write(sink->out, items, count)
			: WriteLines(sink->out, items, count, sink->prefix, &sink->pending);
		if (!written)
			sink->failed = true;  // a closed pipe: stop writing, keep running
		// The warning is printed at most once per tap, and only for a batch with no printable
		// item; type 0 and Z_EODS do not count as other items.
		if (!sink->toldOtherItems) {
			bool printable = false, other = false;
			for (int i = 0; i < count; i++) {
				printable |= IsPrintable(items[i].type);
				other |= items[i].type != 0 && items[i].type != Z_EODS && !IsPrintable(items[i].type);
			}
			if (other && !printable) {
				sink->toldOtherItems = true;
				fprintf(stderr, "vantrel: --stdout-from %s: items other than text and data leave the port "
					"and are not printed; --dump-from prints items of every type\n", sink->port.c_str());
			}
		}
	};
}

StreamTap::~StreamTap()
{
	// Taking the lock waits for any observer call that is writing, so the last line is never
	// interleaved with a batch.
	std::lock_guard<std::mutex> guard(fSink->lock);
	fSink->stopped = true;
	// An unfinished last line is still a line of that port.
	if (!fSink->failed && !fSink->pending.empty()) {
		std::string line = fSink->prefix + fSink->pending + "\n";
		fwrite(line.data(), 1, line.size(), fSink->out);
		fflush(fSink->out);
	}
}

}  // namespace vantrel
