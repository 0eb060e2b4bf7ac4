// Joyread: turns a joystick into stream items. The module's sampling
// thread "GameSticks" reads every device some element has open fifty times
// a second and wakes the elements whose device changed noticeably; each
// element then sends a 'SWCH' item for the buttons pressed and released
// and a 'CTRL' item for every axis that moved, scaled to 0..127 or as the
// raw position.

#include "Joyread.h"

#include <Placement.h>
#include <PanelElement.h>
#include <ZModule.h>

#include <Autolock.h>
#include <ZMPanel.h>

#include <algorithm>
#include <cstring>

namespace {

// Samples every opened joystick on one shared thread and turns each element's device changes into
// packets on its source port. ZM_Init enumerates the devices into the StickRef list and starts
// stick_loop once. An element's open attaches it to a StickRef, counting its openers and adding
// its wake semaphore to the device's users. Each pass, readStick compares the device with its last
// state under stickLock, records the changed buttons and axes, and releases every user's
// semaphore. ProcessPacket blocks on that semaphore, copies the changes under the lock, and writes
// a switch item and one control item per changed axis.
const char* defaultlabel = "Joyread";
ZMessage setupmsg("Joyread Source");

// One switch item plus one control item for each of the kStickAxes (10) axes, so a packet of 11
// items holds any sample.
constexpr int kPacketItems = 11;
// In microseconds, as snooze takes them: 20000 gives fifty samples a second.
constexpr bigtime_t kSamplePeriod = 20000;
// Goes in the low byte of every CTRL word, below the axis number.
constexpr int32 kControlKind = 2;

std::atomic<bool> run_sticks{true};
// Stays -1 while no sampling thread runs. ZM_Init starts the thread only then, and shut_down sets
// it back after joining.
thread_id stick_thread = -1;

ZMParam* element_of(void* elem)
{
	return static_cast<ZMParam*>(elem);
}

int32 stick_loop(void*)
{
	while (run_sticks) {
		snooze(kSamplePeriod);
		BAutolock lock(stickLock);
		for (StickRef* stick = StickRef::list; stick; stick = stick->next)
			if (stick->openCount > 0)
				stick->readStick();
	}
	return 0;
}

int16 scaled(int16 position, int32 range)
{
	if (range == kRangeRaw)
		return position;
	// Integer division truncates toward zero. -32768 gives -64 + 64 = 0, -510 gives 63, -509 and
	// 509 give 64, 510 gives 65, and 32767 gives 128, clamped to 127.
	return int16(std::clamp(position / 510 + 64, 0, 127));
}

// A value item: the 32-bit word in the data field, no payload.
void set_value_item(ZItem& item, uint32 type, uint32 word)
{
	item.type = type;
	set_zvalue(item, int32(word));
	item.size = 0;
	item.extra = 0;
}

}  // namespace

StickRef* StickRef::list = nullptr;
BLocker stickLock("stick lock");

StickRef::StickRef(const char* deviceName) : name(deviceName ? strdup(deviceName) : nullptr) {}

StickRef::~StickRef()
{
	free(name);
}

void StickRef::releaseUser()
{
	for (sem_id user : users)
		release_sem(user);
}

