/*
 * Finds "js<number>" devices in a folder that any thread may set, and reads one of them as a
 * nonblocking file of js_event records. Open builds the path, and Reopen opens it, asks for its
 * axis and button counts and its name, then drains the records sent on opening. Drain applies
 * records to fAxes and the fButtons mask until no more are waiting. A read error or end of file
 * closes the descriptor through Lost but keeps fOpened, so each Update tries Reopen on the same
 * path.
 */
#include <Joystick.h>
#include <String.h>

#include <linux/joystick.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Guards sDirectory, which the host may set on one thread while devices are listed on another.
std::mutex sDirectoryLock;
std::string sDirectory = "/dev/input";

// Axis and button numbers beyond these are ignored: the joystick
// interface reports at most this many.
constexpr int32 kMaxAxes = ABS_CNT;
// The button state is a 32-bit mask, one bit per button.
constexpr int32 kMaxButtons = 32;

// The joystick devices of the folder, "js<number>", by number.
std::vector<std::string> ListDevices()
{
	std::vector<std::pair<long, std::string>> found;
	DIR* dir = opendir(platform_joystick_directory().c_str());
	if (!dir)
		return {};
	while (dirent* entry = readdir(dir)) {
		const char* name = entry->d_name;
		// Skips names that are not "js" followed by at least one more character.
		if (strncmp(name, "js", 2) != 0 || name[2] == '\0')
			continue;
		char* end = nullptr;
		long number = strtol(name + 2, &end, 10);
		// The rest must be all digits: "js10" gives 10, and "js1a" is skipped.
		if (*end != '\0' || number < 0)
			continue;
		found.emplace_back(number, name);
	}
	closedir(dir);
	// Sorting by number puts js2 before js10, where sorting the names as text would not.
	std::sort(found.begin(), found.end());
	std::vector<std::string> names;
	for (auto& [number, name] : found)
		names.push_back(name);
	return names;
}

}  // namespace

void platform_set_joystick_directory(const char* path)
{
	std::lock_guard<std::mutex> guard(sDirectoryLock);
	// A null or empty path restores the default folder.
	sDirectory = path && *path ? path : "/dev/input";
}

std::string platform_joystick_directory()
{
	std::lock_guard<std::mutex> guard(sDirectoryLock);
	return sDirectory;
}

BJoystick::BJoystick() {}

BJoystick::~BJoystick()
{
	Close();
}

status_t BJoystick::Open(const char* portName)
{
	return Open(portName, true);
}

status_t BJoystick::Open(const char* portName, bool)
{
	Close();
	if (!portName || !*portName)
		return B_BAD_VALUE;
	fName = portName;
	// A relative name joins the folder: "js0" becomes "/dev/input/js0".
	fPath = portName[0] == '/' ? fName : platform_joystick_directory() + "/" + fName;
	// Set before trying, so even after a failed first open, Update keeps retrying the path.
	fOpened = true;
	if (!Reopen())
		return B_ENTRY_NOT_FOUND;
	return B_OK;
}

void BJoystick::Close()
{
	if (fFd >= 0)
		close(fFd);
	fFd = -1;
	fOpened = false;
	fAxisCount = 0;
	fButtonCount = 0;
	fAxes.clear();
	fButtons = 0;
	fControllerName.clear();
}

bool BJoystick::Reopen()
{
	int fd = open(fPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return false;
	struct stat info;
	// A directory at the path is not taken as a device.
	if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
		close(fd);
		return false;
	}
	fFd = fd;
	// A device that can be asked tells its layout and name; one that cannot
	// (a pipe standing in for it) is known by the records it sends.
	unsigned char axes = 0, buttons = 0;
	if (ioctl(fd, JSIOCGAXES, &axes) == 0 && ioctl(fd, JSIOCGBUTTONS, &buttons) == 0) {
		// The max keeps counts learned from earlier records across a reopen; the min caps them at
		// the mask and axis limits.
		fAxisCount = std::max<int32>(fAxisCount, std::min<int32>(axes, kMaxAxes));
		fButtonCount = std::max<int32>(fButtonCount, std::min<int32>(buttons, kMaxButtons));
	}
	char name[128];
	int length = ioctl(fd, JSIOCGNAME(sizeof(name)), name);
	if (length > 0) {
		// Terminates at the length the device returned, capped to leave room for the NUL.
		name[std::min<size_t>(size_t(length), sizeof(name) - 1)] = '\0';
		fControllerName = name;
	}
	if (fAxes.size() < size_t(fAxisCount))
		fAxes.resize(size_t(fAxisCount), 0);
	// The records sent on opening give the starting state.
	return Drain();
}

