/*
 * Keeps the text as one byte string and a sorted vector of newline offsets. Every change goes
 * through the InsertText and DeleteText hooks, which keep that vector in step. Insert, Delete and
 * Select also move the selection edges and redraw. KeyDown turns keys into caret moves and edits,
 * stepping over UTF-8 continuation bytes so the caret lands on the first byte of a character.
 * _BTextInput_ is a one-line field that reports edits, Enter and loss of focus to its
 * BTextControl. fQuiet keeps text set from code from counting as an edit.
 */
#include <TextControl.h>
#include <TextView.h>
#include <Window.h>

#include <AppDefs.h>

#include <algorithm>
#include <cmath>
#include <cstring>

BTextView::BTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode, uint32 flags)
	: BView(frame, name, resizingMode, flags), fTextRect(textRect)
{
}

BTextView::BTextView(BRect frame, const char* name, BRect textRect, const BFont* initialFont,
	const rgb_color* initialColor, uint32 resizingMode, uint32 flags)
	: BTextView(frame, name, textRect, resizingMode, flags)
{
	if (initialFont)
		SetFont(initialFont);
	if (initialColor)
		SetHighColor(*initialColor);
}

BTextView::~BTextView() {}

void BTextView::MouseDown(BPoint)
{
	// Clicking focuses the view and puts the caret at the end of the text.
	if (!fSelectable && !fEditable)
		return;
	MakeFocus(true);
	Select(TextLength(), TextLength());
}

// Steps back one byte, then past every byte of the form 10xxxxxx. For the bytes 61 C3 A9 at offset
// 3 it goes 2 (continuation), then 1 (lead byte), and returns 1.
int32 BTextView::PreviousChar(int32 offset) const
{
	if (offset <= 0)
		return 0;
	offset--;
	while (offset > 0 && (uchar(fText[size_t(offset)]) & 0xC0) == 0x80)
		offset--;
	return offset;
}

int32 BTextView::NextChar(int32 offset) const
{
	int32 length = TextLength();
	if (offset >= length)
		return length;
	offset++;
	while (offset < length && (uchar(fText[size_t(offset)]) & 0xC0) == 0x80)
		offset++;
	return offset;
}

void BTextView::KeyDown(const char* bytes, int32 numBytes)
{
	if (!bytes || numBytes <= 0)
		return;
	uchar key = uchar(bytes[0]);
	switch (key) {
		case B_LEFT_ARROW:
			// A collapsed caret moves back one character; a selection collapses to its start.
			Select(fSelStart == fSelEnd ? PreviousChar(fSelStart) : fSelStart,
				fSelStart == fSelEnd ? PreviousChar(fSelStart) : fSelStart);
			return;
		case B_RIGHT_ARROW:
			Select(fSelStart == fSelEnd ? NextChar(fSelEnd) : fSelEnd,
				fSelStart == fSelEnd ? NextChar(fSelEnd) : fSelEnd);
			return;
		case B_UP_ARROW:
		case B_DOWN_ARROW: {
			// The caret's line is taken from fSelStart; moving above the first line or below the
			// last pins the caret to the text's start or end.
			int32 line = LineAt(fSelStart) + (key == B_UP_ARROW ? -1 : 1);
			if (line < 0) {
				Select(0, 0);
			} else if (line >= CountLines()) {
				Select(TextLength(), TextLength());
			} else {
				// The column is a byte distance from the line start. For "abcdef\nxy", a caret at
				// 5 moved down gives start 7 and end 9; min(12, 9) puts the caret at 9.
				int32 column = fSelStart - OffsetAt(LineAt(fSelStart));
				int32 start = OffsetAt(line);
				// A line that is not the last ends at its newline (the next line's start minus 1),
				// so the caret stops before the newline, not after it.
				int32 end = line + 1 < CountLines() ? OffsetAt(line + 1) - 1 : TextLength();
				int32 at = std::min(start + column, end);
				Select(at, at);
			}
			return;
		}
		case B_HOME: {
			int32 at = OffsetAt(LineAt(fSelStart));
			Select(at, at);
			return;
		}
		case B_END: {
			int32 line = LineAt(fSelEnd);
			int32 at = line + 1 < CountLines() ? OffsetAt(line + 1) - 1 : TextLength();
			Select(at, at);
			return;
		}
		case B_PAGE_UP:
		case B_PAGE_DOWN:
		case B_ESCAPE:
		case B_INSERT:
		case B_FUNCTION_KEY:
			return;
		default:
			break;
	}
	if (!fEditable)
		return;
	if (key == B_BACKSPACE) {
		if (fSelStart != fSelEnd)
			Delete();
		else if (fSelStart > 0)
			Delete(PreviousChar(fSelStart), fSelStart);
		return;
	}
	if (key == B_DELETE) {
		if (fSelStart != fSelEnd)
			Delete();
		else if (fSelEnd < TextLength())
			Delete(fSelEnd, NextChar(fSelEnd));
		return;
	}
	// Control bytes other than Enter and Tab are dropped; Backspace and Delete were handled above.
	if (key < 0x20 && key != B_ENTER && key != B_TAB)
		return;
	// Only the first byte is looked up in fDisallowed.
	if (fDisallowed.count(key))
		return;
	// Counts what stays once the selection is replaced, and refuses the whole insert if it would
	// pass fMaxBytes. With a limit of 10, a length of 8 and 2 bytes selected, typing 3 bytes gives
	// 6 + 3 = 9, which is allowed.
	int32 kept = TextLength() - (fSelEnd - fSelStart);
	if (kept + numBytes > fMaxBytes)
		return;
	if (fSelStart != fSelEnd)
		Delete();
	Insert(bytes, numBytes);
}