void StickRef::readStick()
{
	// A device that is gone keeps its last state and wakes nobody; the
	// platform opens it again once it is back.
	if (joystick.Update() != B_OK)
		return;
	uint32 result = 0;
	uint32 buttons = joystick.ButtonValues(0);
	if (buttons != buttonBits) {
		// Pressed buttons go in the low bits and released ones are shifted up by 8. Going from
		// button 3 held to button 0 held gives 0x1 | 0x800 = 0x801.
		buttonChanges = (buttons & ~buttonBits) | ((buttonBits & ~buttons) << 8);
		// Bit 0 of changeSet marks the buttons, and bit i+1 marks axis i.
		result |= 1;
	} else {
		buttonChanges = 0;
	}
	int32 count = joystick.CountAxes();
	if (count > int32(axisValues.size())) {
		axisValues.resize(size_t(count), 0);
		directions.resize(size_t(count), 0);
	}
	joystick.GetAxisValues(axisValues.data(), 0);
	// Axes beyond kStickAxes are read into axisValues but are never compared or reported.
	axisCount = std::min(count, int32(kStickAxes));
	for (int32 i = 0; i < axisCount; i++) {
		int32 delta = int32(axisValues[size_t(i)]) - previous[i];
		if (delta != 0) {
			int32 sign = delta > 0 ? 1 : -1;
			// An axis that never moved goes on in the direction it takes.
			int32 direction = directions[size_t(i)] != 0 ? directions[size_t(i)] : sign;
			// A change in the last direction must exceed continueThreshold (300), and a turn must
			// exceed reverseThreshold (1000). Going up, +300 is ignored and +301 is reported;
			// -1000 is ignored and -1001 is reported. previous follows every sample, so steps of
			// 300 never add up to a report.
			if (delta * direction > continueThreshold || delta * direction < -reverseThreshold)
				result |= uint32(1) << (i + 1);
			// The direction follows each change, whether it was reported or not, so the next step
			// is judged against this one.
			directions[size_t(i)] = sign;
		}
		previous[i] = axisValues[size_t(i)];
	}
	buttonBits = buttons;
	// Stored even when zero, so a quiet sample overwrites the last changes and a late port finds
	// nothing to send.
	changeSet = result;
	if (result != 0)
		releaseUser();
}

void getSticks()
{
	// The present flags are recomputed on each enumeration. Entries for devices that are gone stay
	// in the list and are found again by name when the device returns.
	for (StickRef* stick = StickRef::list; stick; stick = stick->next)
		stick->present = false;
	BJoystick probe;
	char name[B_OS_NAME_LENGTH];
	for (int32 index = 0; probe.GetDeviceName(index, name, sizeof(name)) == B_OK; index++) {
		StickRef* found = StickRef::list;
		while (found && !(found->name && strcmp(found->name, name) == 0))
			found = found->next;
		if (!found) {
			found = new StickRef(name);
			found->next = StickRef::list;
			StickRef::list = found;
		}
		found->present = true;
	}
}

ZMParam::ZMParam() : label(defaultlabel), wake(create_sem(0, "stick done")) {}

void ZMParam::open(StickRef* device)
{
	// Closing first keeps openCount and users right when an element switches devices or picks the
	// same one again.
	close();
	stick = device;
	if (!device)
		return;
	if (device->name && device->openCount == 0) {
		// A device missing now is opened as soon as it appears.
		device->joystick.Open(device->name);
		int32 count = device->joystick.CountAxes();
		// The vectors hold at least kStickAxes entries, so previous can be filled for every axis
		// even on a device with fewer axes.
		device->axisValues.assign(size_t(std::max<int32>(count, kStickAxes)), 0);
		device->directions.assign(device->axisValues.size(), 0);
		device->joystick.GetAxisValues(device->axisValues.data(), 0);
		device->axisCount = std::min(count, int32(kStickAxes));
		// Where the device stands now is the start: opening reports nothing.
		for (int i = 0; i < kStickAxes; i++)
			device->previous[i] = i < device->axisCount ? device->axisValues[size_t(i)] : 0;
		device->buttonBits = device->joystick.ButtonValues(0);
		device->buttonChanges = 0;
		device->changeSet = 0;
	}
	device->openCount++;
	device->users.push_back(wake);
}

void ZMParam::close()
{
	StickRef* device = stick;
	stick = nullptr;
	if (!device)
		return;
	auto& users = device->users;
	auto found = std::find(users.begin(), users.end(), wake);
	if (found != users.end())
		users.erase(found);
	// The last opener closes the device and drops its samples. The next open then starts again
	// from the device's current position.
	if (device->openCount > 0 && --device->openCount == 0) {
		device->joystick.Close();
		device->axisCount = 0;
		device->axisValues.clear();
		device->directions.clear();
	}
}

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	{
		BAutolock lock(stickLock);
		getSticks();
	}
	add_port(&setupmsg, Z_DSRC, "", ProcessPacket);
	add_help(&setupmsg, "Joyread");
	if (stick_thread < 0) {
		run_sticks = true;
		stick_thread = spawn_thread(stick_loop, "GameSticks", 10, nullptr);
		resume_thread(stick_thread);
	}
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	ZMParam* params = new ZMParam;
	create_panel(params);
	return params;
}