void BJoystick::Lost()
{
	if (fFd >= 0)
		close(fFd);
	fFd = -1;
}

bool BJoystick::Drain()
{
	js_event events[64];
	while (fFd >= 0) {
		// Reads up to 64 records at a time and loops until read reports EAGAIN (nothing waiting).
		ssize_t got = read(fFd, events, sizeof(events));
		if (got < 0) {
			if (errno == EINTR)
				continue;
			if (errno == EAGAIN)
				return true;
			Lost();
			return false;
		}
		if (got == 0) {
			// End of file: a pipe with no writer left, or a device file
			// that went away. The device counts as gone.
			Lost();
			return false;
		}
		size_t count = size_t(got) / sizeof(js_event);
		for (size_t i = 0; i < count; i++) {
			const js_event& event = events[i];
			// The JS_EVENT_INIT bit is masked off, so the starting-state records update values
			// like live ones.
			uint8 type = uint8(event.type & ~JS_EVENT_INIT);
			if (type == JS_EVENT_AXIS && event.number < kMaxAxes) {
				if (event.number >= fAxisCount) {
					// A higher axis number grows the count and the vector, filling new axes with
					// 0.
					fAxisCount = event.number + 1;
					fAxes.resize(size_t(fAxisCount), 0);
				}
				fAxes[event.number] = event.value;
			} else if (type == JS_EVENT_BUTTON && event.number < kMaxButtons) {
				if (event.number >= fButtonCount)
					fButtonCount = event.number + 1;
				uint32 bit = uint32(1) << event.number;
				if (event.value)
					fButtons |= bit;
				else
					fButtons &= ~bit;
			}
		}
		// A partial record is not kept: the interface writes whole ones.
	}
	return false;
}

int32 BJoystick::CountDevices()
{
	return int32(ListDevices().size());
}

status_t BJoystick::GetDeviceName(int32 n, char* name, size_t bufferSize)
{
	if (!name || bufferSize == 0)
		return B_BAD_VALUE;
	std::vector<std::string> devices = ListDevices();
	// The folder is listed again on each call, so an index can name another device if the folder
	// changes between calls.
	if (n < 0 || size_t(n) >= devices.size())
		return B_BAD_INDEX;
	// The name needs room for its NUL.
	if (devices[size_t(n)].size() >= bufferSize)
		return B_NAME_TOO_LONG;
	strcpy(name, devices[size_t(n)].c_str());
	return B_OK;
}

status_t BJoystick::Update()
{
	if (!fOpened)
		return B_NO_INIT;
	// After a loss, each Update first tries to open the device again.
	if (fFd < 0 && !Reopen())
		return B_ENTRY_NOT_FOUND;
	if (!Drain())
		return B_ENTRY_NOT_FOUND;
	return B_OK;
}

int32 BJoystick::CountSticks()
{
	return fOpened ? 1 : 0;
}

int32 BJoystick::CountAxes()
{
	return fAxisCount;
}

int32 BJoystick::CountButtons()
{
	return fButtonCount;
}

int32 BJoystick::CountHats()
{
	return 0;
}

status_t BJoystick::GetAxisValues(int16* outValues, int32 forStick)
{
	if (!fOpened || forStick != 0 || !outValues)
		return B_BAD_VALUE;
	// Copies fAxisCount values; the caller's buffer must hold CountAxes() entries.
	std::copy(fAxes.begin(), fAxes.begin() + fAxisCount, outValues);
	return B_OK;
}

uint32 BJoystick::ButtonValues(int32 forStick)
{
	return fOpened && forStick == 0 ? fButtons : 0;
}

status_t BJoystick::GetControllerName(BString* name)
{
	if (!name)
		return B_BAD_VALUE;
	if (!fOpened)
		return B_NO_INIT;
	name->SetTo(fControllerName.empty() ? fName.c_str() : fControllerName.c_str());
	return B_OK;
}