void BTextView::MakeFocus(bool focus)
{
	BView::MakeFocus(focus);
}

void BTextView::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case B_SELECT_ALL:
			SelectAll();
			break;
		default:
			BView::MessageReceived(message);
	}
}

void BTextView::GetPreferredSize(float* width, float* height)
{
	if (width)
		*width = Frame().Width();
	// Height covers every line at the uniform line height.
	if (height)
		*height = TextHeight(0, CountLines() - 1);
}

void BTextView::SetText(const char* text, const text_run_array* runs)
{
	SetText(text, text ? int32(strlen(text)) : 0, runs);
}

void BTextView::SetText(const char* text, int32 length, const text_run_array* runs)
{
	// Clearing goes through DeleteText, so the hook and its newline bookkeeping see the removal.
	if (!fText.empty())
		DeleteText(0, TextLength());
	fSelStart = fSelEnd = 0;
	if (text && length > 0)
		InsertText(text, std::min<int32>(length, int32(strnlen(text, size_t(length)))), 0, runs);
	fSelStart = fSelEnd = 0;
	Invalidate();
}

void BTextView::GetText(int32 offset, int32 length, char* buffer) const
{
	if (!buffer)
		return;
	offset = std::clamp(offset, 0, TextLength());
	length = std::clamp(length, 0, TextLength() - offset);
	// buffer must hold length + 1 bytes, because a NUL follows the copy. An offset of 5 and a
	// length of 100 in 8 bytes copy 3.
	memcpy(buffer, fText.data() + offset, size_t(length));
	buffer[length] = '\0';
}

uchar BTextView::ByteAt(int32 offset) const
{
	if (offset < 0 || offset >= TextLength())
		return 0;
	return uchar(fText[size_t(offset)]);
}

void BTextView::Insert(const char* text, const text_run_array* runs)
{
	Insert(text, text ? int32(strlen(text)) : 0, runs);
}

void BTextView::Insert(const char* text, int32 length, const text_run_array* runs)
{
	Insert(fSelStart, text, length, runs);
}

void BTextView::Insert(int32 offset, const char* text, int32 length, const text_run_array* runs)
{
	if (!text || length <= 0)
		return;
	// A NUL inside the given length ends the insert there.
	length = int32(strnlen(text, size_t(length)));
	offset = std::clamp(offset, 0, TextLength());
	InsertText(text, length, offset, runs);
	// An insert at or before the selection start shifts both edges, so a caret ends after the
	// inserted text. An insert inside the selection grows only its end. Inserting 3 bytes at 2
	// into [2,5] gives [5,8].
	if (offset <= fSelStart) {
		fSelStart += length;
		fSelEnd += length;
	} else if (offset < fSelEnd) {
		fSelEnd += length;
	}
	Invalidate();
}

void BTextView::InsertText(const char* text, int32 length, int32 offset, const text_run_array*)
{
	fText.insert(size_t(offset), text, size_t(length));
	// Newlines at or after the insert point shift by length. The new ones, already absolute and
	// lying in [offset, offset+length), go in before them, so the vector stays sorted. Inserting
	// "x\ny" at 4 into [4,9] gives [5,7,12].
	auto at = std::lower_bound(fNewlines.begin(), fNewlines.end(), offset);
	for (auto it = at; it != fNewlines.end(); ++it)
		*it += length;
	std::vector<int32> added;
	for (int32 i = 0; i < length; i++)
		if (text[i] == '\n')
			added.push_back(offset + i);
	fNewlines.insert(at, added.begin(), added.end());
}

void BTextView::Delete()
{
	Delete(fSelStart, fSelEnd);
}