void ZMParam::after_close()
{
	{
		BAutolock lock(stickLock);
		close();
	}
	// Deleted outside the lock. A port blocked in acquire_sem on this semaphore then fails and
	// returns -1.
	delete_sem(wake);
}

void ZMParam::shut_down()
{
	run_sticks = false;
	if (stick_thread >= 0) {
		status_t result;
		// The thread walks StickRef::list, so it must end before the entries are deleted.
		wait_for_thread(stick_thread, &result);
		stick_thread = -1;
	}
	BAutolock lock(stickLock);
	while (StickRef* stick = StickRef::list) {
		StickRef::list = stick->next;
		delete stick;
	}
}

void ZMParam::save(BMessage* state)
{
	BAutolock lock(stickLock);
	// Nothing is saved for no device or for an unnamed one, not even the range.
	if (stick && stick->name) {
		state->AddString("device", stick->name);
		save_value(state, "range", range);
	}
}

void ZMParam::restore(const BMessage* state)
{
	const char* device = nullptr;
	if (panel && state->FindString("device", &device) == B_OK) {
		StickRef* found = nullptr;
		{
			BAutolock lock(stickLock);
			for (StickRef* s = StickRef::list; s && !found; s = s->next)
				if (s->name && strcmp(s->name, device) == 0)
					found = s;
			if (found)
				open(found);
		}
		// The panel is updated after stickLock is released, because show_device takes the panel's
		// own lock.
		if (found)
			show_device(this, found);
	}
	int32 value;
	// Values other than the two ranges are ignored, and the current range stays.
	if (state->FindInt32("range", &value) == B_OK && (value == kRangeScaled || value == kRangeRaw)) {
		range = value;
		show_range(this, value);
	}
}

VANTREL_PANEL_ELEMENT_EXPORTS(ZMParam)

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* params = element_of(elem);
	if (!params || params->closed)
		return -1;
	uint32 changes = 0;
	uint32 buttons = 0;
	int16 positions[kStickAxes];
	while (true) {
		if (acquire_sem(params->wake) != B_OK)
			return -1;
		BAutolock lock(stickLock);
		StickRef* stick = params->stick;
		// A wake can come with nothing left to send. Releases count up while the port is away, and
		// later quiet samples clear changeSet. In that case the port waits again.
		if (!stick || (stick->changeSet == 0 && stick->buttonChanges == 0))
			continue;
		changes = stick->changeSet;
		buttons = stick->buttonChanges;
		// After readStick, previous holds this sample's positions. They are copied under the lock
		// so the items can be built without it.
		memcpy(positions, stick->previous, sizeof(positions));
		break;
	}
	// When the caller passes no buffer, 11 items are allocated and count is set to match.
	if (count == 0 || !items) {
		items = new ZItem[kPacketItems];
		count = kPacketItems;
	}
	int n = 0;
	if (buttons != 0)
		set_value_item(items[n++], Z_SWCH, buttons);
	const int32 range = params->range;
	for (int axis = 0; axis < kStickAxes && n < count; axis++) {
		if (!(changes & (uint32(1) << (axis + 1))))
			continue;
		// The position goes in as its 16-bit pattern, so negative raw values fit. For example,
		// axis 1 at raw -7000 gives 2 | 1<<8 | 0xE4A8<<16 = 0xE4A80102.
		uint32 word = uint32(kControlKind) | uint32(axis) << 8 | uint32(uint16(scaled(positions[axis], range))) << 16;
		set_value_item(items[n++], Z_CTRL, word);
	}
	// The unused items are cleared so the previous packet's items do not linger.
	for (int i = n; i < count; i++)
		clear_item(items[i]);
	return 0;
}
