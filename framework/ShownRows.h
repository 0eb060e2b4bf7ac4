// The rows a panel's list shows for a setting (Paramdial, Program,
// Knobtag). Selecting rows from code, to show a restored or changed
// setting, posts the list's selection message just as a click does. That
// message is handled later, when the setting may have changed again, and
// must not be taken for the user's choice: it would put the old setting
// back. The panel notes the rows it showed, under its window lock, and
// treats a selection message as the user's only when the list's rows
// differ from them.
#pragma once

#include <ListView.h>

#include <vector>

class ShownRows {
public:
	// After the panel selected rows from code.
	void Shown(const BListView* list) { fRows = Rows(list); }

	// On the list's selection message: whether the user changed the
	// selection since the panel last showed it (the rows are then noted).
	bool UserChanged(const BListView* list)
	{
		std::vector<int32> rows = Rows(list);
		if (rows == fRows)
			return false;
		fRows = std::move(rows);
		return true;
	}

private:
	static std::vector<int32> Rows(const BListView* list)
	{
		std::vector<int32> rows;
		for (int32 row; (row = list->CurrentSelection(int32(rows.size()))) >= 0;)
			rows.push_back(row);
		return rows;
	}

	std::vector<int32> fRows;
};