void BTextView::Delete(int32 startOffset, int32 endOffset)
{
	startOffset = std::clamp(startOffset, 0, TextLength());
	endOffset = std::clamp(endOffset, startOffset, TextLength());
	if (startOffset == endOffset)
		return;
	DeleteText(startOffset, endOffset);
	// Maps a selection edge: past the range it shifts left by the range's size; inside the range
	// it collapses to the start. Deleting [3,7] turns [5,10] into [3,6].
	auto adjust = [&](int32 at) {
		if (at >= endOffset)
			return at - (endOffset - startOffset);
		if (at > startOffset)
			return startOffset;
		return at;
	};
	fSelStart = adjust(fSelStart);
	fSelEnd = adjust(fSelEnd);
	Invalidate();
}

void BTextView::DeleteText(int32 fromOffset, int32 toOffset)
{
	fText.erase(size_t(fromOffset), size_t(toOffset - fromOffset));
	// Newlines in [from, to) are removed and later ones shift down. Shifting comes before the
	// erase, because the erase would invalidate the iterators after first.
	auto first = std::lower_bound(fNewlines.begin(), fNewlines.end(), fromOffset);
	auto last = std::lower_bound(first, fNewlines.end(), toOffset);
	for (auto it = last; it != fNewlines.end(); ++it)
		*it -= toOffset - fromOffset;
	fNewlines.erase(first, last);
}

void BTextView::Select(int32 startOffset, int32 endOffset)
{
	startOffset = std::clamp(startOffset, 0, TextLength());
	// The end is clamped to at least the start, so Select(8, 3) becomes [8,8].
	endOffset = std::clamp(endOffset, startOffset, TextLength());
	fSelStart = startOffset;
	fSelEnd = endOffset;
	Invalidate();
}

void BTextView::GetSelection(int32* start, int32* end) const
{
	if (start)
		*start = fSelStart;
	if (end)
		*end = fSelEnd;
}

int32 BTextView::CountLines() const
{
	// One more line than newlines, so empty text has one line and a trailing newline adds an empty
	// last line.
	return int32(fNewlines.size()) + 1;
}

int32 BTextView::LineAt(int32 offset) const
{
	offset = std::clamp(offset, 0, TextLength());
	return int32(std::lower_bound(fNewlines.begin(), fNewlines.end(), offset) - fNewlines.begin());
}

int32 BTextView::OffsetAt(int32 line) const
{
	if (line <= 0)
		return 0;
	if (size_t(line) > fNewlines.size())
		return TextLength();
	// Line n starts one past the (n-1)th newline; past the last line it gives the text's end.
	return fNewlines[size_t(line) - 1] + 1;
}

void BTextView::GoToLine(int32 line)
{
	int32 at = OffsetAt(line);
	Select(at, at);
}

float BTextView::LineHeight(int32) const
{
	BFont font;
	// Every line has the view font's height; the line argument is ignored.
	GetFont(&font);
	return font.LineHeight();
}

float BTextView::TextHeight(int32 startLine, int32 endLine) const
{
	startLine = std::max(0, startLine);
	endLine = std::min(CountLines() - 1, endLine);
	if (endLine < startLine)
		return 0;
	return float(endLine - startLine + 1) * LineHeight();
}

void BTextView::SetFontAndColor(const BFont* font, uint32 mode, const rgb_color* color)
{
	if (font)
		SetFont(font, mode);
	if (color)
		SetHighColor(*color);
}

void BTextView::ScrollToOffset(int32 offset)
{
	// The line's top uses the uniform height. A line above the view scrolls to the top; a line
	// below it scrolls so that its bottom meets the view's bottom, never above 0.
	float top = float(LineAt(offset)) * LineHeight();
	BRect bounds = Bounds();
	if (top < bounds.top)
		ScrollTo(bounds.left, top);
	else if (top + LineHeight() > bounds.bottom)
		ScrollTo(bounds.left, std::max(0.0f, top + LineHeight() - bounds.Height()));
}

// The text field inside a text control: reports edits and entry to it.
class _BTextInput_ : public BTextView {
public:
	_BTextInput_(BRect frame, BTextControl* owner)
		: BTextView(frame, "_input_", BRect(2, 2, frame.Width() - 2, frame.Height() - 2),
			  B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE),
		  fOwner(owner)
	{
		SetWordWrap(false);
	}

	void KeyDown(const char* bytes, int32 numBytes) override
	{
		// Enter is never inserted. It reports the entry and selects all only while the owner is
		// enabled.
		if (numBytes == 1 && bytes[0] == B_ENTER) {
			if (fOwner->IsEnabled()) {
				fOwner->EntryDone(true);
				SelectAll();
			}
			return;
		}
		// Tab is swallowed instead of being inserted as text.
		if (numBytes == 1 && bytes[0] == B_TAB)
			return;
		BTextView::KeyDown(bytes, numBytes);
	}

	void MouseDown(BPoint where) override
	{
		if (fOwner->IsEnabled())
			BTextView::MouseDown(where);
	}

	void MakeFocus(bool focus) override
	{
		// EntryDone(false) fires only when focus was held and is now given up, not on repeated
		// unfocusing.
		bool had = IsFocus();
		BTextView::MakeFocus(focus);
		if (had && !focus)
			fOwner->EntryDone(false);
	}

protected:
	void InsertText(const char* text, int32 length, int32 offset, const text_run_array* runs) override
	{
		// One line only: line breaks become spaces.
		std::string line(text, size_t(length));
		std::replace(line.begin(), line.end(), '\n', ' ');
		// Swapping one byte for one byte keeps length valid for the replaced copy.
		BTextView::InsertText(line.c_str(), length, offset, runs);
		if (!fQuiet)
			fOwner->TextEdited();
	}

	void DeleteText(int32 from, int32 to) override
	{
		BTextView::DeleteText(from, to);
		if (!fQuiet)
			fOwner->TextEdited();
	}

public:
	bool fQuiet = false;

private:
	BTextControl* fOwner;
};

BTextControl::BTextControl(BRect frame, const char* name, const char* label, const char* initialText,
	BMessage* message, uint32 resizingMode, uint32 flags)
	: BControl(frame, name, label, message, resizingMode, flags)
{
	// The divider sits 4 pixels past the label's width, or at 0 without a label.
	fDivider = label && *label ? StringWidth(label) + 4 : 0;
	BRect bounds = Bounds();
	BRect inputFrame(fDivider, 0, bounds.right, bounds.bottom);
	_BTextInput_* input = new _BTextInput_(inputFrame, this);
	fText = input;
	// Quiet so that the initial text does not count as an edit or send the modification message.
	input->fQuiet = true;
	input->SetText(initialText);
	input->fQuiet = false;
	AddChild(fText);
}

BTextControl::~BTextControl()
{
	delete fModificationMessage;
}

void BTextControl::SetText(const char* text)
{
	// The cast holds because the constructor always creates fText as _BTextInput_.
	_BTextInput_* input = static_cast<_BTextInput_*>(fText);
	input->fQuiet = true;
	input->SetText(text);
	input->fQuiet = false;
	// Cleared so a focus loss right after setting the text from code does not invoke.
	fEdited = false;
	Invalidate();
}

const char* BTextControl::Text() const
{
	return fText->Text();
}

void BTextControl::SetModificationMessage(BMessage* message)
{
	// Replacing a message with itself must not delete it. The control owns the message and deletes
	// it on replacement and in the destructor.
	if (message == fModificationMessage)
		return;
	delete fModificationMessage;
	fModificationMessage = message;
}

void BTextControl::SetDivider(float position)
{
	fDivider = std::round(position);
	BRect bounds = Bounds();
	fText->MoveTo(fDivider, 0);
	// The field fills from the divider to the right edge, never with a negative width.
	fText->ResizeTo(std::max(0.0f, bounds.Width() - fDivider), bounds.Height());
	Invalidate();
}

void BTextControl::SetAlignment(alignment label, alignment text)
{
	fLabelAlign = label;
	fText->SetAlignment(text);
}

void BTextControl::GetAlignment(alignment* label, alignment* text) const
{
	if (label)
		*label = fLabelAlign;
	if (text)
		*text = fText->Alignment();
}

void BTextControl::SetEnabled(bool enabled)
{
	BControl::SetEnabled(enabled);
	fText->MakeEditable(enabled);
	// Dropping focus runs _BTextInput_::MakeFocus, which invokes if the text was edited.
	if (!enabled && fText->IsFocus())
		fText->MakeFocus(false);
}

void BTextControl::MakeFocus(bool focus)
{
	fText->MakeFocus(focus);
	// Focusing selects all the text, so the next keystroke replaces it.
	if (focus)
		fText->SelectAll();
}

void BTextControl::FrameResized(float width, float height)
{
	fText->ResizeTo(std::max(0.0f, width - fDivider), height);
	BControl::FrameResized(width, height);
}

void BTextControl::GetPreferredSize(float* width, float* height)
{
	// The text's width plus 8, but at least 40, after the divider.
	if (width)
		*width = fDivider + std::max(StringWidth(Text()) + 8, 40.0f);
	if (height)
		*height = fText->LineHeight() + 6;
}

void BTextControl::TextEdited()
{
	fEdited = true;
	// Each insert or delete made by the user sends the modification message.
	if (fModificationMessage)
		Invoke(fModificationMessage);
}

void BTextControl::EntryDone(bool enter)
{
	// Enter always invokes; losing focus invokes only after an edit since the last invoke or
	// SetText.
	if (!enter && !fEdited)
		return;
	fEdited = false;
	Invoke();
}
